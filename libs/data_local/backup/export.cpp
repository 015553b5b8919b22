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

void deleteCopyAndSidecarQuietly(const fs::path& backupPath) noexcept {
    std::error_code ignored;
    for (const fs::path& staging :
         {backup_files::snapshotStagingFor(backupPath), backup_files::sanitizedStagingFor(backupPath), backupPath}) {
        database_files::deleteFamilyQuietly(staging);
        fs::remove(database_files::familyMember(staging, "-journal"), ignored);
    }
    fs::remove(backup_files::manifestPathFor(backupPath), ignored);
}

void stopIfRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) throw StateError("Backup stopped.");
}

}  // namespace

std::string SqliteLocalStore::_resolvedAppVersion() {
    if (const char* configured = std::getenv("TOLSA_POS_APP_VERSION"); configured && !text::isBlank(configured)) {
        return text::trim(configured);
    }
    return std::string(kBuiltInAppVersion);
}

fs::path SqliteLocalStore::exportBackup(const fs::path& directory, std::stop_token stop) const {
    fs::create_directories(directory);
    const DateTime at = _clock->nowUtc();
    const fs::path backupPath = directory / backup_files::backupFileName(at);
    const fs::path staging = backup_files::snapshotStagingFor(backupPath);
    const fs::path sanitized = backup_files::sanitizedStagingFor(backupPath);
    if (!fs::exists(_databasePath)) throw StateError("Database file not found at " + _databasePath.string());
    // What runs killed mid-way left: each staging file is as large as the database.
    backup_files::sweepStagingBefore(directory, at);
    try {
        deleteCopyAndSidecarQuietly(backupPath);
        {
            // A connection of its own reads one consistent snapshot, so the till may keep writing meanwhile.
            SQLite::Database live(_databasePath.string(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
            const database_files::StopOnRequest watch(live, stop);
            stopIfRequested(stop);
            database_files::vacuumInto(live, staging);
        }
        stopIfRequested(stop);
        const SnapshotFacts facts = readSnapshotFacts(staging);
        stopIfRequested(stop);
        _sanitizeBackupCopy(staging, sanitized);
        database_files::deleteFamilyQuietly(staging);
        syncFileToDisk(sanitized);
        // Only a whole, synced copy takes the backup's name: a kill leaves staging files, never a cut-off backup.
        fs::rename(sanitized, backupPath);
        stopIfRequested(stop);

        const BackupManifest manifest = manifestOfCopy(backupPath, facts, _clock->nowUtc(), _resolvedAppVersion());
        platform::writeFileAtomically(backup_files::manifestPathFor(backupPath), json::indented(manifest.toMap()));
        verifyBackupIntegrity(backupPath, manifest, true, stop);
        return backupPath;
    } catch (...) {
        // The caller never learns the path of a failed export: what it wrote goes here, or a full disk fills up
        // with partial copies one retry at a time.
        deleteCopyAndSidecarQuietly(backupPath);
        throw;
    }
}

}  // namespace pos
