/*
 * Settles what a restore left behind when it was cut short. Leftover files beside the database are
 * recognised by prefix and time stamp. A healthy live database makes them superfluous, and an
 * unhealthy one stops the recovery with an error. When the live database is missing, the first
 * healthy leftover, rollback copies before restore copies, is rewritten into a staging file,
 * checked, renamed to the live name and checked again. Leftovers are deleted only once a healthy
 * live database has been seen, so a run cut short can be repeated.
 */
#include "data_local/store/sqlite_local_store.h"

#include <algorithm>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core_domain/errors.h"
#include "data_local/store/database_file_family.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

struct RestoreArtifact {
    fs::path path;
    DateTime stamp;
};

// Artifacts of one prefix in the database folder, newest stamp first, equal stamps by name descending.
std::vector<fs::path> restoreArtifactBases(const fs::path& folder, const std::string& prefix) {
    std::vector<RestoreArtifact> found;
    std::error_code ec;
    // A folder that is missing or cannot be examined gives an empty list, while a failure to list
    // an existing one throws.
    if (!fs::is_directory(folder, ec)) return {};
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory(ec)) continue;
        const std::string name = entry.path().filename().string();
        // Companion files never match, because a name such as "x.tmp-wal" does not end in ".tmp";
        // they are handled through the path of their database file.
        if (auto stamp = SqliteLocalStore::_interruptedRestoreArtifactTimestampFromName(name, prefix)) {
            found.push_back({entry.path(), *stamp});
        }
    }
    std::sort(found.begin(), found.end(), [](const RestoreArtifact& a, const RestoreArtifact& b) {
        if (a.stamp != b.stamp) return a.stamp > b.stamp;
        return a.path.filename().string() > b.path.filename().string();
    });
    std::vector<fs::path> paths;
    for (const auto& artifact : found) paths.push_back(artifact.path);
    return paths;
}

// A restore cut short while it wrote its staging copy (opened in rollback-journal mode) leaves that copy's journal:
// it belongs to the artifact and goes with it.
void deleteArtifactQuietly(const fs::path& path) {
    database_files::deleteFamilyQuietly(path);
    std::error_code ignored;
    fs::remove(database_files::familyMember(path, "-journal"), ignored);
}

void deleteRestoreArtifactsQuietly(const std::vector<fs::path>& rollbacks, const std::vector<fs::path>& restores) {
    for (const auto& path : rollbacks) deleteArtifactQuietly(path);
    for (const auto& path : restores) deleteArtifactQuietly(path);
}

// An unreadable or damaged candidate counts as unhealthy rather than throwing, so the search
// simply moves on to the next older one.
std::optional<fs::path> firstHealthy(const std::vector<fs::path>& candidates) {
    for (const auto& path : candidates) {
        if (database_files::isHealthyDatabase(path)) return path;
    }
    return std::nullopt;
}

// Copies the chosen artifact into the publish staging file through VACUUM INTO on a read-only connection.
void consolidateRecoverySource(const fs::path& source, const fs::path& staging) {
    try {
        {
            // This connection closes at the end of the block, before the copy is opened for
            // writing. The source is only read, so it can serve again if a later step fails.
            SQLite::Database db(source.string(), SQLite::OPEN_READONLY);
            database_files::vacuumInto(db, staging);
        }
        // Restored rows are checked by the whole schema step at the next opening.
        SQLite::Database copy(staging.string(), SQLite::OPEN_READWRITE);
        // This happens before the copy gets the live name, so no opening can find restored rows
        // still marked as verified.
        SqliteLocalStore::_clearSchemaVerification(copy);
    } catch (const std::exception& error) {
        database_files::deleteFamilyQuietly(staging);
        throw StateError(
            "Interrupted restore recovery could not consolidate the recovery database before publication. Preserve "
            "the database directory and contact support. Error: " +
            std::string(error.what()));
    }
}

void publishRecoveryStaging(const fs::path& staging, const fs::path& databasePath) {
    try {
        // Staging and live file share a folder, so this is a rename within one file system and the
        // live name never shows a half-written copy.
        fs::rename(staging, databasePath);
    } catch (const fs::filesystem_error& error) {
        database_files::deleteFamilyQuietly(staging);
        throw StateError(
            "Interrupted restore recovery could not publish the validated staging database. Preserve the database "
            "directory and contact support. Error: " +
            std::string(error.what()));
    }
}

// The live family is moved aside file by file, the database file first: a run cut short leaves the live log
// (with commits the moved file lacks) under the live name. It belongs to the newest rollback copy; left there, it
// would be replayed into whatever is published under the live name.
void reuniteLeftoverCompanions(const fs::path& databasePath, const std::vector<fs::path>& rollbacks) {
    for (std::string_view suffix : {"-wal", "-shm"}) {
        const fs::path leftover = database_files::familyMember(databasePath, suffix);
        // The link itself is examined, not its target, so even a dangling link under the live name
        // is dealt with.
        if (!fs::exists(fs::symlink_status(leftover))) continue;
        // The list is sorted newest first, so front() is the newest rollback copy.
        const fs::path home = rollbacks.empty() ? fs::path() : database_files::familyMember(rollbacks.front(), suffix);
        try {
            // A companion already beside the rollback copy is kept and the leftover deleted; with
            // no rollback copy there is no database the leftover could join, so it is deleted too.
            if (!home.empty() && !fs::exists(fs::symlink_status(home))) {
                fs::rename(leftover, home);
            } else {
                fs::remove(leftover);
            }
        } catch (const fs::filesystem_error& error) {
            throw StateError("Interrupted restore recovery could not move aside the leftover database log: " +
                             std::string(error.what()));
        }
    }
}

// Reads exactly count digits and moves at past them: "2024" builds up as 2, 20, 202, 2024. On
// false, out and at are left part-way, so the caller must give up on the whole stamp.
bool readStampDigits(std::string_view text, std::size_t& at, std::size_t count, int& out) {
    out = 0;
    for (std::size_t k = 0; k < count; ++k, ++at) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
        out = out * 10 + (text[at] - '0');
    }
    return true;
}

}  // namespace

std::optional<DateTime> SqliteLocalStore::_interruptedRestoreArtifactTimestampFromName(std::string_view fileName,
                                                                                       std::string_view prefix) {
    constexpr std::string_view kSuffix = ".tmp";
    // The length test comes first because the subtractions below would wrap around on a shorter
    // name; it also keeps prefix and suffix from overlapping.
    if (fileName.size() < prefix.size() + kSuffix.size() || fileName.substr(0, prefix.size()) != prefix ||
        fileName.substr(fileName.size() - kSuffix.size()) != kSuffix) {
        return std::nullopt;
    }
    const std::string_view stamp = fileName.substr(prefix.size(), fileName.size() - prefix.size() - kSuffix.size());
    // Seventeen digits run from year to millisecond (4 + 5 * 2 + 3); twenty add three for
    // microseconds. A stamp ending in 05123456 thus means second 5, millisecond 123, microsecond
    // 456.
    if (stamp.size() != 17 && stamp.size() != 20) return std::nullopt;
    DateTime::Fields f;
    std::size_t at = 0;
    bool digits = readStampDigits(stamp, at, 4, f.year) && readStampDigits(stamp, at, 2, f.month) &&
                  readStampDigits(stamp, at, 2, f.day) && readStampDigits(stamp, at, 2, f.hour) &&
                  readStampDigits(stamp, at, 2, f.minute) && readStampDigits(stamp, at, 2, f.second) &&
                  readStampDigits(stamp, at, 3, f.millisecond);
    if (digits && stamp.size() == 20) digits = readStampDigits(stamp, at, 3, f.microsecond);
    if (!digits) return std::nullopt;
    // Digits alone do not make a time: month 13 passes the reader above and has to be turned down
    // here.
    return DateTime::utcIfValid(f);
}

void SqliteLocalStore::_recoverInterruptedRestoreIfNeeded(const fs::path& databasePath) {
    const fs::path folder = databasePath.has_parent_path() ? databasePath.parent_path() : fs::path(".");
    const std::string name = databasePath.filename().string();
    const auto rollbacks = restoreArtifactBases(folder, "." + name + ".rollback_");
    const auto restores = restoreArtifactBases(folder, "." + name + ".restore_");
    // Without leftovers a missing database is no error here; nothing is checked or changed.
    if (rollbacks.empty() && restores.empty()) return;

    if (fs::exists(databasePath)) {
        // The live database wins: a restore that reached it stays, one that did not is dropped.
        if (database_files::isHealthyDatabase(databasePath)) {
            deleteRestoreArtifactsQuietly(rollbacks, restores);
            return;
        }
        throw StateError(
            "The active database is not healthy and interrupted restore artifacts are present. Preserve the "
            "database directory and contact support.");
    }

    // This must come before the health checks and the copy, which open the rollback file and would
    // otherwise miss the commits still in its log.
    reuniteLeftoverCompanions(databasePath, rollbacks);
    // A rollback copy holds the data from before the restore, so any healthy one, even an older
    // one, is preferred to a restore copy.
    std::optional<fs::path> source = firstHealthy(rollbacks);
    if (!source) source = firstHealthy(restores);
    if (!source) {
        throw StateError(
            "The active database is missing and no valid interrupted-restore recovery database could be found. "
            "Preserve the database directory and contact support.");
    }

    // The name matches neither prefix above, so a staging file left by an earlier run is never
    // taken for a recovery source.
    const fs::path staging = folder / ("." + name + ".recovery_publish.tmp");
    try {
        // VACUUM INTO refuses a target that already has content, so an earlier run's staging file
        // would block every later attempt.
        database_files::deleteFamily(staging);
    } catch (const fs::filesystem_error& error) {
        throw StateError("Interrupted restore recovery could not clear its application-owned publish staging file: " +
                         std::string(error.what()));
    }
    consolidateRecoverySource(*source, staging);
    // Checked after the last write to the copy and before the rename, so a bad copy never reaches
    // the live name.
    if (!database_files::isHealthyDatabase(staging)) {
        database_files::deleteFamilyQuietly(staging);
        throw StateError(
            "Interrupted restore recovery staging database failed integrity validation. Preserve the database "
            "directory and contact support.");
    }
    publishRecoveryStaging(staging, databasePath);
    if (!database_files::isHealthyDatabase(databasePath)) {
        throw StateError(
            "Interrupted restore recovery could not produce a healthy active database. The original recovery family "
            "remains preserved; preserve the database directory and contact support.");
    }
    // If the run ends before this line, the next one finds the live database healthy and deletes
    // the leftovers then.
    deleteRestoreArtifactsQuietly(rollbacks, restores);
}

}  // namespace pos
