#include "data_local/backup/backup_files.h"

#include <algorithm>
#include <chrono>

#include "core_domain/text.h"
#include "data_local/store/database_file_family.h"

namespace pos::backup_files {

namespace fs = std::filesystem;

std::string backupFileName(const DateTime& at) {
    std::string stamp = at.toUtc().toIso8601();
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return std::string(kBackupFilePrefix) + stamp + ".db";
}

fs::path manifestPathFor(const fs::path& backupPath) {
    return fs::path(backupPath.native() + std::string(kManifestSuffix));
}

fs::path recoveryFolderFor(const fs::path& backupPath) {
    return fs::path(backupPath.native() + std::string(kRecoverySuffix));
}

std::string forwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string comparablePath(const fs::path& path) {
    return text::asciiLower(forwardSlashes(fs::absolute(path).lexically_normal().string()));
}

DateTime modifiedTimeOrEpoch(const fs::path& path) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return DateTime::fromMicros(0);
    const auto system = std::chrono::file_clock::to_sys(written);
    return DateTime::fromMicros(
        std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count());
}

void deleteBackupSetQuietly(const fs::path& backupPath) noexcept {
    if (backupPath.empty()) return;
    database_files::deleteFamilyQuietly(backupPath);
    std::error_code ignored;
    fs::remove(database_files::familyMember(backupPath, "-journal"), ignored);
    fs::remove(manifestPathFor(backupPath), ignored);
    fs::remove_all(recoveryFolderFor(backupPath), ignored);
}

}  // namespace pos::backup_files
