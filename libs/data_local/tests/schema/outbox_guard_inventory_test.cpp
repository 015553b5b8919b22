/*
 * Pins the guards that a freshly opened store holds and shows that opening restores a definition
 * that has drifted. The two name lists are looked up in sqlite_master through GuardedStore, and a
 * total catches triggers that are not listed. The second test swaps one guard for a trigger that
 * refuses nothing, reopens the store and judges by behaviour, since a lookup by name would succeed
 * either way.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string_view>

#include "data_local/tests/schema/outbox_guard_fixture.h"

namespace pos {
namespace {

// A trigger added to the schema needs its name here, because the total is compared as well as the
// names. A name listed twice would upset that total too.
constexpr std::string_view kGuardTriggers[] = {
    "trg_sync_lease_attempt_reservation_immutable_update",
    "trg_sync_lease_attempt_reservation_immutable_delete",
    "trg_sync_lease_attempt_reservation_requires_issued_evidence_insert",
    "trg_sync_task_lease_attempt_reserve_insert",
    "trg_sync_task_lease_attempt_reserve_update",
    "trg_sync_task_lease_attempt_record_insert",
    "trg_sync_task_lease_attempt_record_update",
    "trg_synced_sync_task_lease_attempt_current_live_insert",
    "trg_synced_sync_task_lease_attempt_current_live_update",
    "trg_synced_sync_task_lease_attempt_requires_reservation_insert",
    "trg_synced_sync_task_lease_attempt_binding_immutable_update",
    "trg_synced_sync_task_lease_attempt_requires_reservation_update",
    "trg_synced_sync_task_lease_attempt_requires_current_live_insert",
    "trg_synced_sync_task_lease_attempt_requires_current_live_update",
    "trg_sync_task_lease_attempt_archive_exclusive_insert",
    "trg_sync_task_lease_attempt_archive_exclusive_update",
    "trg_synced_sync_task_lease_attempt_live_exclusive_insert",
    "trg_synced_sync_task_lease_attempt_live_exclusive_update",
    "trg_sync_task_idempotency_identity_exclusive_insert",
    "trg_sync_task_idempotency_identity_exclusive_update",
    "trg_sync_task_sequence_identity_exclusive_insert",
    "trg_sync_task_sequence_identity_exclusive_update",
    "trg_sync_task_attempt_lifecycle_shape_insert",
    "trg_sync_task_attempt_lifecycle_shape_update",
    "trg_sync_task_attempt_lifecycle_transition_update",
    "trg_sync_task_live_row_replacement_insert",
    "trg_sync_task_live_identity_immutable_update",
    "trg_sync_task_delete_requires_terminal_disposition",
    "trg_sync_task_cloud_mapping_canonical_insert",
    "trg_sync_task_cloud_mapping_write_once_update",
    "trg_resolved_sync_task_requires_current_live_insert",
    "trg_resolved_sync_task_history_insert_guard",
    "trg_resolved_sync_task_history_immutable_update",
    "trg_resolved_sync_task_history_immutable_delete",
    "trg_sync_task_terminal_history_exclusive_insert",
    "trg_sync_task_terminal_history_exclusive_update",
    "trg_synced_sync_task_resolved_history_exclusive_insert",
    "trg_resolved_sync_task_synced_history_exclusive_insert",
    "trg_synced_sync_task_history_insert_guard",
    "trg_synced_sync_task_history_immutable_update",
    "trg_synced_sync_task_history_immutable_delete",
    "trg_stock_conflict_adjustment_evidence_immutable_update",
    "trg_stock_conflict_adjustment_evidence_immutable_delete",
    "trg_stock_conflict_adjusted_event_immutable_update",
    "trg_stock_conflict_adjusted_event_immutable_delete",
    "trg_stock_conflict_adjustment_delivery_live_task_insert_exclusive",
    "trg_stock_conflict_adjustment_delivery_live_task_immutable_update",
    "trg_stock_conflict_adjustment_delivery_live_task_delete_requires_ack",
    "trg_stock_conflict_adjustment_delivery_archive_exact_insert",
    "trg_stock_conflict_adjustment_delivery_archive_immutable_update",
    "trg_stock_conflict_adjustment_delivery_archive_immutable_delete",
};

// Indexes are looked up by name without a total, so a new one must be listed here before its
// absence is noticed. The first entry is the only one without the _unique ending, so dropGuards
// leaves it in place.
constexpr std::string_view kGuardIndexes[] = {
    "idx_sync_lease_attempt_reservations_task",       "idx_sync_tasks_lease_attempt_id_unique",
    "idx_synced_sync_tasks_lease_attempt_id_unique",  "idx_sync_tasks_idempotency_key_unique",
    "idx_synced_sync_tasks_idempotency_key_unique",   "idx_resolved_sync_tasks_idempotency_key_unique",
    "idx_sync_tasks_sequence_number_unique",          "idx_synced_sync_tasks_sequence_number_unique",
    "idx_resolved_sync_tasks_sequence_number_unique", "idx_resolved_sync_tasks_remote_operation_id_unique",
    "idx_resolved_sync_tasks_task_id_unique",         "idx_synced_sync_tasks_task_id_unique",
};

TEST(OutboxGuardInventory, AFreshDatabaseHasEveryGuard) {
    test::GuardedStore store;
    for (const auto name : kGuardTriggers) EXPECT_TRUE(store.hasTrigger(name)) << name;
    for (const auto name : kGuardIndexes) EXPECT_TRUE(store.hasIndex(name)) << name;
    // The total finds what the lookups cannot: a trigger that was added, or left behind after a
    // rename, without an entry in kGuardTriggers.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"),
              static_cast<long long>(std::size(kGuardTriggers)) + 1);  // and the LAN journal trigger
}

TEST(OutboxGuardInventory, OpeningReplacesAnOlderDefinition) {
    test::GuardedStore store;
    store.exec("DROP TRIGGER trg_sync_task_live_row_replacement_insert");
    // The old name now carries a body that refuses nothing. Creating guards only where the name is
    // missing would leave it there, so the test passes only if opening replaces a trigger that
    // already exists.
    store.exec(
        "CREATE TRIGGER trg_sync_task_live_row_replacement_insert BEFORE INSERT ON sync_tasks BEGIN SELECT 1; END");
    store.fixture().reopen();
    store.exec(test::insertLiveTask());
    // The insert above is kept, so this one meets a stored task_1. Sequence number 2 keeps the
    // rows from clashing on that identity as well, and the expected text is the refusal that the
    // emptied trigger could not give.
    EXPECT_EQ(store.refusalOf(test::insertLiveTask({{"sequence_number", "2"}})),
              "Existing live sync task rows cannot be replaced");
}

}  // namespace
}  // namespace pos
