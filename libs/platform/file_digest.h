#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace pos::platform {

// SHA-256 fed piece by piece, for bytes that are never whole in memory (a download hashed as it arrives).
class Sha256Stream {
public:
    Sha256Stream();
    void add(const void* data, std::size_t size);
    // Lower-case hex of everything added; call once, at the end.
    std::string hexDigest();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> _context;
};

// Lower-case hex SHA-256 of the whole file, streamed in 64 KiB reads (never loaded at once). Throws
// std::filesystem::filesystem_error when the file cannot be opened or read.
std::string sha256FileHex(const std::filesystem::path& path);

}  // namespace pos::platform
