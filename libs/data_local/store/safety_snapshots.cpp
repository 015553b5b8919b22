/*
 * Copies the database before its schema is upgraded and limits how many such copies pile up. The
 * copy is written through the open connection, then reopened and checked, and only after that are
 * older ones trimmed. Retention knows its files solely by parsing their names, so the function
 * that builds a name and the one that reads it must change together. Failures leave as exceptions.
 */
#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

#include <SQLiteCpp/Database.h>

#include "core_domain/errors.h"
#include "data_local/store/database_file_family.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// The fresh copy counts towards this number, so two older ones stay beside it.
constexpr int kKeptMigrationSnapshots = 3;

// Gives paths one spelling for comparison: "a/./b.db" and "a/b.db" become equal. Symbolic links
// are not resolved.
fs::path absoluteSnapshotPath(const fs::path& path) { return fs::absolute(path).lexically_normal(); }

std::string snapshotFileName(int fromVersion, const DateTime& at) {
    std::string time = at.toUtc().toIso8601();
    // Windows allows no colon in a file name, and the name reader expects dashes: 09:30:05 becomes
    // 09-30-05.
    std::replace(time.begin(), time.end(), ':', '-');
    return "pre_migration_v" + std::to_string(fromVersion) + "_to_v" +
           std::to_string(SqliteLocalStore::kSchemaVersion) + "_" + time + ".db";
}

// Opens the fresh copy read-only and checks it; the connection is closed before this returns.
void verifySnapshotCopy(const fs::path& copy, int expectedVersion) {
    SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
    const auto check = database_files::quickCheck(db);
    // An empty result also differs from "ok", so a check that gives no answer fails and is
    // reported as "unknown".
    if (check != "ok") throw StateError("Pre-migration backup integrity failed: " + check.value_or("unknown"));
    // The file name carries the version read before copying; a different one inside means that the
    // database changed in between and the name would be wrong.
    if (SqliteLocalStore::_readUserVersion(db) != expectedVersion) {
        throw StateError("Pre-migration backup schema version changed while the safety snapshot was being created.");
    }
}

// A file that is already gone is no error, since remove then just returns false.
void removeExpiredSnapshot(const fs::path& path) {
    try {
        fs::remove(path);
    } catch (const fs::filesystem_error& error) {
        throw StateError("Migration backup retention could not remove an expired application-owned snapshot: " +
                         std::string(error.what()));
    }
}

// Reads a snapshot file name from left to right.
struct SnapshotNameReader {
    std::string_view text;
    std::size_t at = 0;

    // On a mismatch the position stays put, which lets the caller test for an optional part and
    // read on. At the end of the text the remainder is empty and matches nothing.
    bool literal(std::string_view expected) {
        if (text.substr(at, expected.size()) != expected) return false;
        at += expected.size();
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Takes as many digits as there are and needs at least one; the value is not kept, so its
    // length cannot overflow anything.
    bool someDigits() {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        return at > start;
    }
    // A failure can leave the position in the middle of a number, so unlike a failed literal it
    // cannot be followed by another attempt.
    bool digits(std::size_t count, int& out) {
        out = 0;
        for (std::size_t k = 0; k < count; ++k, ++at) {
            if (at >= text.size() || !isDigit(text[at])) return false;
            out = out * 10 + (text[at] - '0');
        }
        return true;
    }
};

}  // namespace

MigrationSafetySnapshot SqliteLocalStore::_prepareMigrationSafetySnapshot(SQLite::Database& db,
                                                                          const fs::path& databasePath,
                                                                          const Clock& clock) {
    const int version = _readUserVersion(db);
    // A file at the current version or a newer one has no upgrade ahead, and one without
    // application tables holds nothing to save.
    if (version >= kSchemaVersion || !_hasApplicationTables(db)) {
        return {version, kSchemaVersion, std::nullopt, "not_required", clock.nowUtc()};
    }
    if (!fs::exists(databasePath)) return {version, kSchemaVersion, std::nullopt, "missing_source", clock.nowUtc()};

    // Older snapshots are trimmed only after the new copy is verified, so a failed copy costs none of them.
    const fs::path folder = _prepareMigrationBackupDirectory(databasePath);
    const fs::path copy = folder / snapshotFileName(version, clock.nowUtc());
    // Noted before the copy starts, so the cleanup below removes only a file this call created and
    // not one that already had the name.
    const bool nameTaken = fs::exists(fs::symlink_status(copy));
    try {
        database_files::vacuumInto(db, copy);
        verifySnapshotCopy(copy, version);
    } catch (...) {
        if (!nameTaken) database_files::deleteFamilyQuietly(copy);
        throw;
    }
    // The new copy is named as protected because name times decide the order: after the clock was
    // set back it could rank as the oldest and be the first to go.
    _enforceMigrationBackupRetention(folder, kKeptMigrationSnapshots, copy);
    return {version, kSchemaVersion, copy.string(), "created", clock.nowUtc()};
}

fs::path SqliteLocalStore::_prepareMigrationBackupDirectory(const fs::path& databaseFile) {
    const fs::path folder = databaseFile.parent_path() / "migration_backups";
    // symlink_status does not follow links, so a link to a directory is refused here; otherwise
    // copies and deletions would land wherever it points.
    const fs::file_status status = fs::symlink_status(folder);
    if (status.type() == fs::file_type::not_found) {
        fs::create_directory(folder);
    } else if (status.type() != fs::file_type::directory) {
        throw StateError(
            "Migration backup retention requires migration_backups to be a real directory. Symbolic links and "
            "non-directory paths are not accepted.");
    }
    // Looked at again because create_directory accepts an existing directory, and the path may
    // have changed since the first look.
    if (fs::symlink_status(folder).type() != fs::file_type::directory) {
        throw StateError("Migration backup retention could not establish a real migration_backups directory.");
    }
    return folder;
}

// Keeps the protected path and the newest others up to keep files in total, then confirms the
// result on disk. Throws if too many remain or the protected one is gone.
void SqliteLocalStore::_enforceMigrationBackupRetention(const fs::path& folder, int keep,
                                                        const std::optional<fs::path>& protectedPath) {
    const auto candidates = _ownedMigrationBackupCandidates(folder);
    if (candidates.size() <= static_cast<std::size_t>(keep)) return;

    std::vector<fs::path> kept;
    const auto isKept = [&](const fs::path& p) { return std::find(kept.begin(), kept.end(), p) != kept.end(); };
    // The protected path takes the first place whatever its rank. With keep 3, candidates A, B, C,
    // D, P from newest to oldest and P protected, the kept ones are P, A and B, while C and D are
    // removed.
    if (protectedPath) kept.push_back(absoluteSnapshotPath(*protectedPath));
    for (const auto& candidate : candidates) {
        const fs::path path = absoluteSnapshotPath(candidate.file);
        if (kept.size() < static_cast<std::size_t>(keep) && !isKept(path)) kept.push_back(path);
    }
    for (const auto& candidate : candidates) {
        if (!isKept(absoluteSnapshotPath(candidate.file))) removeExpiredSnapshot(candidate.file);
    }

    // The folder is listed afresh rather than worked out from the deletions, so files that
    // appeared meanwhile count as well.
    const auto remaining = _ownedMigrationBackupCandidates(folder);
    const bool protectedRemains =
        !protectedPath || std::any_of(remaining.begin(), remaining.end(), [&](const MigrationBackupCandidate& c) {
            return absoluteSnapshotPath(c.file) == absoluteSnapshotPath(*protectedPath);
        });
    if (remaining.size() <= static_cast<std::size_t>(keep) && protectedRemains) return;
    throw StateError("Migration backup retention could not enforce the " + std::to_string(keep) +
                     "-snapshot ceiling while preserving the fresh recovery snapshot.");
}

std::vector<MigrationBackupCandidate> SqliteLocalStore::_ownedMigrationBackupCandidates(const fs::path& folder) {
    std::vector<MigrationBackupCandidate> candidates;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        // Links, folders and entries whose status cannot be read are passed over, so retention
        // neither counts nor deletes them.
        if (entry.symlink_status(ec).type() != fs::file_type::regular) continue;
        const auto nameTime = _migrationSnapshotTimestampFromName(entry.path().filename().string());
        // A file with a foreign name is not the store's to delete, nor does it use up a place.
        if (!nameTime) continue;
        candidates.push_back({entry.path(), *nameTime, backup_files::modifiedTimeOrEpoch(entry.path())});
    }
    // Newest first, which retention relies on when it fills the kept places from the front. The
    // file's own time and then its name break ties, so the order does not depend on how the folder
    // is listed.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.nameTime != b.nameTime) return a.nameTime > b.nameTime;
        if (a.modifiedTime != b.modifiedTime) return a.modifiedTime > b.modifiedTime;
        return a.file.filename().string() > b.file.filename().string();
    });
    return candidates;
}

// The name follows ^pre_migration_v(\d+)_to_v(\d+)_YYYY-MM-DDTHH-MM-SS(\.\d{1,6})?Z\.db$ exactly.
std::optional<DateTime> SqliteLocalStore::_migrationSnapshotTimestampFromName(std::string_view baseName) {
    SnapshotNameReader name{baseName};
    DateTime::Fields f;
    const bool matched = name.literal("pre_migration_v") && name.someDigits() && name.literal("_to_v") &&
                         name.someDigits() && name.literal("_") && name.digits(4, f.year) && name.literal("-") &&
                         name.digits(2, f.month) && name.literal("-") && name.digits(2, f.day) && name.literal("T") &&
                         name.digits(2, f.hour) && name.literal("-") && name.digits(2, f.minute) && name.literal("-") &&
                         name.digits(2, f.second);
    if (!matched) return std::nullopt;
    int micros = 0;
    if (name.literal(".")) {
        const std::size_t start = name.at;
        // At most six digits are taken, which also keeps the stoi below within the range of an
        // int.
        if (!name.someDigits() || name.at - start > 6) return std::nullopt;
        std::string fraction(baseName.substr(start, name.at - start));
        // Padding on the right turns the fraction into microseconds: ".5" becomes 500000, so 500
        // ms and 0 us, and ".0451" becomes 045100, so 45 ms and 100 us.
        fraction.resize(6, '0');
        micros = std::stoi(fraction);
    }
    // The position must have reached the end, so a companion such as "...Z.db-wal" is not taken
    // for a snapshot.
    if (!name.literal("Z.db") || name.at != baseName.size()) return std::nullopt;
    f.millisecond = micros / 1000;
    f.microsecond = micros % 1000;
    // A name that names no real time is not one of ours.
    return DateTime::utcIfValid(f);
}

}  // namespace pos
