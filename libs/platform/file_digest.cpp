/*
 * Computes SHA-256 digests with OpenSSL, for data that arrives in pieces or for a whole file.
 * sha256FileHex reads block by block into a Sha256Stream and asks for the hex once at the end.
 */
#include "platform/file_digest.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include "core_domain/crypto.h"

namespace pos::platform {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void failRead(const fs::path& path, const char* what) {
    // When errno was left at 0, EIO stands in, because an error code of 0 would read as success.
    throw fs::filesystem_error(what, path, std::error_code(errno ? errno : EIO, std::generic_category()));
}

}  // namespace

// OpenSSL's SHA-256 uses the processor's SHA instructions: a backup of several gigabytes hashes in seconds.
Sha256Stream::Sha256Stream() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

void Sha256Stream::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

void Sha256Stream::add(const void* data, std::size_t size) {
    if (size > 0) EVP_DigestUpdate(_context.get(), data, size);
}

std::string Sha256Stream::hexDigest() {
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(_context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length);
    // The buffer fits OpenSSL's largest digest; SHA-256 fills 32 bytes of it, which become 64 hex
    // digits.
    digest.resize(length);
    return crypto::toHex(digest);
}

std::string sha256FileHex(const fs::path& path) {
    // Cleared so that failRead cannot report an error left over from an earlier call.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) failRead(path, "cannot open file for hashing");
    // The reads are large already, so a second buffer in the C library would gain nothing.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    Sha256Stream digest;
    static constexpr std::size_t kBlock = 64 * 1024;
    std::array<unsigned char, kBlock> buffer{};
    while (true) {
        const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
        digest.add(buffer.data(), read);
        // A short read means the end or an error, and ferror tells which. A file of exactly 64 KiB
        // needs a second read, which returns 0 bytes.
        if (read < buffer.size()) {
            if (std::ferror(file.get())) failRead(path, "cannot read file for hashing");
            break;
        }
    }
    return digest.hexDigest();
}

}  // namespace pos::platform
