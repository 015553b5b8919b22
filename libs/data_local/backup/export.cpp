#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/snapshot_facts.h"
#include "data_local/identity/profile_order.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The sanitising connection writes without syncing (a failed export deletes the file); this makes the finished
// copy durable before it is reported verified.
void syncFileToDisk(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fs::filesystem_error("cannot open backup to sync", path, std::error_code(errno, std::generic_category()));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) throw fs::filesystem_error("cannot sync backup", path, std::error_code(error, std::generic_category()));
}

void deleteCopyAndSidecarQuietly(const fs::path& backupPath, const fs::path& staging) noexcept {
    database_files::deleteFamilyQuietly(staging);
    std::error_code ignored;
    fs::remove(database_files::familyMember(staging, "-journal"), ignored);
    database_files::deleteFamilyQuietly(backupPath);
    fs::remove(database_files::familyMember(backupPath, "-journal"), ignored);
    fs::remove(backup_files::manifestPathFor(backupPath), ignored);
}

}  // namespace

std::string SqliteLocalStore::_resolvedAppVersion() {
    if (const char* configured = std::getenv("TOLSA_POS_APP_VERSION"); configured && !text::isBlank(configured)) {
        return text::trim(configured);
    }
    return std::string(kBuiltInAppVersion);
}

fs::path SqliteLocalStore::exportBackup(const fs::path& directory) const {
    fs::create_directories(directory);
    const fs::path backupPath = directory / backup_files::backupFileName(_clock->nowUtc());
    const fs::path staging = fs::path(backupPath.native() + ".partial");
    if (!fs::exists(_databasePath)) throw StateError("Database file not found at " + _databasePath.string());
    try {
        deleteCopyAndSidecarQuietly(backupPath, staging);
        {
            // A connection of its own reads one consistent snapshot, so the till may keep writing meanwhile.
            SQLite::Database live(_databasePath.string(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
            database_files::vacuumInto(live, staging);
        }
        const SnapshotFacts facts = readSnapshotFacts(staging);
        _sanitizeBackupCopy(staging, backupPath);
        database_files::deleteFamilyQuietly(staging);
        syncFileToDisk(backupPath);

        const BackupManifest manifest = manifestOfCopy(backupPath, facts, _clock->nowUtc(), _resolvedAppVersion());
        platform::writeFileAtomically(backup_files::manifestPathFor(backupPath), json::indented(manifest.toMap()));
        verifyBackupIntegrity(backupPath, manifest);
        return backupPath;
    } catch (...) {
        // The caller never learns the path of a failed export: what it wrote goes here, or a full disk fills up
        // with partial copies one retry at a time.
        deleteCopyAndSidecarQuietly(backupPath, staging);
        throw;
    }
}

}  // namespace pos
