/*
 * Builds SQL conditions as text and installs them as triggers that refuse inserts, updates and
 * deletes on sync_tasks when a row would break the rules of the live queue. The helper functions
 * each return one condition over NEW, OLD or both, and the two install functions pair these with a
 * trigger name and a message. Shape conditions judge the row as written, while transition and
 * identity conditions compare it with the row it replaces. A delete is judged against
 * synced_sync_tasks and resolved_sync_tasks, so the history row has to be written before the live
 * row is removed. Existing rows are repaired and audited before the lifecycle triggers are put in
 * place.
 */
#include <SQLiteCpp/Database.h>

#include <string>

#include "data_local/schema/guard_sql.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/schema/outbox_guards.h"
#include "data_local/schema/outbox_row_audits.h"

namespace pos::schema {

namespace {

using guard_sql::nonBlank;
using guard_sql::refusingTrigger;
using guard_sql::replaceTrigger;
using guard_sql::utcShape;

constexpr std::string_view kLiveShapeInvalid = "Live sync task state, lease evidence, and retry shape are invalid";

// A pending row held for review after a restore: flagged, not adopted, its payload naming the source device.
std::string restoredTaskHold() {
    // The CASE keeps json_type and json_extract away from text that is not JSON, where SQLite
    // would raise an error instead of giving an answer. A payload without the key makes json_type
    // NULL, and the outer COALESCE turns that into 0, so the row does not count as held.
    return "COALESCE(NEW.requires_manager_review = 1 AND " + guard_sql::allNull("NEW", outbox_sql::adoptionColumns()) +
           " AND CASE WHEN json_valid(NEW.payload_json) = 1 THEN "
           "json_type(NEW.payload_json, '$.restoredFromDeviceId') = 'text' AND "
           "TRIM(json_extract(NEW.payload_json, '$.restoredFromDeviceId')) != '' ELSE 0 END, 0)";
}

// The row as written breaks the live shape; a clause that cannot be decided counts as broken.
std::string breaksLiveShape() {
    // The deadline must lie after the claim and at most 30 minutes later, written as a fraction of
    // a day because julianday counts days. With a claim at 10:00, a next attempt at 10:20 fits,
    // while 10:00 and 10:31 do not. Times that julianday cannot read give NULL, which COALESCE
    // turns into 0.
    const std::string leased =
        "(NEW.lease_claimed_at IS NOT NULL AND NEW.lease_attempt_id IS NOT NULL AND NEW.next_attempt_at IS NOT NULL "
        "AND COALESCE(julianday(NEW.next_attempt_at) > julianday(NEW.lease_claimed_at) AND "
        "julianday(NEW.next_attempt_at) <= julianday(NEW.lease_claimed_at) + (30.0 / 1440.0), 0))";
    // The other accepted form of a syncing row has no lease evidence, and it holds only before the
    // first retry is counted. A row with retry_count 1 needs the full lease above.
    const std::string unleased =
        "(NEW.retry_count = 0 AND NEW.lease_claimed_at IS NULL AND NEW.lease_attempt_id IS NULL AND "
        "NEW.next_attempt_at IS NULL)";
    // This is a bare chain of ORs, so it has to be put in parentheses wherever it is joined to an
    // AND.
    const std::string anyLease =
        "NEW.last_error IS NOT NULL OR NEW.next_attempt_at IS NOT NULL OR NEW.lease_claimed_at IS NOT NULL OR "
        "NEW.lease_attempt_id IS NOT NULL";
    // Each entry names one way to be broken, and one that holds is enough. The first entries judge
    // single columns and pairs that must be set or empty together; the last four judge what each
    // state demands. Comparisons with IS and IS NOT give a plain yes or no for NULL, so a missing
    // requires_manager_review cannot pass as 0 or 1.
    return guard_sql::anyClauseOrUndecidable({
        "typeof(NEW.retry_count) != 'integer' OR NEW.retry_count < 0",
        "NEW.state IS NULL OR " +
            guard_sql::isNoneOf("NEW.state", {"'pending'", "'syncing'", "'failed'", "'conflict'"}),
        "NOT " + utcShape("NEW.created_at"),
        "NEW.sequence_number IS NOT NULL AND (typeof(NEW.sequence_number) != 'integer' OR NEW.sequence_number <= 0)",
        "NEW.requires_manager_review IS NULL OR " + guard_sql::isNoneOf("NEW.requires_manager_review", {"0", "1"}),
        "(NEW.review_adopted_by_user_id IS NULL) != (NEW.review_adopted_by_role IS NULL)",
        "NEW.review_adopted_at IS NOT NULL AND NOT " + utcShape("NEW.review_adopted_at"),
        "(NEW.lease_claimed_at IS NULL) != (NEW.lease_attempt_id IS NULL)",
        "NEW.lease_claimed_at IS NOT NULL AND (NOT " + utcShape("NEW.lease_claimed_at") +
            " OR COALESCE(julianday(NEW.lease_claimed_at) < julianday(NEW.created_at), 1))",
        "NEW.lease_attempt_id IS NOT NULL AND NOT " + guard_sql::wellFormedLeaseAttemptId("NEW.lease_attempt_id"),
        "NEW.next_attempt_at IS NOT NULL AND NOT " + utcShape("NEW.next_attempt_at"),
        "NEW.state = 'pending' AND (" + anyLease + " OR NOT (NEW.requires_manager_review IS 0 OR " +
            restoredTaskHold() + "))",
        "NEW.state = 'syncing' AND (NEW.last_error IS NOT NULL OR NEW.requires_manager_review IS NOT 0 OR NOT (" +
            unleased + " OR " + leased + "))",
        "NEW.state = 'failed' AND (NEW.retry_count < 1 OR NOT " + nonBlank("NEW.last_error") + ")",
        "NEW.state = 'conflict' AND (NOT " + nonBlank("NEW.last_error") +
            " OR NEW.next_attempt_at IS NOT NULL OR NEW.requires_manager_review IS NOT 1)",
    });
}

// OLD to NEW is one of the moves a live task may make.
std::string allowedTransition() {
    // Both moves back to pending share this text, and it clears the same four columns that the
    // live shape forbids on a pending row.
    const std::string leaseCleared =
        "NEW.last_error IS NULL AND NEW.next_attempt_at IS NULL AND NEW.lease_claimed_at IS NULL AND "
        "NEW.lease_attempt_id IS NULL";
    // The retry count is tied to the move. A syncing row with retry_count 2 may become failed with
    // 3 or conflict with 2, and a failed row may fail again with 4 after 3. There is no move from
    // syncing straight back to pending. Only the last entry lets the count fall, to 0, when a
    // failed row under review is adopted.
    const std::string moves[] = {
        "NEW.state = OLD.state AND NEW.retry_count = OLD.retry_count",
        "OLD.state = 'failed' AND NEW.state = 'failed' AND NEW.retry_count = OLD.retry_count + 1",
        guard_sql::isOneOf("OLD.state", {"'pending'", "'failed'"}) +
            " AND NEW.state = 'syncing' AND NEW.retry_count = OLD.retry_count AND NEW.lease_claimed_at IS NOT NULL "
            "AND NEW.lease_attempt_id IS NOT NULL AND NEW.next_attempt_at IS NOT NULL",
        guard_sql::isOneOf("OLD.state", {"'pending'", "'syncing'"}) +
            " AND NEW.state = 'failed' AND NEW.retry_count = OLD.retry_count + 1",
        guard_sql::isOneOf("OLD.state", {"'pending'", "'syncing'", "'failed'"}) +
            " AND NEW.state = 'conflict' AND NEW.retry_count = OLD.retry_count",
        "OLD.state = 'conflict' AND NEW.state = 'pending' AND NEW.retry_count = OLD.retry_count AND "
        "NEW.conflict_status = 'resolved' AND " +
            leaseCleared + " AND NEW.requires_manager_review = 0",
        "OLD.state = 'failed' AND NEW.state = 'pending' AND OLD.requires_manager_review = 1 AND "
        "NEW.requires_manager_review = 0 AND NEW.retry_count = 0 AND " +
            leaseCleared +
            " AND NEW.review_adopted_at IS NOT NULL AND NEW.review_adopted_by_user_id IS NOT NULL AND "
            "NEW.review_adopted_by_role IS NOT NULL",
    };
    std::string sql;
    for (const auto& move : moves) sql += (sql.empty() ? "(" : " OR (") + move + ")";
    // A move that cannot be decided is not allowed. IS TRUE, unlike COALESCE, compiles to jumps: the test stops
    // at the first move that holds.
    return "((" + sql + ") IS TRUE)";
}

// The update changes what identifies and orders the task, beyond filling a missing value once.
std::string changesDurableIdentity() {
    std::string sql =
        guard_sql::anyColumnChanged({"id", "entity_type", "entity_id", "operation", "sequence_number", "created_at"});
    // The effective value is compared, not the stored column. With entity_id 'e1' and
    // local_record_id NULL, writing 'e1' into local_record_id changes nothing and passes, while
    // writing 'e2' is refused.
    sql += " OR COALESCE(NEW.local_record_id, NEW.entity_id) IS NOT COALESCE(OLD.local_record_id, OLD.entity_id)";
    sql += " OR COALESCE(NEW.created_at_local, NEW.created_at) IS NOT COALESCE(OLD.created_at_local, OLD.created_at)";
    // A missing key can only be filled with the task's own id; once set, it can be neither cleared
    // nor replaced.
    sql +=
        " OR (NEW.idempotency_key IS NOT OLD.idempotency_key AND NOT (OLD.idempotency_key IS NULL AND "
        "NEW.idempotency_key IS NEW.id))";
    // Two clauses are added for each kind. The first freezes the effective local id as soon as
    // there is one, and the second lets an empty scope id be filled only with that local id. With
    // tenant_id NULL and local_tenant_id 't1', setting tenant_id to 't1' passes and 't2' is
    // refused.
    for (const std::string kind : {"tenant", "store", "branch", "device"}) {
        const std::string scope = kind + "_id", local = "local_" + kind + "_id";
        const std::string oldLocal = "COALESCE(OLD." + local + ", OLD." + scope + ")";
        const std::string newLocal = "COALESCE(NEW." + local + ", NEW." + scope + ")";
        sql += " OR (" + newLocal + " IS NOT " + oldLocal + " AND " + oldLocal + " IS NOT NULL)";
        sql += " OR (NEW." + scope + " IS NOT OLD." + scope + " AND NOT (OLD." + scope + " IS NULL AND NEW." + scope +
               " IS NOT NULL AND NEW." + scope + " = " + newLocal + "))";
    }
    // The creating device falls back to the local device and then to the scope device. A value
    // found anywhere along that chain must stay the effective one, and only a chain that was
    // wholly NULL may take a new value.
    const std::string oldCreator = "COALESCE(OLD.created_by_device_id, OLD.local_device_id, OLD.device_id)";
    sql += " OR (COALESCE(NEW.created_by_device_id, NEW.local_device_id, NEW.device_id) IS NOT " + oldCreator +
           " AND " + oldCreator + " IS NOT NULL)";
    return sql;
}

// An acknowledgement or a resolution records exactly how the live row OLD left the queue.
std::string terminalDispositionExists() {
    return "EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE " + outbox_sql::acknowledgementMirrorsLive("s", "OLD") +
           " AND " + outbox_sql::successfulAcknowledgementOutcome("s") +
           ") OR EXISTS (SELECT 1 FROM resolved_sync_tasks AS r WHERE " +
           outbox_sql::resolutionDispositionOfLive("r", "OLD", false) + ")";
}

}  // namespace

// The order matters: leftover leases are cleared, the rows are audited, and only then are the
// triggers replaced. A pending row that kept its lease would have later updates refused unless
// they cleared it too. The audit throws at a bad row, so the triggers are not replaced over a
// queue that breaks the rules.
void installAttemptLifecycleIntegrity(SQLite::Database& db) {
    // Leases left on clean pending rows by older versions carry no delivery evidence; their ledger rows stay.
    db.exec(
        "UPDATE sync_tasks SET lease_claimed_at = NULL, lease_attempt_id = NULL WHERE state = 'pending' AND "
        "next_attempt_at IS NULL AND last_error IS NULL AND requires_manager_review = 0 AND "
        "(lease_claimed_at IS NOT NULL OR lease_attempt_id IS NOT NULL)");
    validateLiveSyncTaskRowsOnSchema(db, columnsOnSchema(db, "main", "sync_tasks"), "Existing live sync queue", "main");

    // The condition reads only NEW, which exists for inserts and updates alike, so one text serves
    // both triggers.
    const std::string breaks = breaksLiveShape();
    replaceTrigger(db, "trg_sync_task_attempt_lifecycle_shape_insert",
                   refusingTrigger("trg_sync_task_attempt_lifecycle_shape_insert", "BEFORE INSERT ON sync_tasks",
                                   breaks, kLiveShapeInvalid));
    replaceTrigger(db, "trg_sync_task_attempt_lifecycle_shape_update",
                   refusingTrigger("trg_sync_task_attempt_lifecycle_shape_update", "BEFORE UPDATE ON sync_tasks",
                                   breaks, kLiveShapeInvalid));
    // This check needs OLD and so covers updates only. It works beside the shape trigger: a row
    // can have a valid shape and still have reached it by a move that is not allowed.
    replaceTrigger(
        db, "trg_sync_task_attempt_lifecycle_transition_update",
        refusingTrigger("trg_sync_task_attempt_lifecycle_transition_update", "BEFORE UPDATE ON sync_tasks",
                        "NOT " + allowedTransition(), "Live sync task retry lineage or state transition is invalid"));
}

// Three triggers close the ways a task could be lost or turned into another one. The insert
// trigger is needed beside the delete trigger because INSERT OR REPLACE removes the old row, and
// SQLite fires delete triggers for that only when recursive_triggers is on. An upsert on an id
// that already exists is refused as well, since BEFORE INSERT triggers run first.
void installLiveRowMutationAndDeletionIntegrity(SQLite::Database& db) {
    replaceTrigger(db, "trg_sync_task_live_row_replacement_insert",
                   refusingTrigger("trg_sync_task_live_row_replacement_insert", "BEFORE INSERT ON sync_tasks",
                                   "EXISTS (SELECT 1 FROM sync_tasks AS t WHERE t.id = NEW.id)",
                                   "Existing live sync task rows cannot be replaced"));
    replaceTrigger(
        db, "trg_sync_task_live_identity_immutable_update",
        refusingTrigger("trg_sync_task_live_identity_immutable_update", "BEFORE UPDATE ON sync_tasks",
                        changesDurableIdentity(), "Live sync task durable identity and ordering are immutable"));
    // Tasks of type terminalProfile may be deleted without evidence. IS NOT makes a NULL
    // entity_type count as a different type, so such a row still needs its history row.
    replaceTrigger(
        db, "trg_sync_task_delete_requires_terminal_disposition",
        refusingTrigger("trg_sync_task_delete_requires_terminal_disposition", "BEFORE DELETE ON sync_tasks",
                        "OLD.entity_type IS NOT 'terminalProfile' AND NOT (" + terminalDispositionExists() + ")",
                        "Live sync task deletion requires exact terminal disposition evidence"));
}

}  // namespace pos::schema
