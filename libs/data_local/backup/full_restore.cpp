/*
 * Replaces the live database with a backup by way of two hidden files beside it. The backup is
 * copied to a staging file and is checked, sanitised and given its image paths there; then the
 * live family is moved to the rollback name and the staging file is renamed into its place. The
 * list of moved suffixes links moveDatabaseFamily to rollBack, so that a failure undoes just the
 * moves that happened. No connection may be open on the live database, because its files are
 * renamed.
 */
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_space.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// The current UTC time in ISO-8601 with every non-digit removed: 17 digits, or 20 with microseconds.
std::string restoreStamp() {
    std::string digits;
    for (char c : DateTime::nowUtc().toIso8601()) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// The hook is optional. A std::exception it throws before the rollback files are deleted is
// handled like a failed step and starts the rollback.
void step(const SqliteLocalStore::RestoreStepHook& afterStep, std::string_view name) {
    if (afterStep) afterStep(name);
}

// Moves each existing member of the family, suffix by suffix, replacing what is at the target; records the
// suffixes moved so a rollback moves exactly those back.
void moveDatabaseFamily(const fs::path& from, const fs::path& to, std::vector<std::string_view>& moved,
                        const SqliteLocalStore::RestoreStepHook& afterStep) {
    for (std::string_view suffix : database_files::kFamilySuffixes) {
        const fs::path source = database_files::familyMember(from, suffix);
        // Looks at the entry itself, so a link whose target is gone still counts as existing and
        // is moved.
        if (!fs::exists(fs::symlink_status(source))) continue;
        const fs::path target = database_files::familyMember(to, suffix);
        if (fs::exists(fs::symlink_status(target))) fs::remove(target);
        fs::rename(source, target);
        // Recorded after the rename has succeeded but before the hook runs, so a throwing hook
        // still gets this file moved back.
        moved.push_back(suffix);
        step(afterStep, "move" + std::string(suffix));
    }
}

void rollBack(const fs::path& databasePath, const fs::path& rollback, const std::vector<std::string_view>& moved) {
    // With an empty list the loop does nothing, so a failure before the first move leaves the live
    // database as it was.
    for (auto suffix = moved.rbegin(); suffix != moved.rend(); ++suffix) {
        const fs::path live = database_files::familyMember(databasePath, *suffix);
        const fs::path aside = database_files::familyMember(rollback, *suffix);
        if (fs::exists(fs::symlink_status(live))) fs::remove(live);
        if (fs::exists(fs::symlink_status(aside))) fs::rename(aside, live);
    }
    // Reached only when the moves back succeeded; an exception above skips it and keeps the
    // originals that are still set aside.
    database_files::deleteFamily(rollback);
}

void requireQuickCheck(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    if (database_files::quickCheck(db) != "ok") {
        throw StateError("Restored database failed integrity after product image path recovery.");
    }
}

}  // namespace

void SqliteLocalStore::_assertBackupHasOneStoreProfile(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    // A file without a stores table counts as having 0 profiles and is refused below.
    const std::int64_t stores = _tableExists(db, "stores") ? db.execAndGet("SELECT COUNT(*) FROM stores").getInt64() : 0;
    if (stores > 1) throw StateError("Backup contains multiple store profiles and cannot be restored safely.");
    if (stores == 0) throw StateError("Backup contains no store profile and cannot be restored safely.");
}

fs::path SqliteLocalStore::restoreBackup(const fs::path& backupPath, const std::string& productImageDirectory,
                                         const fs::path& databasePath, const RestoreStepHook& afterStep) {
    std::error_code ec;
    if (!fs::is_regular_file(backupPath, ec)) throw StateError("Backup file not found at " + backupPath.string());
    const std::optional<BackupManifest> manifest = readBackupManifest(backupPath);
    // A backup without a manifest is accepted, but one that was renamed after its manifest was
    // written is not.
    if (manifest && manifest->backupFileName != backupPath.filename().string()) {
        throw StateError("Backup manifest file name does not match the backup file.");
    }

    const fs::path folder = databasePath.has_parent_path() ? databasePath.parent_path() : fs::path(".");
    fs::create_directories(folder);
    // Asked before the copy is made, and for the database's folder, since that is where the
    // staging file grows.
    backup_space::requireRoom("restore", folder, folder.string(),
                              backup_space::neededForRestore(fs::file_size(backupPath)));
    const std::string name = databasePath.filename().string();
    const std::string stamp = restoreStamp();
    // Both names lie in the database's folder because a rename cannot cross file systems. For
    // "pos.db" a rollback name is ".pos.db.rollback_20260305140709123.tmp".
    const fs::path staging = folder / ("." + name + ".restore_" + stamp + ".tmp");
    const fs::path rollback = folder / ("." + name + ".rollback_" + stamp + ".tmp");
    std::vector<std::string_view> moved;

    try {
        database_files::deleteFamily(staging);
        database_files::deleteFamily(rollback);
        fs::copy_file(backupPath, staging, fs::copy_options::overwrite_existing);
        step(afterStep, "copy");
        // What is checked is the copy that will be published, not the file it was read from.
        _verifyBackupFile(staging, manifest, false);
        _assertBackupSchemaCompatibleWithCurrent(staging, manifest);
        _assertBackupHasOneStoreProfile(staging);
        _sanitizeRestoredBackup(staging);
        {
            // Rows that arrived from another file: the next opening runs the whole schema step over them.
            SQLite::Database copy(staging.string(), SQLite::OPEN_READWRITE);
            _clearSchemaVerification(copy);
        }
        step(afterStep, "sanitize");
        // The copy has been written to since its first check, so it is checked again before it can
        // be published.
        _verifyRestoredBackupIntegrity(staging, manifest);
        step(afterStep, "verify staged");
        const std::string images = text::trim(productImageDirectory);
        if (!images.empty()) {
            rewriteManagedProductImagePathsAtPath(staging, images);
            requireQuickCheck(staging);
            step(afterStep, "rewrite images");
        }
        // Up to here only the staging copy was changed. The whole family moves, because a
        // write-ahead log left behind would belong to a different database than the new file.
        moveDatabaseFamily(databasePath, rollback, moved, afterStep);
        fs::rename(staging, databasePath);
        step(afterStep, "publish");
        // Runs while the rollback files still exist, so a failure here can still bring the old
        // database back.
        _verifyRestoredBackupIntegrity(databasePath, manifest);
        step(afterStep, "verify live");
    } catch (const std::exception& restoreError) {
        database_files::deleteFamilyQuietly(staging);
        try {
            // If this fails too, the old database may exist only under the rollback name, so the
            // new error carries that path and both causes.
            rollBack(databasePath, rollback, moved);
        } catch (const std::exception& rollbackError) {
            throw StateError("Database restore failed and automatic rollback could not finish. Preserve " +
                             rollback.string() + " and contact support. Restore error: " + restoreError.what() +
                             ". Rollback error: " + rollbackError.what());
        }
        // Passes on the original restore error with its type unchanged.
        throw;
    }
    try {
        // From here on nothing is rolled back: the restored file has passed its check, and a file
        // system error while clearing up does not turn the restore into a failure.
        database_files::deleteFamily(rollback);
        step(afterStep, "delete rollback");
        database_files::deleteFamily(staging);
    } catch (const fs::filesystem_error&) {
        // The recovery at the next opening removes what is left: the live file is healthy.
    }
    return databasePath;
}

}  // namespace pos
