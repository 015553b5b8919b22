#include "self_update/update_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include "core_domain/bounded_regex.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/value_objects/date_time.h"
#include "platform/atomic_file.h"

namespace pos::update_state {

namespace fs = std::filesystem;

namespace {

fs::path withSuffix(const fs::path& path, std::string_view suffix) { return fs::path(path.native() + std::string(suffix)); }

bool isLink(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

void writeAndFlush(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw fs::filesystem_error("cannot create", path, std::error_code(errno, std::generic_category()));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw fs::filesystem_error("cannot write", path, std::error_code(error, std::generic_category()));
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) throw fs::filesystem_error("cannot flush", path, std::error_code(EIO, std::generic_category()));
}

std::optional<JsonMap> readObject(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxStateFileBytes) return std::nullopt;
    auto bytes = platform::readWholeFile(path);
    if (!bytes) return std::nullopt;
    if (bytes->starts_with("\xEF\xBB\xBF")) bytes->erase(0, 3);
    try {
        JsonMap object = json::parse(*bytes);
        if (object.is_object()) return object;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Puts the copy aside back in place of a missing or damaged file, but never over a file a writer has placed since:
// a hard link, unlike a rename, fails where a file is. The copy's name goes only while it still names the file put
// back: by then a writer may have moved a newer file aside under it.
void restoreBackup(const fs::path& path, const fs::path& backup) {
    if (isLink(path)) return;
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) {
        if (readObject(path)) return;
        fs::remove(path, error);
    }
    fs::create_hard_link(backup, path, error);
    if (!error && fs::equivalent(backup, path, error) && !error) fs::remove(backup, error);
}

}  // namespace

bool isSafeTransactionId(std::string_view id) {
    static const std::regex pattern("^[A-Za-z0-9_-]{1,160}$");
    return bounded_regex::matches(id, 160, pattern);
}

void writeJsonAtomic(const fs::path& path, const JsonMap& object) {
    const fs::path folder = path.parent_path();
    if (!folder.empty()) fs::create_directories(folder);
    if ((!folder.empty() && isLink(folder)) || isLink(path)) {
        throw StateError("Updater state cannot be written through a symbolic link.");
    }
    const fs::path temporary =
        withSuffix(path, ".tmp." + std::to_string(DateTime::nowUtc().microsecondsSinceEpoch()));
    const fs::path backup = withSuffix(path, ".bak");
    bool moved = false;
    try {
        writeAndFlush(temporary, json::indented(object) + "\n");
        fs::remove(backup);
        if (fs::exists(fs::symlink_status(path))) {
            fs::rename(path, backup);
            moved = true;
        }
        fs::rename(temporary, path);
        fs::remove(backup);
    } catch (...) {
        std::error_code ignored;
        if (moved && !fs::exists(fs::symlink_status(path, ignored)) && fs::exists(backup, ignored)) {
            fs::rename(backup, path, ignored);
        }
        fs::remove(temporary, ignored);
        throw;
    }
}

std::optional<JsonMap> readJsonObjectWithRecovery(const fs::path& path) {
    const fs::path backup = withSuffix(path, ".bak");
    // Another process may be writing: between its two moves the file is missing and the copy aside holds it, and a
    // moment later the copy is gone and the new file in place. A few looks find one of them.
    for (int look = 0; look < 4; ++look) {
        if (auto object = readObject(path)) return object;
        if (auto copy = readObject(backup)) {
            restoreBackup(path, backup);
            return copy;
        }
    }
    return std::nullopt;
}

bool existsOrBackup(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error)) || fs::exists(fs::symlink_status(withSuffix(path, ".bak"), error));
}

std::optional<std::string> textMember(const JsonMap& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace pos::update_state
