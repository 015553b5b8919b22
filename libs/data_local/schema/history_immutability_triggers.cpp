/*
 * Guards the two terminal history tables, resolved_sync_tasks and synced_sync_tasks, with triggers
 * and unique indexes that refuse replacing, rewriting or deleting their rows, apart from one
 * permitted lease attachment. The private helpers build conditions as SQL text; where stored rows
 * are checked, that comes before the indexes and triggers that judge later writes. A task identity
 * may rest in one history at a time, and a live task may not take an identity found in either. An
 * acknowledgement is inserted while its live task is still stored and syncing, so the live row has
 * to be removed afterwards.
 */
#include <SQLiteCpp/Database.h>

#include <string>

#include "data_local/schema/guard_sql.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/schema/outbox_guards.h"
#include "data_local/schema/outbox_row_audits.h"

namespace pos::schema {

namespace {

using guard_sql::refusingTrigger;
using guard_sql::replaceTrigger;
using guard_sql::shown;
using outbox_sql::sharesTaskIdentity;

// Shared names, because the functions that create these triggers and those that drop them
// beforehand must agree.
constexpr std::string_view kResolvedLiveWitnessTrigger = "trg_resolved_sync_task_requires_current_live_insert";
constexpr std::string_view kResolvedInsertGuardTrigger = "trg_resolved_sync_task_history_insert_guard";
constexpr std::string_view kSyncedInsertGuardTrigger = "trg_synced_sync_task_history_insert_guard";

// A stored resolution equal to NEW in every column.
std::string identicalResolutionExists() {
    // IS makes two NULLs equal, so a repeat with the same empty columns still counts as identical.
    // Both resolved insert guards step aside for such a repeat.
    return "EXISTS (SELECT 1 FROM resolved_sync_tasks AS same WHERE " +
           guard_sql::columnsCompare("same", "NEW", outbox_sql::resolvedHistoryColumns(), "IS") + ")";
}

// "<receipt>:<task>" or "<resolution>:<task>" of a history row in a pre-check rendering.
std::string historyRowShown(std::string_view row, std::string_view key) {
    // Receipt r1 of task t7 renders as r1:t7, and a missing receipt id as null:t7.
    const std::string r(row);
    return shown(r + "." + std::string(key)) + " || ':' || " + shown(r + ".task_id");
}

// Finds live tasks whose identity a history table already holds. `key` names that table's own id
// column and serves the report alone: live task t7 and receipt r1 show as t7<->r1:t7. Triggers
// judge new writes, so overlaps already stored have to be caught here.
void requireNoLiveOverlap(SQLite::Database& db, std::string_view historyTable, std::string_view key,
                          std::string_view prefix, std::string_view suffix) {
    guard_sql::requireNoOffendingRows(db,
                                      "SELECT " + shown("t.id") + " || '<->' || " + historyRowShown("h", key) +
                                          " FROM sync_tasks AS t JOIN " + std::string(historyTable) + " AS h ON " +
                                          sharesTaskIdentity("t.id", "t", "h.task_id", "h") +
                                          " ORDER BY t.id ASC, h.task_id ASC",
                                      prefix, suffix);
}

// The acknowledgement NEW mirrors the live task syncing right now, with no lease on either side or the same one.
std::string acknowledgedLiveTaskExists() {
    // next_attempt_at is the live column compared with the lease expiry, so it must be NULL as
    // well before a live row counts as free of a lease.
    const std::string noLease =
        "(NEW.lease_attempt_id IS NULL AND NEW.lease_claimed_at IS NULL AND NEW.lease_expires_at IS NULL AND "
        "live.lease_attempt_id IS NULL AND live.lease_claimed_at IS NULL AND live.next_attempt_at IS NULL)";
    // The attempt id must be set, well formed and equal; the claim time must equal the live one,
    // and the expiry the live next_attempt_at. The julianday tests turn unreadable times into a
    // plain false. leaseWindow then judges claim, expiry, sync and creation times together.
    const std::string sameLease =
        "(NEW.lease_attempt_id IS NOT NULL AND NEW.lease_claimed_at IS NOT NULL AND NEW.lease_expires_at IS NOT NULL "
        "AND " +
        guard_sql::wellFormedLeaseAttemptId("NEW.lease_attempt_id") +
        " AND live.lease_attempt_id = NEW.lease_attempt_id AND live.lease_claimed_at IS NEW.lease_claimed_at AND "
        "live.next_attempt_at IS NEW.lease_expires_at AND julianday(NEW.lease_claimed_at) IS NOT NULL AND "
        "julianday(NEW.lease_expires_at) IS NOT NULL AND " +
        outbox_sql::leaseWindow("NEW.lease_claimed_at", "NEW.lease_expires_at", "NEW.synced_at", "NEW.created_at") +
        ")";
    // The core columns are compared with "=", so a NULL on either side fails the match; the other
    // groups use IS, so NULL on both sides matches. Times are compared as julianday numbers
    // because text order misleads: 10:00:00.500Z sorts before 10:00:00Z. A sync time equal to the
    // creation time passes, an earlier one does not. EXISTS turns an undecided match into 0, so a
    // NOT around it refuses.
    return "EXISTS (SELECT 1 FROM sync_tasks AS live WHERE live.id = NEW.task_id AND " +
           guard_sql::columnsCompare(
               "live", "NEW", {"entity_type", "entity_id", "operation", "payload_json", "retry_count", "created_at"},
               "=") +
           " AND " +
           guard_sql::columnsCompare("live", "NEW",
                                     guard_sql::joinColumns({outbox_sql::scopeColumns(),
                                                             outbox_sql::cloudColumns(),
                                                             {"idempotency_key", "sequence_number"},
                                                             outbox_sql::adoptionColumns()}),
                                     "IS") +
           " AND live.state = 'syncing' AND live.conflict_status = 'none' AND live.requires_manager_review = 0 AND " +
           guard_sql::utcShape("NEW.synced_at") +
           " AND julianday(NEW.created_at) IS NOT NULL AND julianday(NEW.synced_at) >= julianday(NEW.created_at) "
           "AND NEW.retry_count >= 0 AND (" +
           noLease + " OR " + sameLease + "))";
}

// True when the insert must be refused. A WHEN condition that comes out NULL does not fire, so
// ids, status and outcome get their own IS NULL tests instead of relying on the comparisons.
std::string breaksAcknowledgementInsertRule() {
    // Holds for an id that is missing, blank or padded: ' t7' differs from its TRIM and is
    // refused.
    const auto canonicalId = [](const std::string& c) {
        return "(NEW." + c + " IS NULL OR TRIM(NEW." + c + ") = '' OR NEW." + c + " != TRIM(NEW." + c + "))";
    };
    // Status 204 passes; 199 and 300 do not. One stored acknowledgement sharing the receipt, task,
    // idempotency key, sequence number or lease attempt is enough to block the insert, even when
    // both rows are identical. The last three count only when NEW sets them, so rows without them
    // do not collide.
    return canonicalId("sync_receipt_id") + " OR " + canonicalId("task_id") +
           " OR NEW.remote_status_code IS NULL OR NEW.remote_status_code < 200 OR NEW.remote_status_code >= 300"
           " OR NEW.remote_outcome IS NULL OR " +
           guard_sql::isNoneOf("NEW.remote_outcome", {"'APPLIED'", "'DUPLICATE'"}) +
           " OR NEW.remote_error_code IS NOT NULL"
           " OR EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE s.sync_receipt_id = NEW.sync_receipt_id OR "
           "s.task_id = NEW.task_id OR (NEW.idempotency_key IS NOT NULL AND s.idempotency_key = NEW.idempotency_key) "
           "OR (NEW.sequence_number IS NOT NULL AND s.sequence_number = NEW.sequence_number) OR "
           "(NEW.lease_attempt_id IS NOT NULL AND s.lease_attempt_id = NEW.lease_attempt_id))"
           " OR NOT " +
           acknowledgedLiveTaskExists();
}

// The one update an acknowledgement accepts: attaching a lease attempt id to one that has none.
std::string leaseAttachment() {
    // The three lease columns are absent because the condition below gives them rules of their
    // own. A column added to the table stays open to change during an attachment until it is
    // listed here.
    const guard_sql::Columns fixed =
        guard_sql::joinColumns({{"sync_receipt_id", "task_id", "entity_type", "entity_id", "operation", "payload_json"},
                                outbox_sql::scopeColumns(),
                                outbox_sql::cloudColumns(),
                                {"idempotency_key", "sequence_number", "retry_count", "created_at", "synced_at",
                                 "response_body", "remote_status_code", "remote_outcome", "remote_error_code"},
                                outbox_sql::adoptionColumns()});
    // The lease times may arrive together with the id when the row had neither; when it had both,
    // they must stay as they were. A row with just one of the two accepts no attachment.
    return "OLD.lease_attempt_id IS NULL AND NEW.lease_attempt_id IS NOT NULL AND " +
           guard_sql::columnsCompare("NEW", "OLD", fixed, "IS") +
           " AND ((OLD.lease_claimed_at IS NULL AND OLD.lease_expires_at IS NULL) OR (OLD.lease_claimed_at IS NOT "
           "NULL AND OLD.lease_expires_at IS NOT NULL AND NEW.lease_claimed_at IS OLD.lease_claimed_at AND "
           "NEW.lease_expires_at IS OLD.lease_expires_at))";
}

}  // namespace

// Refuses a resolution unless resolutionDispositionOfLive finds a live task for it or the same row
// is already stored. The second case lets an exact repeat past this guard after its live task has
// gone.
void installResolvedSyncTaskCurrentLiveWitnessInsertGuard(SQLite::Database& db) {
    // An existing trigger of this name stays untouched; installResolvedHistoryIntegrity drops it
    // first in order to renew it.
    db.exec(guard_sql::refusingTriggerIfAbsent(kResolvedLiveWitnessTrigger, "BEFORE INSERT ON resolved_sync_tasks",
                                               "NOT " + identicalResolutionExists() +
                                                   " AND NOT EXISTS (SELECT 1 FROM sync_tasks AS live WHERE " +
                                                   outbox_sql::resolutionDispositionOfLive("NEW", "live", true) + ")",
                                               "Resolved sync history requires the exact current live task attempt"));
}

// A match on any one of the four identities refuses the row, unless an identical one is stored.
// The check has to run before the insert: INSERT OR REPLACE removes the old row without firing
// delete triggers unless recursive triggers are on, so the delete trigger alone would not keep
// that row.
void installResolvedSyncTaskHistoryInsertGuard(SQLite::Database& db) {
    db.exec(guard_sql::refusingTriggerIfAbsent(
        kResolvedInsertGuardTrigger, "BEFORE INSERT ON resolved_sync_tasks",
        "EXISTS (SELECT 1 FROM resolved_sync_tasks AS r WHERE r.resolution_id = NEW.resolution_id OR "
        "r.task_id = NEW.task_id OR (NEW.idempotency_key IS NOT NULL AND r.idempotency_key = NEW.idempotency_key) OR "
        "(NEW.sequence_number IS NOT NULL AND r.sequence_number = NEW.sequence_number)) AND NOT " +
            identicalResolutionExists(),
        "Resolved sync history insertion cannot replace or rebind durable resolution evidence"));
}

// Goes through replaceTrigger, unlike the resolved insert guards, so a call renews the rule by
// itself. Identical repeats get no exemption here.
void installSyncedSyncTaskHistoryInsertGuard(SQLite::Database& db) {
    replaceTrigger(db, kSyncedInsertGuardTrigger,
                   refusingTrigger(kSyncedInsertGuardTrigger, "BEFORE INSERT ON synced_sync_tasks",
                                   breaksAcknowledgementInsertRule(),
                                   "Archived sync acknowledgement insertion requires one exact current live task and "
                                   "cannot replace existing history"));
}

// The checks come first, then the index, then the triggers. On a repeated run the triggers are
// made afresh while the existing index stays.
void installResolvedHistoryIntegrity(SQLite::Database& db) {
    validateResolvedSyncTaskRowsOnSchema(db, columnsOnSchema(db, "main", "resolved_sync_tasks"),
                                         "Existing resolved sync history", "main");
    // Runs before the index is created, so a failure names up to ten task ids with their counts,
    // such as t7=2, instead of raising SQLite's constraint error.
    guard_sql::requireNoOffendingRows(db, guard_sql::duplicateValuesQuery("resolved_sync_tasks", "task_id"),
                                      "Resolved sync history migration blocked by duplicate task ownership: ",
                                      ". Quarantine duplicate resolved_sync_tasks rows before retrying migration.");
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_resolved_sync_tasks_task_id_unique ON resolved_sync_tasks(task_id)");
    // The two insert guards are created with IF NOT EXISTS and would otherwise keep their old
    // bodies; the update and delete triggers use plain CREATE TRIGGER, which fails while the name
    // is taken.
    guard_sql::dropTrigger(db, kResolvedLiveWitnessTrigger);
    guard_sql::dropTrigger(db, kResolvedInsertGuardTrigger);
    guard_sql::dropTrigger(db, "trg_resolved_sync_task_history_immutable_update");
    guard_sql::dropTrigger(db, "trg_resolved_sync_task_history_immutable_delete");
    installResolvedSyncTaskCurrentLiveWitnessInsertGuard(db);
    installResolvedSyncTaskHistoryInsertGuard(db);
    // With no condition, even an update that changes nothing is refused; unlike acknowledgements,
    // resolutions accept no later lease attachment.
    db.exec(refusingTrigger("trg_resolved_sync_task_history_immutable_update", "BEFORE UPDATE ON resolved_sync_tasks",
                            "", "Resolved sync history is immutable"));
    db.exec(refusingTrigger("trg_resolved_sync_task_history_immutable_delete", "BEFORE DELETE ON resolved_sync_tasks",
                            "", "Resolved sync history cannot be deleted"));
}

// The duplicate check runs ahead of the row audit here, the reverse of the resolved history, so a
// table with repeated task ids reports those first.
void installSyncedHistoryTaskIdentityUniqueness(SQLite::Database& db) {
    guard_sql::requireNoOffendingRows(
        db, guard_sql::duplicateValuesQuery("synced_sync_tasks", "task_id"),
        "Synced acknowledgement task-identity migration blocked by duplicate archived task ownership: ",
        ". Quarantine duplicate synced_sync_tasks rows before retrying migration.");
    validateSyncedSyncTaskRowsOnSchema(db, columnsOnSchema(db, "main", "synced_sync_tasks"),
                                       "Existing synced acknowledgement history", "main");
    // A second acknowledgement of one task fails on this index even while the insert trigger is
    // dropped.
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_synced_sync_tasks_task_id_unique ON synced_sync_tasks(task_id)");
}

// Compares the three tables pair by pair and throws at the first pair that overlaps, before any
// trigger is replaced. sharesTaskIdentity decides in the checks and in the triggers alike what
// counts as the same task, so rows that pass here also satisfy the rule applied to later writes.
void installLifecycleDispositionExclusivity(SQLite::Database& db) {
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT " + historyRowShown("s", "sync_receipt_id") + " || '<->' || " + historyRowShown("r", "resolution_id") +
            " FROM synced_sync_tasks AS s JOIN resolved_sync_tasks AS r ON " +
            sharesTaskIdentity("s.task_id", "s", "r.task_id", "r") + " ORDER BY s.task_id ASC, r.task_id ASC",
        "Sync lifecycle migration blocked because tasks have both acknowledged and resolved terminal history: ",
        ". Quarantine the conflicting terminal evidence before retrying migration.");
    // Archiving must have removed the live row by now: an acknowledgement is inserted beside its
    // live task, and a task left in place after that is reported here.
    requireNoLiveOverlap(db, "synced_sync_tasks", "sync_receipt_id",
                         "Sync lifecycle migration blocked because live tasks overlap acknowledged terminal history: ",
                         ". Quarantine the live or acknowledged evidence before retrying migration.");
    requireNoLiveOverlap(db, "resolved_sync_tasks", "resolution_id",
                         "Sync lifecycle migration blocked because live tasks overlap resolved terminal history: ",
                         ". Quarantine the live or resolved evidence before retrying migration.");

    // One condition for both live triggers, so inserting a task and rebinding an existing one
    // follow the same rule.
    const std::string liveIdentityTaken = "EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE " +
                                          sharesTaskIdentity("NEW.id", "NEW", "s.task_id", "s") +
                                          ") OR EXISTS (SELECT 1 FROM resolved_sync_tasks AS r WHERE " +
                                          sharesTaskIdentity("NEW.id", "NEW", "r.task_id", "r") + ")";
    replaceTrigger(
        db, "trg_sync_task_terminal_history_exclusive_insert",
        refusingTrigger("trg_sync_task_terminal_history_exclusive_insert", "BEFORE INSERT ON sync_tasks",
                        liveIdentityTaken, "Live sync task identity is already terminally acknowledged or resolved"));
    // Fires when a statement sets one of these three columns, even to the same value; updates of
    // state or lease columns skip the history lookups.
    replaceTrigger(db, "trg_sync_task_terminal_history_exclusive_update",
                   refusingTrigger("trg_sync_task_terminal_history_exclusive_update",
                                   "BEFORE UPDATE OF id, idempotency_key, sequence_number ON sync_tasks",
                                   liveIdentityTaken, "Live sync task identity cannot be rebound to terminal history"));
    // This trigger and the next mirror each other: whichever history takes a task first keeps the
    // other from taking it. Neither looks at sync_tasks, since the acknowledgement guard needs the
    // live row to be there during the insert.
    replaceTrigger(
        db, "trg_synced_sync_task_resolved_history_exclusive_insert",
        refusingTrigger("trg_synced_sync_task_resolved_history_exclusive_insert", "BEFORE INSERT ON synced_sync_tasks",
                        "EXISTS (SELECT 1 FROM resolved_sync_tasks AS r WHERE " +
                            sharesTaskIdentity("NEW.task_id", "NEW", "r.task_id", "r") + ")",
                        "Sync task identity is already permanently resolved"));
    replaceTrigger(db, "trg_resolved_sync_task_synced_history_exclusive_insert",
                   refusingTrigger("trg_resolved_sync_task_synced_history_exclusive_insert",
                                   "BEFORE INSERT ON resolved_sync_tasks",
                                   "EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE " +
                                       sharesTaskIdentity("NEW.task_id", "NEW", "s.task_id", "s") + ")",
                                   "Sync task identity is already successfully acknowledged"));
}

// Renews the triggers that keep acknowledgements as written; stored rows are not checked here. The
// drops are needed for the update and delete triggers, whose plain CREATE TRIGGER fails on a taken
// name.
void installSyncedHistoryImmutability(SQLite::Database& db) {
    guard_sql::dropTrigger(db, kSyncedInsertGuardTrigger);
    guard_sql::dropTrigger(db, "trg_synced_sync_task_history_immutable_update");
    guard_sql::dropTrigger(db, "trg_synced_sync_task_history_immutable_delete");
    installSyncedSyncTaskHistoryInsertGuard(db);
    // COALESCE turns an undecided attachment rule into 0, so NOT yields 1 and the update is
    // refused; NOT over NULL stays NULL and would let the update pass.
    db.exec(refusingTrigger("trg_synced_sync_task_history_immutable_update", "BEFORE UPDATE ON synced_sync_tasks",
                            "NOT COALESCE(" + leaseAttachment() + ", 0)",
                            "Archived sync acknowledgement history is immutable"));
    db.exec(refusingTrigger("trg_synced_sync_task_history_immutable_delete", "BEFORE DELETE ON synced_sync_tasks", "",
                            "Archived sync acknowledgement history cannot be deleted"));
}

}  // namespace pos::schema
