#include "platform/file_digest.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <sodium.h>

#include "core_domain/crypto.h"

namespace pos::platform {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void failRead(const fs::path& path, const char* what) {
    throw fs::filesystem_error(what, path, std::error_code(errno ? errno : EIO, std::generic_category()));
}

}  // namespace

std::string sha256FileHex(const fs::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) failRead(path, "cannot open file for hashing");
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    static constexpr std::size_t kBlock = 64 * 1024;
    std::array<unsigned char, kBlock> buffer{};
    while (true) {
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (read > 0) crypto_hash_sha256_update(&state, buffer.data(), read);
        if (read < buffer.size()) {
            if (std::ferror(file.get())) failRead(path, "cannot read file for hashing");
            break;
        }
    }
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    return crypto::toHex(digest);
}

}  // namespace pos::platform
