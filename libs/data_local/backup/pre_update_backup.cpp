/*
 * Makes a checked copy of the database before an update and returns its path. The data goes from
 * the live file to a ".partial" staging file, then through sanitising to the final name, whose
 * manifest is written and verified last. A failure at any of these steps removes what was made so
 * far and passes the exception on, so a returned path has gone through every check.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/snapshot_facts.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr int kPreUpdateBusyTimeoutMs = 5000;

// Trimmed, lower-cased, each run outside a-z, 0-9, "_" and "-" one "_"; "manual" when empty.
std::string channelSlug(std::string_view channel) {
    const std::string lower = text::asciiLower(text::trim(channel));
    std::string slug;
    // Remembers that the previous character was already replaced, so " Beta / 2" becomes "beta_2"
    // and not "beta___2".
    bool inRun = false;
    for (const char c : lower) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (kept) {
            slug += c;
            inRun = false;
        } else if (!inRun) {
            slug += '_';
            inRun = true;
        }
    }
    // Only a channel that is blank after trimming gives "manual"; "!!" still gives "_".
    return slug.empty() ? "manual" : slug;
}

std::string colonFreeTime(const DateTime& now) {
    // Windows does not allow ":" in file names, and UTC keeps the names independent of the local
    // time zone.
    std::string time = now.toUtc().toIso8601();
    std::replace(time.begin(), time.end(), ':', '-');
    return time;
}

}  // namespace

fs::path SqliteLocalStore::createPreUpdateBackup(const fs::path& databasePath, const fs::path& folder,
                                                 std::string_view channel, const DateTime& now) {
    if (!fs::exists(databasePath)) throw StateError("Database file not found at " + databasePath.string());
    fs::create_directories(folder);
    const fs::path backupPath = folder / ("pre_update_" + channelSlug(channel) + "_" + colonFreeTime(now) + ".db");
    const fs::path staging = fs::path(backupPath.native() + ".partial");
    try {
        {
            SQLite::Database live(databasePath.string(), SQLite::OPEN_READONLY, kPreUpdateBusyTimeoutMs);
            database_files::vacuumInto(live, staging);
        }
        {
            // The block closes this connection before the staging file is sanitised and deleted;
            // Windows refuses to delete a file that is still open.
            SQLite::Database copy(staging.string(), SQLite::OPEN_READONLY);
            SQLite::Statement check(copy, "PRAGMA quick_check;");
            // A sound database yields the single row "ok"; otherwise the first problem found ends
            // up in the error.
            const std::string result = check.executeStep() ? check.getColumn(0).getString() : "unknown";
            if (result != "ok") throw StateError("Pre-update backup integrity check failed: " + result);
        }
        const SnapshotFacts facts = readSnapshotFacts(staging);
        // It sits in the backup folder beside the others and restores through the same full restore, which
        // sanitises anyway: it keeps no more secrets than they do.
        _sanitizeBackupCopy(staging, backupPath);
        database_files::deleteFamilyQuietly(staging);
        const BackupManifest manifest = manifestOfCopy(backupPath, facts, now.toUtc(), _resolvedAppVersion());
        platform::writeFileAtomically(backup_files::manifestPathFor(backupPath), json::indented(manifest.toMap()));
        verifyBackupIntegrity(backupPath, manifest);
        return backupPath;
    } catch (...) {
        database_files::deleteFamilyQuietly(staging);
        database_files::deleteFamilyQuietly(backupPath);
        // The error code overload keeps a failed removal from replacing the exception being
        // rethrown.
        std::error_code ignored;
        fs::remove(backup_files::manifestPathFor(backupPath), ignored);
        throw;
    }
}

}  // namespace pos
