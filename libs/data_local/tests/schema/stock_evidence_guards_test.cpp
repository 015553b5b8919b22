/*
 * Checks the SQLite triggers that protect stock conflict events resolved as adjusted, the
 * movements they list and the sync task that delivers such a movement. Small builders assemble the
 * SQL; two tests pass it to expectRefusals as cases of name, setup, tried statement and message,
 * and two reopen the store to see how old rows and existing triggers fare. The id mv_adj links
 * movement, event, task and acknowledgement. Order counts: a delivery task has to be queued before
 * its event is verified.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/schema/outbox_guards.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"

namespace pos {
namespace {

using test::GuardCase;
using test::sqlText;

// The id is the one that verifiedEvent lists. The delivery test never inserts this row, so the
// refusals there don't depend on it.
constexpr std::string_view kMovement =
    "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, device_id, quantity_delta, type, "
    "occurred_at, conflict_status) VALUES ('mv_adj', 'p1', 't1', 's1', 'b1', 'd1', 1, 'adjustment', "
    "'2024-01-01T00:30:00.000Z', 'none')";

// A stock conflict event resolved as 'adjusted', listing `movementIds` (JSON text) as its adjustment movements.
std::string insertAdjustedEvent(std::string_view id, std::string_view movementIds, bool verified,
                                std::string_view role = "'manager'") {
    // sqlText quotes id and movementIds, so a list that isn't JSON can be stored too. role goes in
    // as raw SQL: callers pass it with its own quotes or as the bare word NULL. The quantities
    // agree, with 6 requested against 5 available giving an oversell of 1.
    return "INSERT INTO stock_reconciliation_events (id, affected_product_id, device_ids_involved_json, stock_before, "
           "quantity_requested, quantity_available, oversell_quantity, movement_ids_json, sale_ids_json, "
           "adjustment_movement_ids_json, adjustment_evidence_verified, detected_at, resolution_status, resolved_at, "
           "resolved_by, resolved_by_role, admin_note) VALUES (" +
           sqlText(id) + ", 'p1', '[]', 5, 6, 5, 1, '[]', '[]', " + sqlText(movementIds) + ", " +
           (verified ? "1" : "0") + ", '2024-01-01T00:00:00.000Z', 'adjusted', '2024-01-01T01:00:00.000Z', 'u1', " +
           std::string(role) + ", 'counted')";
}

const std::string& verifiedEvent() {
    // The raw string is a JSON array holding the id from kMovement. The text is built once and
    // kept, so the returned reference stays valid.
    static const std::string sql = insertAdjustedEvent("evt_1", R"(["mv_adj"])", true);
    return sql;
}

// The delivery task of the adjustment movement, queued before its event was verified.
std::string deliveryTask(const test::SqlValues& values = {}) {
    test::SqlValues all = {
        {"entity_type", "'stock_movement'"}, {"entity_id", "'mv_adj'"}, {"payload_json", "'{\"id\":\"mv_adj\"}'"}};
    // The caller's values come after the three fixed ones, so a case can add columns such as id or
    // sequence_number and keep the entity and payload that tie the task to mv_adj.
    all.insert(all.end(), values.begin(), values.end());
    return test::insertLiveTask(all);
}

std::string deliveryAcknowledgement(const test::SqlValues& values = {}) {
    test::SqlValues all = {
        {"entity_type", "'stock_movement'"}, {"entity_id", "'mv_adj'"}, {"payload_json", "'{\"id\":\"mv_adj\"}'"}};
    all.insert(all.end(), values.begin(), values.end());
    return test::insertAcknowledgement(all);
}

std::string claimDelivery(std::string_view attempt, std::string_view claimedAt, std::string_view expiresAt) {
    // There is no WHERE, so this claims every task in the table; the cases that use it have queued
    // just one. The end of the lease is stored in next_attempt_at.
    return "UPDATE sync_tasks SET state = 'syncing', lease_attempt_id = " + sqlText(attempt) +
           ", lease_claimed_at = " + sqlText(claimedAt) + ", next_attempt_at = " + sqlText(expiresAt);
}

TEST(StockEvidenceGuards, VerifiedAdjustmentEvidenceIsFixed) {
    test::GuardedStore store;
    const std::string movement(kMovement);
    // The cases vary the conditions of the guards: whether the event is verified and whether its
    // list is JSON. Changing and deleting have different messages, so the text tells which guard
    // fired. The setups insert mv_adj and evt_1 repeatedly, so each case depends on starting
    // without the rows of the one before.
    test::expectRefusals(store, {
                                    {"a bound movement changed",
                                     {movement, verifiedEvent()},
                                     "UPDATE stock_movements SET quantity_delta = 2",
                                     "Bound stock conflict adjustment evidence is immutable"},
                                    {"a bound movement deleted",
                                     {movement, verifiedEvent()},
                                     "DELETE FROM stock_movements",
                                     "Bound stock conflict adjustment evidence cannot be deleted"},
                                    {"a movement of an unverified event",
                                     {movement, insertAdjustedEvent("evt_1", R"(["mv_adj"])", false)},
                                     "DELETE FROM stock_movements",
                                     ""},
                                    {"an event whose list is not JSON",
                                     {movement, insertAdjustedEvent("evt_1", "mv_adj", true)},
                                     "DELETE FROM stock_movements",
                                     ""},
                                    {"the note of a verified event",
                                     {verifiedEvent()},
                                     "UPDATE stock_reconciliation_events SET admin_note = 'recounted'",
                                     "Verified adjusted stock conflict event evidence is immutable"},
                                    {"the note of an unverified event",
                                     {insertAdjustedEvent("evt_1", R"(["mv_adj"])", false)},
                                     "UPDATE stock_reconciliation_events SET admin_note = 'recounted'",
                                     ""},
                                    {"a verified event deleted",
                                     {verifiedEvent()},
                                     "DELETE FROM stock_reconciliation_events",
                                     "Verified adjusted stock conflict event evidence cannot be deleted"},
                                });
}

TEST(StockEvidenceGuards, TheDeliveryStaysWithItsOneTaskUntilAcknowledged) {
    test::GuardedStore store;
    const std::string claim = claimDelivery(test::kAttempt, test::kClaimedAt, test::kExpiresAt);
    // The task has to come before the event: once a verified event lists mv_adj, even a first task
    // for it is refused, as the second case shows. The claim comes last because it updates that
    // task.
    const std::vector<std::string> claimed = {deliveryTask(), verifiedEvent(), claim};
    const auto after = [&](std::vector<std::string> more) {
        std::vector<std::string> all = claimed;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Follows the task from queueing to deletion. A new attempt at 00:03 is refused because the
    // first lease is still running; the one at 00:07 comes after its end. An acknowledgement with
    // NULL lease fields is refused, and so is a second one, even with another receipt id. A
    // resolution row doesn't permit deleting the task, because that takes a synced
    // acknowledgement, which in turn can't be changed or deleted.
    test::expectRefusals(
        store,
        {
            {"a second task for the movement",
             {deliveryTask(), verifiedEvent()},
             deliveryTask({{"id", "'task_2'"}, {"idempotency_key", "'task_2'"}, {"sequence_number", "2"}}),
             "Verified stock conflict adjustment cannot accept an additional live delivery task"},
            {"a first task after verification",
             {verifiedEvent()},
             deliveryTask(),
             "Verified stock conflict adjustment cannot accept an additional live delivery task"},
            {"a claim", {deliveryTask(), verifiedEvent()}, claim, ""},
            {"a move to conflict",
             {deliveryTask(), verifiedEvent()},
             "UPDATE sync_tasks SET state = 'conflict', last_error = 'x', requires_manager_review = 1",
             "Verified stock conflict adjustment delivery task mutation evidence is immutable"},
            {"a new attempt before the lease ran out", claimed,
             claimDelivery(test::kOtherAttempt, "2024-01-01T00:03:00.000Z", "2024-01-01T00:08:00.000Z"),
             "Verified stock conflict adjustment delivery task mutation evidence is immutable"},
            {"a new attempt after the lease ran out", claimed,
             claimDelivery(test::kOtherAttempt, "2024-01-01T00:07:00.000Z", "2024-01-01T00:12:00.000Z"), ""},
            {"an acknowledgement without a lease", claimed,
             deliveryAcknowledgement(
                 {{"lease_attempt_id", "NULL"}, {"lease_claimed_at", "NULL"}, {"lease_expires_at", "NULL"}}),
             "Verified stock conflict adjustment acknowledgement requires one exact live task and exclusive archive "
             "identity"},
            {"a second acknowledgement", after({deliveryAcknowledgement()}),
             deliveryAcknowledgement({{"sync_receipt_id", "'receipt_2'"}}),
             "Verified stock conflict adjustment acknowledgement requires one exact live task and exclusive archive "
             "identity"},
            {"leaving after a rejection",
             after({test::insertResolution({{"entity_type", "'stock_movement'"},
                                            {"entity_id", "'mv_adj'"},
                                            {"payload_json", "'{\"id\":\"mv_adj\"}'"}})}),
             "DELETE FROM sync_tasks",
             "Verified stock conflict adjustment delivery task requires an exact synced acknowledgement before "
             "deletion"},
            {"leaving after the acknowledgement", after({deliveryAcknowledgement()}), "DELETE FROM sync_tasks", ""},
            {"the acknowledgement changed", after({deliveryAcknowledgement()}),
             "UPDATE synced_sync_tasks SET response_body = 'x'",
             "Verified stock conflict adjustment synced acknowledgement is immutable"},
            {"the acknowledgement deleted", after({deliveryAcknowledgement()}), "DELETE FROM synced_sync_tasks",
             "Verified stock conflict adjustment synced acknowledgement cannot be deleted"},
        });
}

// Files from before resolver roles have the role column without its checks.
void useLegacyEventTable(test::GuardedStore& store) {
    // SQLite drops a table's triggers along with it, so the caller has to install the event guards
    // again.
    store.exec("DROP TABLE stock_reconciliation_events");
    store.exec(
        "CREATE TABLE stock_reconciliation_events (id TEXT PRIMARY KEY, affected_product_id TEXT NOT NULL, "
        "local_tenant_id TEXT, cloud_tenant_id TEXT, local_store_id TEXT, cloud_store_id TEXT, local_branch_id TEXT, "
        "cloud_branch_id TEXT, device_ids_involved_json TEXT NOT NULL, stock_before INTEGER NOT NULL, "
        "quantity_requested INTEGER NOT NULL, quantity_available INTEGER NOT NULL, oversell_quantity INTEGER NOT NULL, "
        "movement_ids_json TEXT NOT NULL, sale_ids_json TEXT NOT NULL, adjustment_movement_ids_json TEXT, "
        "adjustment_evidence_verified INTEGER NOT NULL DEFAULT 0, detected_at TEXT NOT NULL, resolution_status TEXT "
        "NOT NULL DEFAULT 'needsReview', resolved_at TEXT, resolved_by TEXT, resolved_by_role TEXT, admin_note TEXT)");
}

TEST(StockEvidenceGuards, RoleBackfillFillsMissingRolesEvenOfVerifiedEvents) {
    test::GuardedStore store;
    useLegacyEventTable(store);
    // All three rows start with a NULL role. evt_verified and evt_open name u1 as resolver and end
    // up as legacy_unknown; evt_blank gets a resolver made of blanks, so its role stays NULL.
    store.exec(insertAdjustedEvent("evt_verified", R"(["mv_adj"])", true, "NULL"));
    store.exec(insertAdjustedEvent("evt_open", "[]", false, "NULL"));
    store.exec(insertAdjustedEvent("evt_blank", "[]", false, "NULL"));
    store.exec("UPDATE stock_reconciliation_events SET resolved_by = '   ' WHERE id = 'evt_blank'");
    // Installed before reopening, so that the back-fill meets a verified event that is already
    // protected.
    schema::installAdjustedEventImmutabilityGuards(store.db());
    const std::string guard =
        "SELECT sql FROM sqlite_master WHERE name = 'trg_stock_conflict_adjusted_event_immutable_update'";
    // A copy of the trigger text that outlives the reopening. The same text must be in place once
    // the roles are filled.
    const std::string guardBefore = store.db().execAndGet(guard).getString();

    // Marks the file as schema version 16, so that reopening upgrades it from there and fills the
    // roles.
    store.exec("PRAGMA user_version = 16");
    store.fixture().reopen();

    const std::string roles =
        "SELECT group_concat(id || '=' || COALESCE(resolved_by_role, 'null'), ', ') FROM "
        "(SELECT * FROM stock_reconciliation_events ORDER BY id)";
    EXPECT_EQ(store.db().execAndGet(roles).getString(),
              "evt_blank=null, evt_open=legacy_unknown, evt_verified=legacy_unknown");
    EXPECT_EQ(store.db().execAndGet(guard).getString(), guardBefore);
    // Tries the guard itself, not just its text: the back-fill could write to evt_verified, but an
    // ordinary update still can't.
    EXPECT_EQ(store.refusalOf("UPDATE stock_reconciliation_events SET admin_note = 'x' WHERE id = 'evt_verified'"),
              "Verified adjusted stock conflict event evidence is immutable");
}

TEST(StockEvidenceGuards, EvidenceGuardsAlreadyPresentAreKept) {
    test::GuardedStore store;
    store.exec("DROP TRIGGER trg_stock_conflict_adjustment_evidence_immutable_delete");
    // Has the name of the regular guard but refuses every deletion with its own message. Reopening
    // must leave a trigger of that name alone; replacing it would lose this text.
    store.exec(
        "CREATE TRIGGER trg_stock_conflict_adjustment_evidence_immutable_delete BEFORE DELETE ON stock_movements "
        "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    store.fixture().reopen();
    // The trigger fires per row, so there must be one to delete. No event lists this movement, so
    // the message can only come from the trigger created above.
    store.exec(std::string(kMovement));
    EXPECT_EQ(store.refusalOf("DELETE FROM stock_movements"), "kept");
}

}  // namespace
}  // namespace pos
