/*
 * Adds rows that a backup holds and the live store lacks, without updating rows already there.
 * mergeBackupMissingRecords checks the backup, attaches a private copy of it as restore_src and
 * walks kBackupRestoreTables inside one transaction on the store's own connection. For the sync
 * tables the order is guard, insert, coverage check, so a conflict ends in an exception instead of
 * being passed over by INSERT OR IGNORE. Triggers that would refuse old history are dropped just
 * before the insert and reinstalled whether it succeeds or throws. A failure at one table rolls
 * back the work done for the earlier ones too.
 */
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "data_local/backup/merge_guards.h"
#include "data_local/schema/outbox_guards.h"
#include "data_local/store/database_file_family.h"
#include "data_local/schema/outbox_row_audits.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

namespace merge = backup_merge;

// The history insert guards want each new row to match the exact current live task; imported history has none
// any more, so they step aside while their table is imported (the guards of merge_guards.h test those rows
// instead) and are put back with the definitions the schema step uses.
struct SuspendedTriggers {
    // Views of string literals, so they stay valid for the life of the program; a view of a
    // temporary string would dangle here.
    std::vector<std::string_view> names;
    // Must recreate each trigger listed in names, since nothing else ties the dropped set to the
    // restored one.
    void (*reinstall)(SQLite::Database&);
};

void reinstallResolvedGuards(SQLite::Database& db) {
    schema::installResolvedSyncTaskCurrentLiveWitnessInsertGuard(db);
    schema::installResolvedSyncTaskHistoryInsertGuard(db);
}

void reinstallSyncedGuards(SQLite::Database& db) {
    schema::installSyncLeaseAttemptArchiveCurrentLiveWitnessInsertTrigger(db);
    schema::installSyncedSyncTaskHistoryInsertGuard(db);
}

// The names must match what the two installers create: DROP TRIGGER IF EXISTS accepts a misspelt
// name silently, and the guard would then still be active during the import.
const SuspendedTriggers kResolvedTriggers{
    {"trg_resolved_sync_task_requires_current_live_insert", "trg_resolved_sync_task_history_insert_guard"},
    reinstallResolvedGuards};
const SuspendedTriggers kSyncedTriggers{
    {"trg_synced_sync_task_lease_attempt_requires_current_live_insert", "trg_synced_sync_task_history_insert_guard"},
    reinstallSyncedGuards};

// The drop is part of the open transaction, so a rollback also brings the trigger back. The main
// prefix keeps it away from the attached backup.
void dropLiveTrigger(SQLite::Database& db, std::string_view name) {
    db.exec("DROP TRIGGER IF EXISTS main." + _quoteIdentifier(name));
}

std::int64_t liveCount(SQLite::Database& db, std::string_view table) {
    return db.execAndGet("SELECT COUNT(*) AS count FROM main." + _quoteIdentifier(table)).getInt64();
}

// With row "b" and columns id and state this gives b.id, b.state with the column names quoted;
// without a row, just the names. The alias goes in unquoted, so it must be a plain identifier.
std::string columnList(const merge::Columns& columns, std::string_view row = {}) {
    std::string list;
    for (const auto& column : columns) {
        if (!list.empty()) list += ", ";
        if (!row.empty()) list += std::string(row) + ".";
        list += _quoteIdentifier(column);
    }
    return list;
}

// The same name list stands on both sides, so values are paired by name even where the two tables
// order their columns differently. Live columns that the backup lacks take their defaults. IGNORE
// also skips rows that break a NOT NULL or CHECK rule, which is why the history tables get a
// coverage check afterwards.
void insertOrIgnore(SQLite::Database& db, std::string_view table, const merge::Columns& columns) {
    const std::string names = columnList(columns);
    db.exec("INSERT OR IGNORE INTO main." + _quoteIdentifier(table) + " (" + names + ") SELECT " + names +
            " FROM restore_src." + _quoteIdentifier(table));
}

// Rows of the backup queue that no live row equals in every common column; the identity guard already refused
// any that share an identity with a different live row.
void importLiveSyncTasks(SQLite::Database& db, const merge::Columns& columns) {
    if (columns.empty()) return;
    // A plain INSERT on purpose: a row that breaks a constraint throws here instead of vanishing.
    // If the backup holds tasks 1, 2 and 3 and live has an equal 2, only 1 and 3 are inserted.
    db.exec("INSERT INTO main.sync_tasks (" + columnList(columns) + ") SELECT " + columnList(columns, "b") +
            " FROM restore_src.sync_tasks AS b WHERE NOT EXISTS (SELECT 1 FROM main.sync_tasks AS l WHERE " +
            merge::rowsEqual("b", "l", columns) + ")");
}

// Fills the live reservations from two sources: the backup's own reservation table, then the lease
// attempts kept in its acknowledged history. The second guard compares with live rows that already
// include the first import, so a disagreement between the two backup tables is caught as well.
void importReservationsUnchecked(SQLite::Database& db) {
    if (merge::sourceHasTable(db, "sync_lease_attempt_reservations")) {
        const auto columns = schema::columnsOnSchema(db, merge::kSourceSchema, "sync_lease_attempt_reservations");
        // A reservation table without these columns is treated as damage and stops the merge,
        // whereas an acknowledged history without its lease columns is merely skipped below.
        if (!columns.count("lease_attempt_id") || !columns.count("task_id") || !columns.count("lease_claimed_at")) {
            throw StateError(
                "Backup lease-attempt reservation table is missing required identity columns. Restore a verified "
                "backup or quarantine the damaged reservation table.");
        }
        merge::assertBackupReservationsSafeForImport(db);
        db.exec(
            "INSERT OR IGNORE INTO main.sync_lease_attempt_reservations (lease_attempt_id, task_id, lease_claimed_at) "
            "SELECT lease_attempt_id, task_id, lease_claimed_at FROM restore_src.sync_lease_attempt_reservations");
        merge::assertBackupReservationsImported(db);
    }
    if (merge::sourceHasTable(db, "synced_sync_tasks")) {
        const auto columns = schema::columnsOnSchema(db, merge::kSourceSchema, "synced_sync_tasks");
        if (columns.count("task_id") && columns.count("lease_attempt_id") && columns.count("lease_claimed_at")) {
            merge::assertArchivedReservationEvidenceSafeForImport(db);
            db.exec(
                "INSERT OR IGNORE INTO main.sync_lease_attempt_reservations (lease_attempt_id, task_id, "
                "lease_claimed_at) SELECT lease_attempt_id, task_id, lease_claimed_at FROM "
                "restore_src.synced_sync_tasks WHERE lease_attempt_id IS NOT NULL");
            merge::assertArchivedReservationsRebuilt(db);
        }
    }
}

// The trigger is put back before the exception travels on, so the connection is not left without
// it even before the caller rolls back.
void importReservations(SQLite::Database& db) {
    dropLiveTrigger(db, "trg_sync_lease_attempt_reservation_requires_issued_evidence_insert");
    try {
        importReservationsUnchecked(db);
    } catch (...) {
        schema::installSyncLeaseAttemptReservationIssuedEvidenceTrigger(db);
        throw;
    }
    schema::installSyncLeaseAttemptReservationIssuedEvidenceTrigger(db);
}

// One table of the merge order: its guards, the import, its coverage check.
void importTable(SQLite::Database& db, std::string_view table, const merge::Columns& columns) {
    const SuspendedTriggers* suspended = nullptr;
    if (table == "sync_tasks") {
        merge::assertLiveSyncTaskIdentitySafeForImport(db, columns);
    } else if (table == "resolved_sync_tasks") {
        merge::assertResolvedSyncTaskHistorySafeForImport(db, columns);
        suspended = &kResolvedTriggers;
    } else if (table == "synced_sync_tasks") {
        merge::assertSyncedTaskHistorySafeForImport(db, columns);
        suspended = &kSyncedTriggers;
    }
    // Dropped only after the guards passed. A guard that throws leaves the triggers untouched, so
    // the try block need not cover it.
    if (suspended) {
        for (auto name : suspended->names) dropLiveTrigger(db, name);
    }
    try {
        if (table == "sync_tasks") {
            importLiveSyncTasks(db, columns);
            merge::assertLiveSyncTaskImportCoverage(db, columns);
        } else {
            insertOrIgnore(db, table, columns);
            if (table == "resolved_sync_tasks") merge::assertResolvedSyncTaskHistoryImportCoverage(db, columns);
            if (table == "synced_sync_tasks") merge::assertSyncedTaskHistoryImportCoverage(db, columns);
        }
    } catch (...) {
        if (suspended) suspended->reinstall(db);
        throw;
    }
    if (suspended) suspended->reinstall(db);
}

// A fresh folder under the system temporary folder for the private copy of the backup.
fs::path makeMergeFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvanstel_backup_merge_XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern must be a writable buffer and holds the
    // real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot create the merge folder", fs::path(pattern),
                                   std::error_code(errno, std::generic_category()));
    }
    return pattern;
}

}  // namespace

// Returns the row counts per merged table; on an exception the transaction is rolled back and the
// temporary folder is removed as far as possible.
BackupMergeReport SqliteLocalStore::mergeBackupMissingRecords(const fs::path& backupPath) {
    verifyBackupIntegrity(backupPath, std::nullopt, false);
    _assertBackupSchemaCompatibleWithCurrent(backupPath, readBackupManifest(backupPath));
    _assertBackupHasOneStoreProfile(backupPath);
    checkpoint();
    std::error_code ec;
    if (!fs::exists(backupPath, ec)) throw StateError("Backup file not found at " + backupPath.string());

    SQLite::Database& db = connection();
    const fs::path folder = makeMergeFolder();
    // Tells the outer handler whether there is anything to detach, as the copy or the ATTACH
    // itself may be what failed.
    bool attached = false;
    BackupMergeReport report{.backupPath = backupPath.string()};
    try {
        const fs::path copy = folder / "source.db";
        fs::copy_file(backupPath, copy);
        {
            // Triggers and views are dropped in the copy, so the user's backup file is not
            // changed. The inner scope closes this handle before the same file is attached.
            SQLite::Database source(copy.string(), SQLite::OPEN_READWRITE);
            _dropForeignTriggersAndViews(source);
        }
        {
            SQLite::Statement attach(db, "ATTACH DATABASE ? AS restore_src");
            attach.bind(1, copy.string());
            attach.exec();
        }
        attached = true;
        // Takes the write lock at once, so no other connection can change the live rows between a
        // guard and the insert that relies on it.
        db.exec("BEGIN IMMEDIATE;");
        try {
            for (std::string_view table : kBackupRestoreTables) {
                const std::string name(table);
                if (table == "sync_lease_attempt_reservations") {
                    // The backup need not have this table, because reservations can also be
                    // rebuilt from its acknowledged history; only the live table is required.
                    if (!merge::liveHasTable(db, table)) continue;
                    const std::int64_t before = liveCount(db, table);
                    importReservations(db);
                    const std::int64_t after = liveCount(db, table);
                    report.beforeCounts.emplace_back(name, before);
                    report.afterCounts.emplace_back(name, after);
                    report.insertedCounts.emplace_back(name, after - before);
                    continue;
                }
                // Tables skipped here or for lack of common columns get no entry in the report,
                // not even a zero.
                if (!merge::liveHasTable(db, table) || !merge::sourceHasTable(db, table)) continue;
                const merge::Columns columns = merge::commonColumns(db, table);
                if (columns.empty()) continue;
                const std::int64_t before = liveCount(db, table);
                importTable(db, table, columns);
                const std::int64_t after = liveCount(db, table);
                report.beforeCounts.emplace_back(name, before);
                report.afterCounts.emplace_back(name, after);
                // Derived from the two counts: 40 rows before and 43 after are reported as 3
                // inserted.
                report.insertedCounts.emplace_back(name, after - before);
            }
            db.exec("COMMIT;");
        } catch (...) {
            database_files::rollBackQuietly(db);
            throw;
        }
    } catch (...) {
        if (attached) {
            try {
                // Runs after the rollback, since SQLite refuses to detach a database that a
                // transaction still uses. A failure here is swallowed so that the original
                // exception reaches the caller.
                db.exec("DETACH DATABASE restore_src;");
            } catch (...) {
            }
        }
        fs::remove_all(folder, ec);
        throw;
    }
    db.exec("DETACH DATABASE restore_src;");
    fs::remove_all(folder, ec);
    report.mergedAt = _clock->nowUtc();
    return report;
}

}  // namespace pos
