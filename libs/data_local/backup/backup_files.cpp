#include "data_local/backup/backup_files.h"

#include <algorithm>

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

void deleteBackupSetQuietly(const fs::path& backupPath) noexcept {
    if (backupPath.empty()) return;
    database_files::deleteFamilyQuietly(backupPath);
    std::error_code ignored;
    fs::remove(database_files::familyMember(backupPath, "-journal"), ignored);
    fs::remove(manifestPathFor(backupPath), ignored);
    fs::remove_all(recoveryFolderFor(backupPath), ignored);
}

}  // namespace pos::backup_files
