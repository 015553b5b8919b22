#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

// The guards of the backup merge: the backup is attached as "restore_src" to the live connection, and before
// its sync queue and durable history are imported these prove that every row fits the live history exactly
// (no task queued again, rebound to other content or acknowledged twice); the coverage checks after each
// import prove that every row landed as it was. Each check is one set-based query; a failing one throws
// StateError naming at most ten rows. They only read.
namespace pos::backup_merge {

inline constexpr std::string_view kSourceSchema = "restore_src";

using Columns = std::vector<std::string>;

bool sourceHasTable(SQLite::Database& db, std::string_view table);
bool liveHasTable(SQLite::Database& db, std::string_view table);
// The live table's columns that the backup's table also has, in the live table's order.
Columns commonColumns(SQLite::Database& db, std::string_view table);

// Before the live queue import (L1 to L4), the resolved history import (H1 to H9) and the acknowledged history
// import (A1 to A8, then W1 and W2).
void assertLiveSyncTaskIdentitySafeForImport(SQLite::Database& db, const Columns& common);
void assertResolvedSyncTaskHistorySafeForImport(SQLite::Database& db, const Columns& common);
void assertSyncedTaskHistorySafeForImport(SQLite::Database& db, const Columns& common);
void assertArchivedLeaseAttemptsSafeForHistoryImport(SQLite::Database& db);

// After each import (C1 to C3).
void assertLiveSyncTaskImportCoverage(SQLite::Database& db, const Columns& common);
void assertResolvedSyncTaskHistoryImportCoverage(SQLite::Database& db, const Columns& common);
void assertSyncedTaskHistoryImportCoverage(SQLite::Database& db, const Columns& common);

// The reservation import: R1 and R2 before copying the backup's reservations, R3 after; R4 to R6 before
// rebuilding reservations from the backup's acknowledgements, R7 after.
void assertBackupReservationsSafeForImport(SQLite::Database& db);
void assertBackupReservationsImported(SQLite::Database& db);
void assertArchivedReservationEvidenceSafeForImport(SQLite::Database& db);
void assertArchivedReservationsRebuilt(SQLite::Database& db);

// "b.<c> IS l.<c>" for each column, joined by " AND ": two rows equal in every common column.
std::string rowsEqual(std::string_view backupRow, std::string_view liveRow, const Columns& common);

}  // namespace pos::backup_merge
