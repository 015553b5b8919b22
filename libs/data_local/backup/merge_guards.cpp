/*
 * Decides through SQL whether rows of the attached backup may join the live store, and afterwards
 * whether they arrived. The checks before an import look for malformed rows, identities used twice
 * inside the backup and identities that belong to a different live row; the checks after it look
 * for backup rows without an equal live row. Most build a SELECT yielding one printable item per
 * offending row and hand it to requireNoOffendingRows with the message around it. They read
 * restore_src beside main, so the backup must be attached, and check and insert must share one
 * transaction for the answer to remain true.
 */
#include "data_local/backup/merge_guards.h"

#include <algorithm>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "data_local/schema/guard_sql.h"
#include "data_local/schema/outbox_row_audits.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos::backup_merge {

namespace {

using schema::guard_sql::duplicateValuesQuery;
using schema::guard_sql::requireNoOffendingRows;
using schema::guard_sql::shown;
using schema::guard_sql::utcShape;
using schema::guard_sql::wellFormedLeaseAttemptId;

// Holds the trailing dot, so a table name can be appended directly; kSourceSchema is what the
// schema helpers take as their argument.
const std::string kSource = "restore_src.";

// Backup table and its column set, read once per guard.
struct SourceTable {
    std::string name;
    // Decides which optional parts of a check go into the SQL, because naming a column that the
    // backup lacks would make the statement fail to prepare.
    std::set<std::string> columns;
    bool has(std::string_view column) const { return columns.count(std::string(column)) > 0; }
    // The name is not quoted, which suits the fixed table names passed in this code but not
    // arbitrary text.
    std::string qualified() const { return kSource + name; }
};

// Reads the columns from restore_src and not from main, so has() answers for this particular
// backup, whose tables may have fewer columns than the live ones.
SourceTable source(SQLite::Database& db, std::string_view table) {
    return {std::string(table), schema::columnsOnSchema(db, kSourceSchema, table)};
}

// A row `row` of a backup table (`rowTable`) and a row `other` of another table share a sync identity: the other's
// task id column equals the row's, or a non-null idempotency key or sequence number where the backup table(s)
// hold that column.
std::string sameIdentity(const SourceTable& rowTable, std::string_view row, std::string_view rowId,
                         std::string_view other, std::string_view otherId, const SourceTable* otherTable = nullptr) {
    // Without otherTable the other row comes from a live table, which is taken to have both
    // columns; with it, both backup tables must hold the column.
    const auto both = [&](std::string_view column) {
        return rowTable.has(column) && (otherTable == nullptr || otherTable->has(column));
    };
    // The outer parentheses let callers combine the result with further OR terms. For a backup
    // with only idempotency_key, rows b and l give (l.id = b.id OR (b.idempotency_key IS NOT NULL
    // AND l.idempotency_key = b.idempotency_key)).
    std::string sql = "(" + std::string(other) + "." + std::string(otherId) + " = " + std::string(row) + "." +
                      std::string(rowId);
    for (std::string_view column : {"idempotency_key", "sequence_number"}) {
        if (!both(column)) continue;
        const std::string c(column);
        // Two tasks that both lack a key or a number do not share an identity through it, hence
        // the null test.
        sql += " OR (" + std::string(row) + "." + c + " IS NOT NULL AND " + std::string(other) + "." + c + " = " +
               std::string(row) + "." + c + ")";
    }
    return sql + ")";
}

// Items joined: a || ':' || b, every part shown as text ("null" when missing).
std::string item(std::initializer_list<std::string_view> parts) {
    std::string sql;
    // Parts alternate, starting with an SQL expression and then a literal separator. {"b.id",
    // "!=", "l.id"} becomes the shown b.id, the text '!=' and the shown l.id, so tasks 7 and 9
    // print as 7!=9. Two separators in a row would turn the second into SQL, which is why callers
    // join two items with their own || '<->' || piece.
    bool expression = true;
    for (std::string_view part : parts) {
        if (!sql.empty()) sql += " || ";
        sql += expression ? shown(part) : schema::guard_sql::textLiteral(part);
        expression = !expression;
    }
    return sql;
}

// Collects all the missing names before throwing, so one message shows the whole gap. They are
// sorted to keep the text independent of the order in the list: state and operation missing gives
// "operation, state".
void requireColumns(const SourceTable& table, std::initializer_list<std::string_view> required,
                    const std::string& opening, const std::string& closing) {
    std::vector<std::string> missing;
    for (std::string_view column : required) {
        if (!table.has(column)) missing.emplace_back(column);
    }
    if (missing.empty()) return;
    std::sort(missing.begin(), missing.end());
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw StateError(opening + names + closing);
}

void requireNoDuplicates(SQLite::Database& db, const SourceTable& table, std::string_view column,
                         std::string_view opening, std::string_view closing) {
    requireNoOffendingRows(db, duplicateValuesQuery(table.qualified(), column), opening, closing);
}

// The four ownership checks of a history table: its own id, the task id, and the non-null idempotency key and
// sequence number where the table has them. `kind` and `owner` name the history in the messages.
void requireUniqueHistoryOwnership(SQLite::Database& db, const SourceTable& table, std::string_view idColumn,
                                   const std::string& kind, const std::string& identities, const std::string& owner) {
    // The id column and task_id are used without a has() test, so callers must have run
    // requireColumns on both first. The two later checks depend on columns that a backup may lack.
    const std::string opening = "Backup merge blocked by duplicate " + kind + " ";
    requireNoDuplicates(db, table, idColumn, opening + identities + " identities: ",
                        ". Quarantine duplicate history rows before retrying.");
    requireNoDuplicates(db, table, "task_id", opening + "task ownership: ",
                        ". One task may have only one durable " + owner + ".");
    if (table.has("idempotency_key")) {
        requireNoDuplicates(db, table, "idempotency_key", opening + "idempotency ownership: ",
                            ". One non-null idempotency key may have only one durable " + owner + " owner.");
    }
    if (table.has("sequence_number")) {
        requireNoDuplicates(db, table, "sequence_number", opening + "sequence ownership: ",
                            ". One non-null sequence number may have only one durable " + owner + " owner.");
    }
}

// Rows of the backup table without an equal live row.
std::string uncoveredRows(const SourceTable& table, const Columns& common, std::string_view shownItem,
                          std::string_view orderBy) {
    // The backup row is always b here, so shownItem and orderBy must refer to b. Only the common
    // columns are compared; a live column unknown to the backup does not make a row uncovered.
    // With no common columns the match would be true for any live row, so callers must pass a
    // non-empty list.
    return "SELECT " + std::string(shownItem) + " FROM " + table.qualified() + " AS b WHERE NOT EXISTS (SELECT 1 FROM main." +
           table.name + " AS l WHERE " + rowsEqual("b", "l", common) + ") ORDER BY " + std::string(orderBy);
}

}  // namespace

// Looks in the backup's own sqlite_master, so a live table of the same name does not count, and
// neither does a view.
bool sourceHasTable(SQLite::Database& db, std::string_view table) {
    SQLite::Statement query(db, "SELECT 1 FROM restore_src.sqlite_master WHERE type = 'table' AND name = ? LIMIT 1");
    query.bind(1, std::string(table));
    return query.executeStep();
}

bool liveHasTable(SQLite::Database& db, std::string_view table) {
    return SqliteLocalStore::_tableExistsOnDatabase(db, table);
}

// Keeps the live table's column order and drops names found on one side only. Live id, state, note
// against backup state, id, extra gives id, state: extra is not carried over and note is left to
// its default. The guards must use the same list as the insert, or they would judge other columns
// than those copied.
Columns commonColumns(SQLite::Database& db, std::string_view table) {
    const std::set<std::string> backup = schema::columnsOnSchema(db, kSourceSchema, table);
    Columns common;
    SQLite::Statement info(db, "PRAGMA main.table_info(" + _quoteIdentifier(table) + ")");
    while (info.executeStep()) {
        std::string name = info.getColumn("name").getString();
        if (backup.count(name)) common.push_back(std::move(name));
    }
    return common;
}

// Uses IS instead of =, so two nulls count as equal and the result is 1 or 0, not NULL. That
// matters to callers who write NOT in front: with =, a row whose state is NULL on one side only
// would give NOT NULL, which is NULL, and the conflict would drop out of the WHERE clause.
std::string rowsEqual(std::string_view backupRow, std::string_view liveRow, const Columns& common) {
    std::string sql;
    for (const auto& column : common) {
        if (!sql.empty()) sql += " AND ";
        const std::string quoted = _quoteIdentifier(column);
        sql += std::string(backupRow) + "." + quoted + " IS " + std::string(liveRow) + "." + quoted;
    }
    // An empty list yields 1, meaning equal, so a conflict query built from it finds nothing.
    return sql.empty() ? "1" : "(" + sql + ")";
}

// Works from the inside out: the backup queue's own rows, identities used twice within it,
// conflicts with the live queue, and finally overlap with live history. The later joins can thus
// assume that a key or number has one owner in the backup.
void assertLiveSyncTaskIdentitySafeForImport(SQLite::Database& db, const Columns& common) {
    if (!sourceHasTable(db, "sync_tasks")) return;
    const SourceTable b = source(db, "sync_tasks");
    // Without an id column the identity join below cannot be written, so the check ends without a
    // verdict.
    if (!b.has("id")) return;
    schema::validateLiveSyncTaskRowsOnSchema(db, b.columns, "Backup live sync queue", kSourceSchema);
    if (b.has("idempotency_key")) {
        requireNoDuplicates(db, b, "idempotency_key", "Backup merge blocked by duplicate live sync idempotency ownership: ",
                            ". One non-null idempotency key may have only one live task owner.");
    }
    if (b.has("sequence_number")) {
        requireNoDuplicates(db, b, "sequence_number", "Backup merge blocked by duplicate live sync sequence ownership: ",
                            ". One non-null sequence number may have only one live task owner.");
    }
    // Finds pairs that share an id, key or sequence number yet differ in some common column.
    // Backup task 7 and live task 9 with the same idempotency key are refused as 7!=9. A pair
    // equal in all common columns passes, and the import then leaves that backup row out, so
    // merging the same backup twice is not a conflict.
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.id", "!=", "l.id"}) + " FROM " + b.qualified() +
                               " AS b JOIN main.sync_tasks AS l ON " + sameIdentity(b, "b", "id", "l", "id") +
                               " WHERE NOT " + rowsEqual("b", "l", common) + " ORDER BY b.id",
                           "Backup merge blocked by conflicting live sync task, idempotency, or sequence ownership: ",
                           ". Quarantine the conflicting backup or target task before retrying.");
    if (b.has("sequence_number")) {
        // Builds one branch of the UNION ALL for a live history table. Sequence number 12 of
        // backup task 4, already acknowledged for task 3, prints as 12:4<->acknowledged:3. The
        // separator and the kind are joined into one string because item() expects a single
        // literal between two expressions.
        const auto history = [&](const char* table, const char* kind) {
            return "SELECT b.sequence_number AS k, " +
                   item({"b.sequence_number", ":", "b.id", std::string("<->") + kind + ":", "h.task_id"}) +
                   " AS shown_item FROM " + b.qualified() + " AS b JOIN main." + table +
                   " AS h ON h.sequence_number = b.sequence_number WHERE b.sequence_number IS NOT NULL";
        };
        // The inner query carries k beside the printed text so that rows sort by the sequence
        // number itself: as numbers 9 comes before 10, as text it would come after.
        requireNoOffendingRows(db,
                               "SELECT shown_item FROM (" + history("synced_sync_tasks", "acknowledged") +
                                   " UNION ALL " + history("resolved_sync_tasks", "resolved") + ") ORDER BY k",
                               "Backup merge blocked because live sync sequence ownership overlaps target terminal "
                               "history: ",
                               ". Quarantine the conflicting backup or target history before retrying.");
    }
}

// Checks the backup's resolved history by itself first, then against its acknowledged history,
// then against live acknowledged, resolved and queued rows. It must run before the insert, since
// INSERT OR IGNORE would pass over a conflicting row without a word.
void assertResolvedSyncTaskHistorySafeForImport(SQLite::Database& db, const Columns& common) {
    if (!sourceHasTable(db, "resolved_sync_tasks")) return;
    const SourceTable r = source(db, "resolved_sync_tasks");
    // Comes before the other checks because their SQL names several of these columns outright, and
    // a missing one would surface as a bare SQL error instead of this message.
    requireColumns(r,
                   {"resolution_id", "task_id", "entity_type", "entity_id", "operation", "payload_json", "retry_count",
                    "state", "created_at", "resolved_at", "resolution_reason"},
                   "Backup resolved sync history is missing required columns: ",
                   ". Restore a verified backup or quarantine the damaged history table.");
    const SQLite::Column versionColumn = db.execAndGet("PRAGMA restore_src.user_version;");
    // The backup's schema version decides how a missing remote_operation_id is read.
    const std::int64_t version = versionColumn.isNull() ? 0 : versionColumn.getInt64();
    const bool hasRemoteOperation = r.has("remote_operation_id");
    // From version 45 on the column is required. A version 44 backup without it goes on, with the
    // last argument of the row validation set to true; a version 44 backup that does have it is
    // validated with false, like a newer one.
    if (version >= 45 && !hasRemoteOperation) {
        throw StateError("Backup resolved sync history from schema " + std::to_string(version) +
                         " is missing required column remote_operation_id. Quarantine the damaged backup before "
                         "retrying.");
    }
    schema::validateResolvedSyncTaskRowsOnSchema(db, r.columns, "Backup resolved sync history", kSourceSchema,
                                                 version <= 44 && !hasRemoteOperation);
    requireUniqueHistoryOwnership(db, r, "resolution_id", "resolved sync", "resolution", "resolution");
    // The column may be absent in an older backup, so this check and the extra term in the
    // conflict join further down are added only when it exists.
    if (hasRemoteOperation) {
        requireNoDuplicates(db, r, "remote_operation_id",
                            "Backup merge blocked by duplicate remote rejection operation identity ownership: ",
                            ". One backend operation identity may authorize only one durable resolution.");
    }
    // Left half of the printed item in the queries below, such as 5:12 for resolution 5 of task
    // 12. It relies on each of them calling the backup row b.
    const std::string resolution = item({"b.resolution_id", ":", "b.task_id"});
    // One sync identity may end as acknowledged or as resolved, not both. Both tables come from
    // the backup here, so s is passed along and a key or number is compared only if the two tables
    // have it.
    if (sourceHasTable(db, "synced_sync_tasks")) {
        const SourceTable s = source(db, "synced_sync_tasks");
        requireNoOffendingRows(db,
                               "SELECT " + resolution + " || '<->' || " + item({"a.sync_receipt_id", ":", "a.task_id"}) +
                                   " FROM " + r.qualified() + " AS b JOIN " + s.qualified() + " AS a ON " +
                                   sameIdentity(r, "b", "task_id", "a", "task_id", &s) + " ORDER BY b.task_id",
                               "Backup merge blocked because the backup contains both acknowledged and resolved "
                               "terminal history for the same sync identity: ",
                               ". Quarantine the conflicting terminal evidence before retrying.");
    }
    // The same rule against the live store, which may have acknowledged a task that the backup
    // recorded as resolved. No second table is passed, as the live one is taken to have the
    // optional columns.
    requireNoOffendingRows(db,
                           "SELECT " + resolution + " || '<->' || " + item({"a.sync_receipt_id", ":", "a.task_id"}) +
                               " FROM " + r.qualified() + " AS b JOIN main.synced_sync_tasks AS a ON " +
                               sameIdentity(r, "b", "task_id", "a", "task_id") + " ORDER BY b.task_id",
                           "Backup merge blocked because resolved history conflicts with acknowledged target history: ",
                           ". Quarantine the conflicting backup or target terminal evidence before retrying.");
    // Opens a parenthesis that is closed only after the optional remote operation term. Without
    // the grouping, the WHERE NOT test would still apply, but the ON condition could no longer be
    // extended as one unit.
    std::string shared = "(l.resolution_id = b.resolution_id OR " + sameIdentity(r, "b", "task_id", "l", "task_id");
    if (hasRemoteOperation) {
        shared += " OR (b.remote_operation_id IS NOT NULL AND l.remote_operation_id = b.remote_operation_id)";
    }
    shared += ")";
    // Sharing any one of the identities is enough to pair two rows, and a difference in any common
    // column then makes them a conflict. Rows that are equal throughout are the normal result of
    // an earlier merge and pass.
    requireNoOffendingRows(db,
                           "SELECT " + resolution + " || '!=' || " + item({"l.resolution_id", ":", "l.task_id"}) +
                               " FROM " + r.qualified() + " AS b JOIN main.resolved_sync_tasks AS l ON " + shared +
                               " WHERE NOT " + rowsEqual("b", "l", common) + " ORDER BY b.resolution_id",
                           "Backup merge blocked by conflicting resolved sync task, idempotency, sequence ownership, "
                           "or evidence: ",
                           ". Remote operation ownership is included in this check. Quarantine the conflicting backup "
                           "or target history before retrying.");
    // No equality test here: a finished task may not also be waiting in the live queue, whatever
    // its columns say. Rows that this transaction has already added to main.sync_tasks count as
    // live too. The item ends in the state of the live task, to show what has to be completed
    // first.
    requireNoOffendingRows(db,
                           "SELECT " + resolution + " || '@' || " + shown("l.state") + " FROM " + r.qualified() +
                               " AS b JOIN main.sync_tasks AS l ON " + sameIdentity(r, "b", "task_id", "l", "id") +
                               " ORDER BY b.resolution_id",
                           "Backup merge blocked because resolved sync history overlaps a current live task: ",
                           ". Complete or quarantine the live task before retrying.");
}

// Mirror of the resolved check for acknowledged rows, with the receipt id in place of the
// resolution id and one more step at the end for lease windows. The two functions look at the
// overlap from both sides, so it is found whichever history table is merged.
void assertSyncedTaskHistorySafeForImport(SQLite::Database& db, const Columns& common) {
    if (!sourceHasTable(db, "synced_sync_tasks")) return;
    const SourceTable s = source(db, "synced_sync_tasks");
    // Lease columns are not demanded here; assertArchivedLeaseAttemptsSafeForHistoryImport asks
    // for them only if some row carries an attempt id.
    requireColumns(s,
                   {"sync_receipt_id", "task_id", "entity_type", "entity_id", "operation", "payload_json",
                    "retry_count", "created_at", "synced_at"},
                   "Backup synced acknowledgement history is missing required columns: ",
                   ". Restore a verified backup or quarantine the damaged history table.");
    schema::validateSyncedSyncTaskRowsOnSchema(db, s.columns, "Backup synced acknowledgement history", kSourceSchema);
    requireUniqueHistoryOwnership(db, s, "sync_receipt_id", "synced acknowledgement", "receipt", "acknowledgement");
    const std::string receipt = item({"b.sync_receipt_id", ":", "b.task_id"});
    // The partner table has the alias r in this query, and its SourceTable is passed so that
    // optional columns are compared only where both backup tables hold them.
    if (sourceHasTable(db, "resolved_sync_tasks")) {
        const SourceTable r = source(db, "resolved_sync_tasks");
        requireNoOffendingRows(db,
                               "SELECT " + receipt + " || '<->' || " + item({"r.resolution_id", ":", "r.task_id"}) +
                                   " FROM " + s.qualified() + " AS b JOIN " + r.qualified() + " AS r ON " +
                                   sameIdentity(s, "b", "task_id", "r", "task_id", &r) + " ORDER BY b.task_id",
                               "Backup merge blocked because the backup contains both acknowledged and resolved "
                               "terminal history for the same sync identity: ",
                               ". Quarantine the conflicting terminal evidence before retrying.");
    }
    // Looks at live resolutions, so a task that was resolved after the backup was taken cannot
    // also come back as acknowledged.
    requireNoOffendingRows(db,
                           "SELECT " + receipt + " || '<->' || " + item({"r.resolution_id", ":", "r.task_id"}) +
                               " FROM " + s.qualified() + " AS b JOIN main.resolved_sync_tasks AS r ON " +
                               sameIdentity(s, "b", "task_id", "r", "task_id") + " ORDER BY b.task_id",
                           "Backup merge blocked because acknowledged history conflicts with resolved target history: ",
                           ". Quarantine the conflicting backup or target terminal evidence before retrying.");
    // A receipt id that matches is enough to pair rows, even when the task ids differ. Receipt 3
    // for task 8 in the backup and for task 9 in the live store is therefore refused as 3:8!=3:9.
    requireNoOffendingRows(db,
                           "SELECT " + receipt + " || '!=' || " + item({"l.sync_receipt_id", ":", "l.task_id"}) +
                               " FROM " + s.qualified() + " AS b JOIN main.synced_sync_tasks AS l ON (l.sync_receipt_id = "
                               "b.sync_receipt_id OR " + sameIdentity(s, "b", "task_id", "l", "task_id") +
                               ") WHERE NOT " + rowsEqual("b", "l", common) + " ORDER BY b.sync_receipt_id",
                           "Backup merge blocked by conflicting synced acknowledgement task, idempotency, sequence "
                           "ownership, or evidence: ",
                           ". Quarantine the conflicting backup or target history before retrying.");
    // Uses the full identity, so a live task with another id but the same idempotency key or
    // sequence number also blocks the merge.
    requireNoOffendingRows(db,
                           "SELECT " + receipt + " || '@' || " + shown("l.state") + " FROM " + s.qualified() +
                               " AS b JOIN main.sync_tasks AS l ON " + sameIdentity(s, "b", "task_id", "l", "id") +
                               " ORDER BY b.task_id",
                           "Backup merge blocked because synced acknowledgement history overlaps a current live task: ",
                           ". Complete or quarantine the live task before retrying.");
    assertArchivedLeaseAttemptsSafeForHistoryImport(db);
}

// Applies only to acknowledged rows with a lease attempt id. It checks that the times of each
// attempt fit together and that its task is not still in the live queue.
void assertArchivedLeaseAttemptsSafeForHistoryImport(SQLite::Database& db) {
    if (!sourceHasTable(db, "synced_sync_tasks")) return;
    const SourceTable s = source(db, "synced_sync_tasks");
    if (!s.has("lease_attempt_id")) return;
    // A history that never used lease attempts passes here, so such a backup is not rejected for
    // lacking the many columns required below.
    if (!db.execAndGet("SELECT EXISTS (SELECT 1 FROM " + s.qualified() + " WHERE lease_attempt_id IS NOT NULL)").getInt()) {
        return;
    }
    for (std::string_view column :
         {"task_id", "entity_type", "entity_id", "operation", "payload_json", "tenant_id", "store_id", "branch_id",
          "device_id", "idempotency_key", "sequence_number", "retry_count", "created_at", "synced_at",
          "lease_claimed_at", "lease_expires_at", "lease_attempt_id", "review_adopted_at", "review_adopted_by_user_id",
          "review_adopted_by_role"}) {
        // Stops at the first gap and does not name it, unlike requireColumns, which lists them
        // all.
        if (!s.has(column)) {
            throw StateError("Backup archived lease-attempt history is missing fields required for safe history import.");
        }
    }
    // Milliseconds between two valid timestamps, rounded so that exactly 30 minutes is not read as more.
    const auto millisBetween = [](const char* from, const char* to) {
        // Positive when the second time is later. julianday counts in days and a day has 86400000
        // ms, so 10:00 to 10:30 gives 1800000 after rounding.
        return std::string("CAST(ROUND((julianday(") + to + ") - julianday(" + from + ")) * 86400000.0) AS INTEGER)";
    };
    // Requires created_at <= lease_claimed_at <= synced_at < lease_expires_at and a window of at
    // most 1800000 ms, that is 30 minutes. For a lease from 10:00 to 10:30, a sync at 10:29:59
    // passes and one at exactly 10:30 is refused. The shape tests are needed beside the
    // differences, because julianday returns NULL for text it cannot read and a comparison with
    // NULL would not flag the row. A null retry_count counts as 0.
    const std::string malformed =
        "NOT " + utcShape("b.created_at") + " OR NOT " + utcShape("b.synced_at") + " OR NOT " +
        utcShape("b.lease_claimed_at") + " OR NOT " + utcShape("b.lease_expires_at") + " OR " +
        millisBetween("b.created_at", "b.lease_claimed_at") + " < 0 OR " +
        millisBetween("b.lease_claimed_at", "b.synced_at") + " < 0 OR " +
        millisBetween("b.synced_at", "b.lease_expires_at") + " <= 0 OR " +
        millisBetween("b.lease_claimed_at", "b.lease_expires_at") + " > 1800000 OR COALESCE(b.retry_count, 0) < 0";
    // The parentheses around malformed keep its OR terms under the attempt id test; without them,
    // rows that have no lease attempt would be judged as well.
    requireNoOffendingRows(db,
                           "SELECT " +
                               item({"b.task_id", ":", "b.lease_attempt_id", "@", "b.lease_claimed_at", "..",
                                     "b.lease_expires_at"}) +
                               " FROM " + s.qualified() + " AS b WHERE b.lease_attempt_id IS NOT NULL AND (" +
                               malformed + ") ORDER BY b.task_id",
                           "Backup merge blocked by malformed archived lease-attempt window evidence: ",
                           ". Quarantine the affected acknowledgement rows before retrying.");
    // Joins on the task id alone, which is narrower than the identity check in
    // assertSyncedTaskHistorySafeForImport, but it keeps the rule when this function is called by
    // itself.
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.task_id", ":", "b.lease_attempt_id", "@", "l.state"}) + " FROM " +
                               s.qualified() +
                               " AS b JOIN main.sync_tasks AS l ON l.id = b.task_id WHERE b.lease_attempt_id IS NOT "
                               "NULL ORDER BY b.task_id",
                           "Backup merge blocked because archived lease-attempt history overlaps a current live task: ",
                           ". Complete or quarantine the current live task before retrying.");
}

// Must run after the insert and with the same column list. It compares what is stored now, so it
// would also notice a value changed on its way in, for example by a trigger or by column affinity.
void assertLiveSyncTaskImportCoverage(SQLite::Database& db, const Columns& common) {
    requireNoOffendingRows(db, uncoveredRows(source(db, "sync_tasks"), common, shown("b.id"), "b.id"),
                           "Backup merge could not restore all live sync tasks exactly: ",
                           ". Restore the target backup and quarantine the affected live tasks.");
}

// Turns a silent skip into an error: INSERT OR IGNORE leaves out a row that breaks a constraint,
// and such a row has no equal live row. A backup row skipped because its equal was already present
// passes.
void assertResolvedSyncTaskHistoryImportCoverage(SQLite::Database& db, const Columns& common) {
    requireNoOffendingRows(db,
                           uncoveredRows(source(db, "resolved_sync_tasks"), common,
                                         item({"b.resolution_id", ":", "b.task_id"}), "b.resolution_id"),
                           "Backup merge could not restore all resolved sync history exactly: ",
                           ". Restore the target backup and quarantine the affected resolution rows.");
}

// Same proof for acknowledged rows. Because the exception comes before the commit, the caller's
// rollback also removes the rows that did arrive.
void assertSyncedTaskHistoryImportCoverage(SQLite::Database& db, const Columns& common) {
    requireNoOffendingRows(db,
                           uncoveredRows(source(db, "synced_sync_tasks"), common,
                                         item({"b.sync_receipt_id", ":", "b.task_id"}), "b.sync_receipt_id"),
                           "Backup merge could not restore all synced acknowledgement history exactly: ",
                           ". Restore the target backup and quarantine the affected history rows.");
}

// Only the live side is compared here, so this has to run before the reservations are inserted;
// afterwards each imported row would simply meet itself.
void assertBackupReservationsSafeForImport(SQLite::Database& db) {
    const std::string table = kSource + "sync_lease_attempt_reservations";
    // Refuses rows with no task, a claim time of the wrong shape or an ill-formed attempt id,
    // since these three values are all that a reservation consists of.
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.lease_attempt_id", ":", "b.task_id", "@", "b.lease_claimed_at"}) +
                               " FROM " + table + " AS b WHERE b.task_id IS NULL OR NOT " +
                               utcShape("b.lease_claimed_at") + " OR NOT " + wellFormedLeaseAttemptId("b.lease_attempt_id") +
                               " ORDER BY b.lease_attempt_id",
                           "Backup merge blocked by malformed lease-attempt reservation evidence: ",
                           ". Restore a verified backup or quarantine the affected reservation rows.");
    // An attempt id belongs to one task and one claim time. If attempt A is held by task 4 in the
    // backup and by task 5 in the live store, the merge stops. IS NOT makes a null on one side
    // count as a difference, where <> would give NULL and hide it.
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.lease_attempt_id", ":", "b.task_id", "@", "b.lease_claimed_at", "!=",
                                             "l.task_id", "@", "l.lease_claimed_at"}) +
                               " FROM " + table +
                               " AS b JOIN main.sync_lease_attempt_reservations AS l ON l.lease_attempt_id = "
                               "b.lease_attempt_id WHERE l.task_id IS NOT b.task_id OR l.lease_claimed_at IS NOT "
                               "b.lease_claimed_at ORDER BY b.lease_attempt_id",
                           "Backup merge blocked by conflicting lease-attempt reservation ownership: ",
                           ". Quarantine the conflicting backup or target evidence before retrying.");
}

// Compares with =, so a null on either side counts as not restored. That does not hit valid rows,
// because the guard before the insert has already refused a null task id.
void assertBackupReservationsImported(SQLite::Database& db) {
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.lease_attempt_id", ":", "b.task_id", "@", "b.lease_claimed_at"}) +
                               " FROM " + kSource +
                               "sync_lease_attempt_reservations AS b WHERE NOT EXISTS (SELECT 1 FROM "
                               "main.sync_lease_attempt_reservations AS l WHERE l.lease_attempt_id = b.lease_attempt_id "
                               "AND l.task_id = b.task_id AND l.lease_claimed_at = b.lease_claimed_at) ORDER BY "
                               "b.lease_attempt_id",
                           "Backup merge could not restore all lease-attempt reservations: ",
                           ". Restore the target backup and quarantine the affected reservation rows.");
}

// Prepares the rebuilding of reservations from acknowledged history, and looks only at the attempt
// id, task id and claim time. The rest of the lease window is left to
// assertArchivedLeaseAttemptsSafeForHistoryImport.
void assertArchivedReservationEvidenceSafeForImport(SQLite::Database& db) {
    const std::string table = kSource + "synced_sync_tasks";
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.task_id", ":", "b.lease_attempt_id", "@", "b.lease_claimed_at"}) +
                               " FROM " + table + " AS b WHERE b.lease_attempt_id IS NOT NULL AND (NOT " +
                               utcShape("b.lease_claimed_at") + " OR NOT " +
                               wellFormedLeaseAttemptId("b.lease_attempt_id") + ") ORDER BY b.task_id",
                           "Backup merge blocked by malformed archived lease-attempt evidence: ",
                           ". Quarantine the affected acknowledgement rows before retrying.");
    // Two acknowledged tasks with one attempt id would compete for the same reservation, so this
    // is settled before the insert gets to choose between them.
    requireNoOffendingRows(db, duplicateValuesQuery(table, "lease_attempt_id"),
                           "Backup merge blocked by duplicate archived lease-attempt identities: ",
                           ". Quarantine duplicate acknowledgement rows before retrying.");
    // The live rows seen here include reservations just imported from the backup's own table. If
    // that table gives attempt A to task 4 and the history gives it to task 6, the contradiction
    // shows up at this point.
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.lease_attempt_id", ":", "b.task_id", "@", "b.lease_claimed_at", "!=",
                                             "l.task_id", "@", "l.lease_claimed_at"}) +
                               " FROM " + table +
                               " AS b JOIN main.sync_lease_attempt_reservations AS l ON l.lease_attempt_id = "
                               "b.lease_attempt_id WHERE l.task_id IS NOT b.task_id OR l.lease_claimed_at IS NOT "
                               "b.lease_claimed_at ORDER BY b.lease_attempt_id",
                           "Backup merge blocked by archived lease-attempt reservation conflict: ",
                           ". Quarantine the conflicting backup or target evidence before retrying.");
}

// Rows without an attempt id are left out, as they have no reservation to rebuild. For the others
// an equal live reservation must exist, whether it was inserted just now, came from the backup's
// reservation table or was there before the merge.
void assertArchivedReservationsRebuilt(SQLite::Database& db) {
    requireNoOffendingRows(db,
                           "SELECT " + item({"b.task_id", ":", "b.lease_attempt_id"}) + " FROM " + kSource +
                               "synced_sync_tasks AS b WHERE b.lease_attempt_id IS NOT NULL AND NOT EXISTS (SELECT 1 "
                               "FROM main.sync_lease_attempt_reservations AS l WHERE l.lease_attempt_id = "
                               "b.lease_attempt_id AND l.task_id = b.task_id AND l.lease_claimed_at = "
                               "b.lease_claimed_at) ORDER BY b.task_id",
                           "Backup merge could not reconstruct archived lease-attempt reservations: ",
                           ". Restore the target backup and quarantine the affected acknowledgement rows.");
}

}  // namespace pos::backup_merge
