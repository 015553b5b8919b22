/*
 * Follows an acknowledged task from its lease into the synced history, and the sale it belongs to
 * as its sync time is set. The fixture holds one unsynced sale, and its helpers lease a task for
 * it and build the matching acknowledgement. Tests then finalize that acknowledgement, alone or
 * inside the caller's transaction, and look at the live queue, the history and the sale together,
 * since the three must change as one. Record validation and the history list are tested
 * separately.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::pendingSyncTask;
using test::stateErrorOf;

const DateTime kAckClaim = DateTime::utc(2024, 1, 1, 1);
// Ten seconds into a lease of 300, so it is valid for a freshly claimed task.
const DateTime kAckSynced = kAckClaim.addSeconds(10);

// A table name cannot be bound as a parameter, so it is joined into the SQL; the callers pass
// fixed names.
long long countRows(SqliteLocalStore& store, const std::string& table) {
    return store.connection().execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

// Tells three situations apart: the sync time as text, \"null\" for a sale not yet synced, and
// \"missing\" when there is no such sale.
std::string saleSyncedAt(SqliteLocalStore& store, const std::string& saleId) {
    SQLite::Statement query(store.connection(), "SELECT COALESCE(synced_at, 'null') FROM sales WHERE id = ?");
    query.bind(1, saleId);
    return query.executeStep() ? query.getColumn(0).getString() : "missing";
}

class SyncedHistoryTest : public ::testing::Test {
protected:
    // Inserts the sale that the acknowledgements will mark. Its creation at 00:00:00 is an hour
    // before the claim and is the lower bound for its sync time.
    SyncedHistoryTest() {
        store().connection().exec(
            "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, total_amount, status, "
            "created_at) VALUES ('sale_1', 't1', 's1', 'b1', 'd1', 'op', 10.0, 'completed', "
            "'2024-01-01T00:00:00.000Z')");
    }
    SqliteLocalStore& store() { return _fixture.store(); }
    // A "sale" task of sale_1, queued and leased at kAckClaim.
    SyncTask leasedSaleTask(const std::string& id, std::int64_t sequence) {
        SyncTask task = pendingSyncTask(id, sequence);
        // Points the task at the fixture's sale, so that finalizing it has a row to mark.
        task.entityId = "sale_1";
        store().enqueue(task);
        return *store().claimSyncTaskAttempt(kAckClaim, task, task);
    }
    static outbox::SuccessfulSyncAcknowledgement acknowledgement(const SyncTask& task, DateTime syncedAt = kAckSynced,
                                                                 std::string receipt = "receipt_1") {
        // Carries the leased copy with it; finalizing compares that copy with the live row, so a
        // test can make it stale by renewing the lease.
        return {.remoteOutcome = "APPLIED",
                .remoteStatusCode = 200,
                .responseBody = "{\"receipt\":{}}",
                .syncReceiptId = std::move(receipt),
                .syncedAt = syncedAt,
                .task = task};
    }

    test::TempStore _fixture;
};

TEST_F(SyncedHistoryTest, FinalisingMovesTheAttemptIntoOneHistoryAndMarksTheSaleSynced) {
    const SyncTask leased = leasedSaleTask("task_1", 1);
    store().finalizeSuccessfulSyncTask(acknowledgement(leased));
    EXPECT_EQ(countRows(store(), "sync_tasks"), 0);
    EXPECT_EQ(countRows(store(), "resolved_sync_tasks"), 0);
    const auto history = store().getSyncedSyncTasks();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().syncReceiptId, "receipt_1");
    EXPECT_EQ(history.front().leaseAttemptId, leased.leaseAttemptId);
    // The lease expiry, held in nextAttemptAt while the task was live, is kept in the history as
    // proof that the acknowledgement came in time.
    EXPECT_EQ(history.front().leaseExpiresAt, kAckClaim.addSeconds(300));
    EXPECT_EQ(saleSyncedAt(store(), "sale_1"), kAckSynced.toIso8601());

    // Repeated with the same evidence: nothing changes; with another receipt: refused.
    store().finalizeSuccessfulSyncTask(acknowledgement(leased));
    EXPECT_EQ(countRows(store(), "synced_sync_tasks"), 1);
    EXPECT_EQ(stateErrorOf([&] { store().finalizeSuccessfulSyncTask(acknowledgement(leased, kAckSynced, "receipt_2")); }),
              "Cannot finalize a missing task with a different acknowledgement");
}

TEST_F(SyncedHistoryTest, TheJoiningAcknowledgementCommitsAndRollsBackWithItsCaller) {
    const SyncTask leased = leasedSaleTask("task_1", 1);
    // With no transaction open the call refuses instead of starting its own, and the task stays in
    // the queue.
    EXPECT_EQ(stateErrorOf([&] { store().finalizeSuccessfulSyncTaskInOpenTransaction(acknowledgement(leased)); }),
              "This acknowledgement must join an open transaction of the caller.");
    EXPECT_EQ(countRows(store(), "sync_tasks"), 1);

    // The caller fails after the acknowledgement: neither its own write nor the acknowledgement stays.
    EXPECT_THROW(store().runInImmediateTransaction([&] {
        // A write of the caller's own, made before the acknowledgement, so the rollback can be
        // seen to cover both.
        store().connection().exec("UPDATE sales SET operator_id = 'op_2' WHERE id = 'sale_1'");
        store().finalizeSuccessfulSyncTaskInOpenTransaction(acknowledgement(leased));
        // The exception passes out through runInImmediateTransaction, which undoes the work and
        // lets the caller see the error.
        throw StateError("the caller's next write failed");
    }),
                 StateError);
    EXPECT_EQ(countRows(store(), "sync_tasks"), 1);
    EXPECT_EQ(countRows(store(), "synced_sync_tasks"), 0);
    EXPECT_EQ(saleSyncedAt(store(), "sale_1"), "null");
    EXPECT_EQ(store().connection().execAndGet("SELECT operator_id FROM sales WHERE id = 'sale_1'").getString(), "op");

    // The rollback restored the row exactly, so the same leased copy still matches and the
    // acknowledgement can be repeated.
    store().runInImmediateTransaction([&] { store().finalizeSuccessfulSyncTaskInOpenTransaction(acknowledgement(leased)); });
    EXPECT_EQ(countRows(store(), "sync_tasks"), 0);
    EXPECT_EQ(countRows(store(), "synced_sync_tasks"), 1);
    EXPECT_EQ(saleSyncedAt(store(), "sale_1"), kAckSynced.toIso8601());
    EXPECT_EQ(store().transactionDepth(), 0);
}

TEST_F(SyncedHistoryTest, SaleSyncTimeOnlyMovesForward) {
    store().finalizeSuccessfulSyncTask(acknowledgement(leasedSaleTask("task_1", 1)));
    // A second task of the same sale, acknowledged one microsecond earlier than the first.
    // Finalizing it succeeds, but the sale keeps the later time.
    store().finalizeSuccessfulSyncTask(
        acknowledgement(leasedSaleTask("task_2", 2), kAckSynced.addMicros(-1), "receipt_2"));
    EXPECT_EQ(saleSyncedAt(store(), "sale_1"), kAckSynced.toIso8601());
    // A time five microseconds later does move the sale forward, and the store in the scope
    // matches the sale's own.
    store().markSaleSynced("sale_1", kAckSynced.addMicros(5), {.storeId = "s1"});
    EXPECT_EQ(saleSyncedAt(store(), "sale_1"), kAckSynced.addMicros(5).toIso8601());

    // Each call must be refused: a time before the sale was created, a local time, a scope naming
    // another store, and an ID with a leading space.
    const std::pair<std::function<void()>, const char*> refused[] = {
        {[&] { store().markSaleSynced("sale_1", DateTime::utc(2023, 12, 31)); },
         "Sale sync timestamp cannot precede receipt creation"},
        {[&] { store().markSaleSynced("sale_1", kAckSynced.toLocal()); }, "Sale sync timestamp must use UTC"},
        {[&] { store().markSaleSynced("sale_1", kAckSynced, {.storeId = "s2"}); },
         "Cannot finalize sync for a missing or out-of-scope sale"},
        {[&] { store().markSaleSynced(" sale_1", kAckSynced); },
         "Synced sale ID must be a canonical non-empty identity"},
    };
    for (const auto& [action, message] : refused) EXPECT_EQ(stateErrorOf(action), message);
}

TEST_F(SyncedHistoryTest, StaleCopyOrBadAcknowledgementChangesNothing) {
    const SyncTask leased = leasedSaleTask("task_1", 1);
    const SyncTask renewed = *store().renewSyncTaskLease(leased, kAckClaim.addSeconds(100));
    // A stale copy throws here, whereas finalizing a rejection with a stale copy returns false.
    EXPECT_EQ(stateErrorOf([&] { store().finalizeSuccessfulSyncTask(acknowledgement(leased)); }),
              "Sync acknowledgement does not match the current durable task attempt");
    auto lowerCase = acknowledgement(renewed);
    // The outcome is compared with its case: \"APPLIED\" is accepted, \"applied\" is not.
    lowerCase.remoteOutcome = "applied";
    EXPECT_EQ(stateErrorOf([&] { store().finalizeSuccessfulSyncTask(lowerCase); }),
              "Sync acknowledgement remote outcome must be a complete successful transport tuple");
    EXPECT_EQ(stateErrorOf([&] { store().finalizeSuccessfulSyncTask(acknowledgement(renewed, kAckSynced.toLocal())); }),
              "Successful sync timestamp must use UTC");
    // None of the refusals may touch the queue, the history or the sale, and the renewed copy has
    // to stay valid for the call below.
    EXPECT_EQ(countRows(store(), "sync_tasks"), 1);
    EXPECT_EQ(countRows(store(), "synced_sync_tasks"), 0);
    EXPECT_EQ(saleSyncedAt(store(), "sale_1"), "null");

    // The history still needs a receipt ID, so one is derived from the task ID and the sync time
    // in microseconds: synced_task_1_1704070810000000 for 01:00:10.
    store().finalizeSuccessfulSyncTask(acknowledgement(renewed, kAckSynced, ""));
    EXPECT_EQ(store().getSyncedSyncTasks().front().syncReceiptId,
              "synced_task_1_" + std::to_string(kAckSynced.microsecondsSinceEpoch()));
}

TEST(SyncedSyncTaskRecord, ValidationOfOutcomeAndLeaseWindow) {
    SyncTask task = pendingSyncTask("t1", 1);
    task.state = SyncState::syncing;
    // The lease is filled in by hand because the record is built from the task alone, without a
    // store or a claim.
    task.leaseClaimedAt = kAckClaim;
    task.nextAttemptAt = kAckClaim.addSeconds(300);
    task.leaseAttemptId = "lease_" + std::string(32, 'a');
    const SyncedSyncTaskRecord valid = outbox::buildSyncedSyncTaskRecord(
        {.remoteOutcome = "APPLIED", .remoteStatusCode = 200, .syncReceiptId = "r1", .syncedAt = kAckSynced}, task);
    const std::string tuple = "Sync acknowledgement remote outcome must be a complete successful transport tuple";
    const std::string window = "Sync acknowledgement lease window must use valid bounded UTC chronology";
    // Each entry changes a valid record in one way. Status 201 with DUPLICATE is a success too,
    // and status and outcome may both be absent, but an error code contradicts a success. The sync
    // time must lie before the expiry, so the expiry itself fails and one microsecond earlier
    // passes. A window of thirty minutes and one second is too long.
    const std::pair<std::function<void(SyncedSyncTaskRecord&)>, std::string> cases[] = {
        {[](auto&) {}, ""},
        {[](auto& r) { r.remoteOutcome = "applied"; }, tuple},
        {[](auto& r) { r.remoteStatusCode = 201, r.remoteOutcome = "DUPLICATE"; }, ""},
        {[](auto& r) { r.remoteStatusCode = 300; }, tuple},
        {[](auto& r) { r.remoteErrorCode = "late"; }, tuple},
        {[](auto& r) { r.remoteStatusCode = std::nullopt, r.remoteOutcome = std::nullopt; }, ""},
        {[](auto& r) { r.syncedAt = *r.leaseExpiresAt; }, window},
        {[](auto& r) { r.syncedAt = r.leaseExpiresAt->addMicros(-1); }, ""},
        {[](auto& r) { r.leaseExpiresAt = r.leaseClaimedAt->addSeconds(30 * 60 + 1); }, window},
        {[](auto& r) { r.leaseExpiresAt = std::nullopt; },
         "Sync acknowledgement lease start and expiry evidence must be supplied together"},
        {[](auto& r) { r.syncedAt = r.createdAt.addMicros(-1); },
         "Sync acknowledgement timestamp cannot precede task creation"},
        {[](auto& r) { r.taskId = std::string(513, 'x'); }, "Synced task ID exceeds the supported length"},
    };
    for (const auto& [change, message] : cases) {
        SyncedSyncTaskRecord record = valid;
        change(record);
        EXPECT_EQ(stateErrorOf([&] { outbox::validateSyncedSyncTaskRecord(record); }), message) << message;
    }
    // Legacy records skip the length limit: 4096 characters pass here, while 513 are refused
    // above.
    SyncedSyncTaskRecord legacy = valid;
    legacy.taskId = std::string(4096, 'x');
    EXPECT_EQ(stateErrorOf([&] { outbox::validateSyncedSyncTaskRecord(legacy, true); }), "");
}

TEST(SyncedHistoryList, DeviceFilterIsExactAndNewestComesFirst) {
    test::GuardedStore guarded;
    guarded.dropGuards();
    // As in the resolved history, the two times differ by 123 microseconds and would sort the
    // wrong way round as text.
    guarded.exec(test::insertAcknowledgement({{"synced_at", "'2024-01-01T00:02:00.000Z'"}}));
    guarded.exec(test::insertAcknowledgement(
        {{"sync_receipt_id", "'r_2'"}, {"task_id", "'t_2'"}, {"synced_at", "'2024-01-01T00:02:00.000123Z'"}}));
    // This row has no device, so the filter for d1 must leave it out.
    guarded.exec(test::insertAcknowledgement({{"sync_receipt_id", "'r_3'"}, {"task_id", "'t_3'"}, {"device_id", "NULL"}}));
    std::vector<std::string> receipts;
    for (const auto& record : guarded.fixture().repository().listSyncedSyncTasks("b1", "d1", "s1", "t1")) {
        receipts.push_back(record.syncReceiptId);
    }
    EXPECT_EQ(receipts, (std::vector<std::string>{"r_2", "receipt_1"}));
}

}  // namespace
}  // namespace pos
