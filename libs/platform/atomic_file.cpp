#include "platform/atomic_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "core_domain/crypto.h"

namespace pos::platform {
namespace fs = std::filesystem;

namespace {

void writeAndSync(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("Cannot create " + path.string());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            ::close(fd);
            throw std::runtime_error("Cannot write " + path.string());
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) throw std::runtime_error("Cannot flush " + path.string());
}

// Makes the rename itself durable; a failure only weakens durability, never the content, so it is ignored.
void syncDirectory(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view bytes, std::string_view asideSuffix) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    const fs::path temp = path.string() + ".tmp-" + crypto::toHex(crypto::randomBytes(6));
    try {
        writeAndSync(temp, bytes);
        // One rename replaces the old file: there is no moment without a file under the main name.
        fs::rename(temp, path);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
    syncDirectory(path.has_parent_path() ? path.parent_path() : fs::path("."));
    // A copy an older writer moved aside is stale now.
    std::error_code ignored;
    fs::remove(path.string() + std::string(asideSuffix), ignored);
}

std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::optional<std::string> readFileWithFallback(const fs::path& path, std::string_view asideSuffix) {
    if (auto content = readWholeFile(path)) return content;
    return readWholeFile(path.string() + std::string(asideSuffix));
}

}  // namespace pos::platform
