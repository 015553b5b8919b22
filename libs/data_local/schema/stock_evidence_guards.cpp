/*
 * Builds SQLite triggers that refuse writes to the records proving a stock conflict was settled by
 * a verified adjustment. The helpers return SQL condition text, and the install functions set it
 * as the firing condition of triggers on stock movements, reconciliation events, live sync tasks
 * and archived acknowledgements. Movement and event guards are created only when absent, while
 * delivery guards are dropped and rebuilt on each call. The role backfill lifts one event guard
 * for a single update, so it depends on the trigger name that the install function uses.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "data_local/schema/guard_sql.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/schema/outbox_guards.h"

namespace pos::schema {

namespace {

using guard_sql::Columns;
using guard_sql::refusingTrigger;
using guard_sql::refusingTriggerIfAbsent;
using guard_sql::utcShape;
using outbox_sql::verifiedAdjustmentMovementExists;

// Shared by the install function and the role backfill, which looks the trigger up by this name;
// two differing names would leave the guard in place and make the backfill fail on verified
// events.
constexpr std::string_view kAdjustedEventUpdateTrigger = "trg_stock_conflict_adjusted_event_immutable_update";

// Columns frozen once an event is verified as adjusted. A column left out of this list stays
// writable on such an event. The list includes resolved_by_role, which is why the role backfill
// has to lift the guard.
const Columns& stockReconciliationEventColumns() {
    static const Columns columns = {"id",
                                    "affected_product_id",
                                    "local_tenant_id",
                                    "cloud_tenant_id",
                                    "local_store_id",
                                    "cloud_store_id",
                                    "local_branch_id",
                                    "cloud_branch_id",
                                    "device_ids_involved_json",
                                    "stock_before",
                                    "quantity_requested",
                                    "quantity_available",
                                    "oversell_quantity",
                                    "movement_ids_json",
                                    "sale_ids_json",
                                    "adjustment_movement_ids_json",
                                    "adjustment_evidence_verified",
                                    "detected_at",
                                    "resolution_status",
                                    "resolved_at",
                                    "resolved_by",
                                    "resolved_by_role",
                                    "admin_note"};
    return columns;
}

// Tests only the OLD row, so the update that first marks an event adjusted and verified still
// passes, and the row is frozen from the next update on.
const std::string& verifiedAdjustedOldEvent() {
    static const std::string sql = "OLD.resolution_status = 'adjusted' AND OLD.adjustment_evidence_verified = 1";
    return sql;
}

// The live task as written for a movement, apart from its state, lease and retry progress.
const Columns& deliveryTaskIdentityColumns() {
    // Used both to recognise a repeated insert and to refuse updates, so a column added here
    // tightens both rules.
    static const Columns columns = {"tenant_id",
                                    "store_id",
                                    "branch_id",
                                    "device_id",
                                    "local_record_id",
                                    "local_tenant_id",
                                    "local_store_id",
                                    "local_branch_id",
                                    "local_device_id",
                                    "created_by_device_id",
                                    "created_at_local",
                                    "conflict_status",
                                    "idempotency_key",
                                    "sequence_number",
                                    "requires_manager_review",
                                    "review_adopted_at",
                                    "review_adopted_by_user_id",
                                    "review_adopted_by_role"};
    return columns;
}

// The argument is the trigger's row alias, NEW for inserts and OLD for updates and deletes. Tasks
// for other entity types or for movements without a verified adjustment fall outside the
// condition, so the delivery guards let them through.
std::string forVerifiedMovement(std::string_view row) {
    const std::string r(row);
    return r + ".entity_type = 'stock_movement' AND " + verifiedAdjustmentMovementExists(r + ".entity_id");
}

// Lets a repeated insert of the same task through, since a BEFORE INSERT trigger runs before a
// conflict on id is resolved. Columns compared with "=" must hold values on both sides, while
// those compared with "IS" also match when both are null. State may differ from the stored row but
// must be one of the three live states; retry count and next attempt time are not compared.
std::string identicalLiveRowExists() {
    return "EXISTS (SELECT 1 FROM sync_tasks AS t WHERE t.id = NEW.id AND " +
           guard_sql::columnsCompare("t", "NEW",
                                     {"entity_type", "entity_id", "operation", "payload_json", "created_at"}, "=") +
           " AND " +
           guard_sql::columnsCompare(
               "t", "NEW",
               guard_sql::joinColumns({deliveryTaskIdentityColumns(), {"lease_claimed_at", "lease_attempt_id"}}),
               "IS") +
           " AND " + guard_sql::isOneOf("NEW.state", {"'pending'", "'syncing'", "'failed'"}) + ")";
}

std::string breaksDeliveryRule() {
    // While a task is syncing, next_attempt_at serves as the end of its lease. julianday counts in
    // days, so 30.0 / 1440.0 is 30 minutes: a lease claimed at 10:00 may end at 10:20, but not at
    // 10:00 or 10:31. COALESCE(..., 1) makes the lease invalid when its claim time cannot be
    // compared with created_at.
    const std::string invalidLease =
        "NEW.state = 'syncing' AND (NEW.lease_claimed_at IS NULL OR NOT " + utcShape("NEW.lease_claimed_at") +
        " OR NOT " + guard_sql::wellFormedLeaseAttemptId("NEW.lease_attempt_id") +
        " OR NEW.next_attempt_at IS NULL OR NOT " + utcShape("NEW.next_attempt_at") +
        " OR COALESCE(julianday(NEW.lease_claimed_at) < julianday(NEW.created_at), 1)"
        " OR julianday(NEW.next_attempt_at) <= julianday(NEW.lease_claimed_at)"
        " OR julianday(NEW.next_attempt_at) > julianday(NEW.lease_claimed_at) + (30.0 / 1440.0))";
    // Claim time and attempt id are tied together: a new claim time needs a new attempt id, and a
    // new attempt id needs the syncing state. Returning a task to pending or failed must therefore
    // leave both as they were. Taking over a syncing task whose lease ends at 10:20 is refused
    // with a claim at 10:15 and passes this clause at 10:20. IS NOT also counts a change from or
    // to null.
    return guard_sql::anyClauseOrUndecidable({
        guard_sql::anyColumnChanged(
            guard_sql::joinColumns({{"id", "entity_type", "entity_id", "operation", "payload_json"},
                                    deliveryTaskIdentityColumns(),
                                    {"created_at"}})),
        "NEW.state IS NULL OR " + guard_sql::isNoneOf("NEW.state", {"'pending'", "'syncing'", "'failed'"}),
        invalidLease,
        "NEW.lease_claimed_at IS NOT OLD.lease_claimed_at AND NEW.lease_attempt_id IS OLD.lease_attempt_id",
        // A new attempt only once the previous lease has run out.
        "NEW.lease_attempt_id IS NOT OLD.lease_attempt_id AND (NEW.state IS NOT 'syncing' OR (OLD.state = 'syncing' "
        "AND COALESCE(julianday(OLD.next_attempt_at) > julianday(NEW.lease_claimed_at), 0)))",
    });
}

// Requires the acknowledgement to be archived while its live task still exists and is syncing. The
// delete guard on sync_tasks in turn wants that archive row, so the order is archive first, then
// delete the live task.
std::string breaksExactAcknowledgementRule() {
    // Counts live tasks that agree with the new archive row. The live next_attempt_at must equal
    // the archived lease_expires_at and lie strictly after synced_at: with a lease ending at
    // 10:20, a sync at 10:05 fits and one at 10:20 does not. A task with a conflict or awaiting
    // manager review never matches, so it cannot be acknowledged.
    const std::string matchingLiveRows =
        "(SELECT COUNT(*) FROM sync_tasks AS live WHERE live.id = NEW.task_id AND " +
        guard_sql::columnsCompare("live", "NEW",
                                  {"entity_type", "entity_id", "operation", "payload_json", "retry_count",
                                   "lease_claimed_at", "lease_attempt_id", "created_at"},
                                  "=") +
        " AND live.next_attempt_at = NEW.lease_expires_at AND live.next_attempt_at IS NOT NULL AND " +
        utcShape("live.next_attempt_at") +
        " AND julianday(live.next_attempt_at) > julianday(NEW.synced_at) AND julianday(live.next_attempt_at) <= "
        "julianday(NEW.lease_claimed_at) + (30.0 / 1440.0) AND " +
        guard_sql::columnsCompare("live", "NEW",
                                  guard_sql::joinColumns({outbox_sql::scopeColumns(),
                                                          outbox_sql::cloudColumns(),
                                                          {"idempotency_key", "sequence_number"},
                                                          outbox_sql::adoptionColumns()}),
                                  "IS") +
        " AND live.state = 'syncing' AND live.conflict_status = 'none' AND live.requires_manager_review = 0)";
    // The receipt id must be non-blank and carry no outer spaces, so 'r1 ' is refused. The last
    // clause allows one archive row per task id and also one per movement, so a second task for
    // the same movement cannot be acknowledged either.
    return guard_sql::anyClauseOrUndecidable({
        "NEW.sync_receipt_id IS NULL OR TRIM(NEW.sync_receipt_id) = '' OR NEW.sync_receipt_id != "
        "TRIM(NEW.sync_receipt_id)",
        "NOT " + utcShape("NEW.synced_at") + " OR julianday(NEW.created_at) IS NULL",
        "NEW.lease_claimed_at IS NULL OR NEW.lease_expires_at IS NULL OR NEW.lease_attempt_id IS NULL OR NOT " +
            utcShape("NEW.lease_claimed_at") + " OR NOT " + utcShape("NEW.lease_expires_at") + " OR NOT " +
            guard_sql::wellFormedLeaseAttemptId("NEW.lease_attempt_id"),
        "NOT " +
            outbox_sql::leaseWindow("NEW.lease_claimed_at", "NEW.lease_expires_at", "NEW.synced_at", "NEW.created_at"),
        "NEW.retry_count < 0",
        matchingLiveRows + " != 1",
        "EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE s.task_id = NEW.task_id OR "
        "(s.entity_type = 'stock_movement' AND s.entity_id = NEW.entity_id))",
    });
}

}  // namespace

// Both triggers look at OLD.id, so a movement stays editable until a verified adjustment is bound
// to it. The frozen columns include quantity_before and quantity_after, so filling a missing
// quantity on a bound movement has to happen before the update guard exists.
void installStockConflictAdjustmentEvidenceGuards(SQLite::Database& db) {
    // Created only when absent: an evidence guard already in the file is never replaced by another definition.
    db.exec(refusingTriggerIfAbsent(
        "trg_stock_conflict_adjustment_evidence_immutable_update", "BEFORE UPDATE ON stock_movements",
        verifiedAdjustmentMovementExists("OLD.id") + " AND (" +
            guard_sql::anyColumnChanged({"product_id", "tenant_id", "store_id", "branch_id", "device_id",
                                         "quantity_delta", "quantity_before", "quantity_after", "type", "occurred_at",
                                         "sale_id", "reference", "operator_id", "conflict_status"}) +
            ")",
        "Bound stock conflict adjustment evidence is immutable"));
    db.exec(refusingTriggerIfAbsent("trg_stock_conflict_adjustment_evidence_immutable_delete",
                                    "BEFORE DELETE ON stock_movements", verifiedAdjustmentMovementExists("OLD.id"),
                                    "Bound stock conflict adjustment evidence cannot be deleted"));
}

void installAdjustedEventImmutabilityGuards(SQLite::Database& db) {
    // Compares column by column, so an update that writes the same values back to a verified event
    // is still accepted.
    db.exec(refusingTriggerIfAbsent(
        kAdjustedEventUpdateTrigger, "BEFORE UPDATE ON stock_reconciliation_events",
        verifiedAdjustedOldEvent() + " AND (" + guard_sql::anyColumnChanged(stockReconciliationEventColumns()) + ")",
        "Verified adjusted stock conflict event evidence is immutable"));
    db.exec(refusingTriggerIfAbsent("trg_stock_conflict_adjusted_event_immutable_delete",
                                    "BEFORE DELETE ON stock_reconciliation_events", verifiedAdjustedOldEvent(),
                                    "Verified adjusted stock conflict event evidence cannot be deleted"));
}

// Opens no transaction itself. The caller must hold one, because if the update throws after the
// trigger is dropped, only a rollback brings the guard back.
void backfillLegacyStockConflictResolverRoles(SQLite::Database& db) {
    // The event guard refuses any change to a verified adjusted event, this one too. Filling a missing role
    // with "legacy_unknown" changes no evidence, so the guard steps aside for this one statement and is put
    // back exactly as it was, in the same transaction.
    std::string savedGuard;
    {
        // sqlite_master keeps the trigger's CREATE text, so running that text again restores the
        // definition this database had, even if the install function would now write another. The
        // inner block closes this read before the trigger is dropped.
        SQLite::Statement read(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
        read.bind(1, std::string(kAdjustedEventUpdateTrigger));
        if (read.executeStep()) savedGuard = read.getColumn(0).getString();
    }
    if (!savedGuard.empty()) guard_sql::dropTrigger(db, kAdjustedEventUpdateTrigger);
    // Only settled events that record both who resolved them and when get the placeholder role.
    // Events lacking either are left alone, and a second run finds nothing to change because the
    // role is no longer null.
    SQLite::Statement update(
        db,
        "UPDATE stock_reconciliation_events SET resolved_by_role = ? WHERE resolution_status IN ('resolved', "
        "'ignoredWithNote', 'adjusted') AND resolved_at IS NOT NULL AND TRIM(resolved_at) != '' AND resolved_by IS "
        "NOT NULL AND TRIM(resolved_by) != '' AND resolved_by_role IS NULL");
    update.bind(1, "legacy_unknown");
    update.exec();
    // An empty string means no guard existed beforehand, and none is created here; that is left to
    // installAdjustedEventImmutabilityGuards.
    if (!savedGuard.empty()) db.exec(savedGuard);
}

void installStockConflictAdjustmentDeliveryEvidenceGuards(SQLite::Database& db) {
    // The views point at string literals, which outlive the array, whereas the condition is
    // assembled at run time and must be owned.
    struct DeliveryGuard {
        std::string_view name;
        std::string_view event;
        std::string when;
        std::string_view message;
    };
    // Together these follow a delivery from start to end: one live task, controlled lease changes,
    // an exact acknowledgement, then removal of the live task. The archive row is the final
    // record, so deleting it is refused without exception.
    const DeliveryGuard guards[] = {
        {"trg_stock_conflict_adjustment_delivery_live_task_insert_exclusive", "BEFORE INSERT ON sync_tasks",
         forVerifiedMovement("NEW") + " AND NOT " + identicalLiveRowExists(),
         "Verified stock conflict adjustment cannot accept an additional live delivery task"},
        {"trg_stock_conflict_adjustment_delivery_live_task_immutable_update", "BEFORE UPDATE ON sync_tasks",
         forVerifiedMovement("OLD") + " AND (" + breaksDeliveryRule() + ")",
         "Verified stock conflict adjustment delivery task mutation evidence is immutable"},
        {"trg_stock_conflict_adjustment_delivery_live_task_delete_requires_ack", "BEFORE DELETE ON sync_tasks",
         forVerifiedMovement("OLD") + " AND NOT EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE " +
             outbox_sql::acknowledgementMirrorsLive("s", "OLD") + ")",
         "Verified stock conflict adjustment delivery task requires an exact synced acknowledgement before deletion"},
        {"trg_stock_conflict_adjustment_delivery_archive_exact_insert", "BEFORE INSERT ON synced_sync_tasks",
         forVerifiedMovement("NEW") + " AND (" + breaksExactAcknowledgementRule() + ")",
         "Verified stock conflict adjustment acknowledgement requires one exact live task and exclusive archive "
         "identity"},
        {"trg_stock_conflict_adjustment_delivery_archive_immutable_update", "BEFORE UPDATE ON synced_sync_tasks",
         forVerifiedMovement("OLD") + " AND (" +
             guard_sql::anyColumnChanged(guard_sql::joinColumns(
                 {{"sync_receipt_id", "task_id", "entity_type", "entity_id", "operation", "payload_json"},
                  outbox_sql::scopeColumns(),
                  {"idempotency_key", "sequence_number", "retry_count", "created_at", "synced_at", "lease_claimed_at",
                   "lease_expires_at", "lease_attempt_id", "response_body", "remote_status_code", "remote_outcome",
                   "remote_error_code"},
                  outbox_sql::adoptionColumns()})) +
             ")",
         "Verified stock conflict adjustment synced acknowledgement is immutable"},
        {"trg_stock_conflict_adjustment_delivery_archive_immutable_delete", "BEFORE DELETE ON synced_sync_tasks",
         forVerifiedMovement("OLD"), "Verified stock conflict adjustment synced acknowledgement cannot be deleted"},
    };
    // Dropping by name first lets a changed definition reach a database that already has these
    // triggers. Between the two loops the tables are unguarded, so no delivery write should come
    // in between.
    for (const auto& guard : guards) guard_sql::dropTrigger(db, guard.name);
    for (const auto& guard : guards) db.exec(refusingTrigger(guard.name, guard.event, guard.when, guard.message));
}

}  // namespace pos::schema
