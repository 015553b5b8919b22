/*
 * Enforces single ownership of lease attempt ids, idempotency keys and sequence numbers in the
 * outbox tables. Each installer first audits the stored rows, then creates its unique indexes,
 * then replaces its triggers. That order matters: a unique index cannot be built over duplicates,
 * and the audits name the offending rows before anything is installed. An index covers one table,
 * while the triggers compare a row being written with other rows, for lease attempts across the
 * live and acknowledgement tables.
 */
#include <SQLiteCpp/Database.h>

#include <array>
#include <string>

#include "data_local/schema/guard_sql.h"
#include "data_local/schema/outbox_guards.h"

namespace pos::schema {

namespace {

using guard_sql::refusingTrigger;
using guard_sql::replaceTrigger;
using guard_sql::shown;

struct OutboxTableLabel {
    std::string_view table;
    std::string_view label;
};

// The key and sequence installers walk this one list for both their duplicate audit and their
// indexes, so a table added here gets both and needs both columns.
constexpr std::array<OutboxTableLabel, 3> kOutboxTableLabels = {{
    {"sync_tasks", "live sync task"},
    {"synced_sync_tasks", "synced acknowledgement"},
    {"resolved_sync_tasks", "resolved sync history"},
}};

// Per table, in order, the first with duplicates stops the opening.
void requireUniquePerOutboxTable(SQLite::Database& db, std::string_view column, std::string_view prefix,
                                 std::string_view suffix) {
    for (const auto& entry : kOutboxTableLabels) {
        // The label completes the message, as in "blocked by duplicate live sync task ownership:
        // ". A value held once in each of two tables passes, since the query reads a single table.
        guard_sql::requireNoOffendingRows(db, guard_sql::duplicateValuesQuery(entry.table, column),
                                          std::string(prefix) + std::string(entry.label) + " ownership: ", suffix);
    }
}

// A live row other than the one being written (NEW on insert, OLD on update) already holds NEW's value.
std::string heldByAnotherLiveRow(std::string_view column, std::string_view self) {
    const std::string c(column);
    // A BEFORE trigger still sees the stored row under its old id. When an update moves a task
    // from id A to B and keeps its key, comparing with NEW would count row A as another owner and
    // refuse the change; comparing with OLD leaves it out.
    return "NEW." + c + " IS NOT NULL AND EXISTS (SELECT 1 FROM sync_tasks AS t WHERE t." + c + " = NEW." + c +
           " AND t.id IS NOT " + std::string(self) + ".id)";
}

// "<sequence>:<live id><-><history id>:<history task id>" for live rows overlapping a history table.
std::string liveSequenceOverlapQuery(std::string_view historyTable, std::string_view historyKey) {
    const std::string key(historyKey);
    // The join ignores who owns the number, so a live row and a history row of the same task are
    // reported too. Null sequence numbers do not join.
    return "SELECT t.sequence_number || ':' || " + shown("t.id") + " || '<->' || " + shown("h." + key) + " || ':' || " +
           shown("h.task_id") + " FROM sync_tasks AS t JOIN " + std::string(historyTable) +
           " AS h ON h.sequence_number = t.sequence_number ORDER BY t.sequence_number ASC, t.id ASC";
}

}  // namespace

void installLeaseAttemptIdentityUniqueness(SQLite::Database& db) {
    guard_sql::requireNoOffendingRows(
        db, guard_sql::duplicateValuesQuery("sync_tasks", "lease_attempt_id"),
        "Sync lease-attempt uniqueness migration blocked by duplicate live queue identities: ",
        ". Quarantine duplicate sync_tasks rows before retrying migration.");
    guard_sql::requireNoOffendingRows(
        db, guard_sql::duplicateValuesQuery("synced_sync_tasks", "lease_attempt_id"),
        "Sync lease-attempt uniqueness migration blocked by duplicate archived identities: ",
        ". Quarantine duplicate synced_sync_tasks rows before retrying migration.");
    // Only an attempt id held by two different tasks is reported here; a live row and the
    // acknowledgement of the same task may share one.
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT s.lease_attempt_id || ':' || " + shown("t.id") + " || '->' || " + shown("s.task_id") +
            " FROM sync_tasks AS t JOIN synced_sync_tasks AS s ON s.lease_attempt_id = t.lease_attempt_id "
            "WHERE s.task_id IS NOT t.id ORDER BY s.lease_attempt_id ASC, t.id ASC",
        "Sync lease-attempt uniqueness migration blocked by live/archive token rebinding: ",
        ". Quarantine the conflicting delivery evidence before retrying migration.");
    guard_sql::createPartialUniqueIndex(db, "sync_tasks", "lease_attempt_id");
    guard_sql::createPartialUniqueIndex(db, "synced_sync_tasks", "lease_attempt_id");

    // No exception is made for the same task: once an attempt id is in the acknowledgement table,
    // no live row may take it.
    const std::string ownedByArchive =
        "NEW.lease_attempt_id IS NOT NULL AND EXISTS (SELECT 1 FROM synced_sync_tasks AS s "
        "WHERE s.lease_attempt_id = NEW.lease_attempt_id)";
    // The live row of the acknowledged task is exempt, because it may still hold the attempt when
    // its acknowledgement is written. If task t1 holds attempt A, an acknowledgement for t1 passes
    // and one for t2 is refused. With a null task id, IS NOT counts a live holder as different.
    const std::string ownedByOtherLive =
        "NEW.lease_attempt_id IS NOT NULL AND EXISTS (SELECT 1 FROM sync_tasks AS t "
        "WHERE t.lease_attempt_id = NEW.lease_attempt_id AND t.id IS NOT NEW.task_id)";
    constexpr std::string_view kArchived = "Sync lease-attempt identity is already owned by archived delivery evidence";
    constexpr std::string_view kOtherLive = "Sync lease-attempt identity is already owned by a different live task";
    replaceTrigger(db, "trg_sync_task_lease_attempt_archive_exclusive_insert",
                   refusingTrigger("trg_sync_task_lease_attempt_archive_exclusive_insert",
                                   "BEFORE INSERT ON sync_tasks", ownedByArchive, kArchived));
    // Fires only when a statement sets lease_attempt_id, so other columns of a live row can change
    // while an acknowledgement holds the same attempt.
    replaceTrigger(db, "trg_sync_task_lease_attempt_archive_exclusive_update",
                   refusingTrigger("trg_sync_task_lease_attempt_archive_exclusive_update",
                                   "BEFORE UPDATE OF lease_attempt_id ON sync_tasks", ownedByArchive, kArchived));
    replaceTrigger(db, "trg_synced_sync_task_lease_attempt_live_exclusive_insert",
                   refusingTrigger("trg_synced_sync_task_lease_attempt_live_exclusive_insert",
                                   "BEFORE INSERT ON synced_sync_tasks", ownedByOtherLive, kOtherLive));
    // The task id is watched as well, since changing it alone could hand an attempt to a task
    // other than its live holder.
    replaceTrigger(db, "trg_synced_sync_task_lease_attempt_live_exclusive_update",
                   refusingTrigger("trg_synced_sync_task_lease_attempt_live_exclusive_update",
                                   "BEFORE UPDATE OF lease_attempt_id, task_id ON synced_sync_tasks", ownedByOtherLive,
                                   kOtherLive));
}

// Keys are audited within each table only; a key shared by a live row and a history row does not
// stop this installer.
void installIdempotencyKeyUniqueness(SQLite::Database& db) {
    requireUniquePerOutboxTable(db, "idempotency_key", "Sync idempotency migration blocked by duplicate ",
                                ". Quarantine duplicate identities before retrying migration.");
    for (const auto& entry : kOutboxTableLabels)
        guard_sql::createPartialUniqueIndex(db, entry.table, "idempotency_key");
    // The unique index alone would let INSERT OR REPLACE delete the row that owns the key; a
    // BEFORE trigger meets the conflict first.
    replaceTrigger(db, "trg_sync_task_idempotency_identity_exclusive_insert",
                   refusingTrigger("trg_sync_task_idempotency_identity_exclusive_insert", "BEFORE INSERT ON sync_tasks",
                                   heldByAnotherLiveRow("idempotency_key", "NEW"),
                                   "Sync idempotency key is already owned by another live task"));
    replaceTrigger(db, "trg_sync_task_idempotency_identity_exclusive_update",
                   refusingTrigger("trg_sync_task_idempotency_identity_exclusive_update",
                                   "BEFORE UPDATE OF id, idempotency_key ON sync_tasks",
                                   heldByAnotherLiveRow("idempotency_key", "OLD"),
                                   "Sync idempotency key cannot be rebound to another live task"));
}

// Checks each table for duplicates and then the three pairs of tables, so once the audits pass a
// sequence number belongs to at most one row across all three. If 42 is both live and
// acknowledged, the second audit stops the step, even for one task.
void installSequenceNumberUniqueness(SQLite::Database& db) {
    requireUniquePerOutboxTable(db, "sequence_number", "Sync sequence migration blocked by duplicate ",
                                ". Quarantine duplicate sequence identities before retrying migration.");
    guard_sql::requireNoOffendingRows(
        db, liveSequenceOverlapQuery("synced_sync_tasks", "sync_receipt_id"),
        "Sync sequence migration blocked because live tasks overlap acknowledged sequence ownership: ",
        ". Quarantine the conflicting lifecycle evidence before retrying migration.");
    guard_sql::requireNoOffendingRows(
        db, liveSequenceOverlapQuery("resolved_sync_tasks", "resolution_id"),
        "Sync sequence migration blocked because live tasks overlap resolved sequence ownership: ",
        ". Quarantine the conflicting lifecycle evidence before retrying migration.");
    // The last pair, the two histories. Both row keys and both task ids go into the message, so
    // the conflicting rows can be found without another query.
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT s.sequence_number || ':' || " + shown("s.sync_receipt_id") + " || ':' || " + shown("s.task_id") +
            " || '<->' || " + shown("r.resolution_id") + " || ':' || " + shown("r.task_id") +
            " FROM synced_sync_tasks AS s JOIN resolved_sync_tasks AS r ON r.sequence_number = s.sequence_number "
            "ORDER BY s.sequence_number ASC, s.sync_receipt_id ASC",
        "Sync sequence migration blocked because acknowledged and resolved history share sequence ownership: ",
        ". Quarantine the conflicting terminal evidence before retrying migration.");
    // Indexes wait until all the audits have passed, so a failed audit leaves none of them created
    // by this call.
    for (const auto& entry : kOutboxTableLabels)
        guard_sql::createPartialUniqueIndex(db, entry.table, "sequence_number");
    // These two triggers compare live rows with live rows; overlap with history is covered by the
    // audits above.
    replaceTrigger(db, "trg_sync_task_sequence_identity_exclusive_insert",
                   refusingTrigger("trg_sync_task_sequence_identity_exclusive_insert", "BEFORE INSERT ON sync_tasks",
                                   heldByAnotherLiveRow("sequence_number", "NEW"),
                                   "Sync sequence number is already owned by another live task"));
    // Changing only the id also fires this, and the comparison with OLD keeps such a row from
    // conflicting with itself.
    replaceTrigger(db, "trg_sync_task_sequence_identity_exclusive_update",
                   refusingTrigger("trg_sync_task_sequence_identity_exclusive_update",
                                   "BEFORE UPDATE OF id, sequence_number ON sync_tasks",
                                   heldByAnotherLiveRow("sequence_number", "OLD"),
                                   "Sync sequence number cannot be rebound to another live task"));
}

}  // namespace pos::schema
