/*
 * Checks how a task leaves the live queue without being acknowledged: as a rejection that ends a
 * leased attempt, or as a supersession of a pending task. Two helpers build a matching history
 * record from a task, and the tests spoil one detail at a time to see it refused. Some tests keep
 * the database guards, and others drop them so that the store's own rules or hand-written rows can
 * be tested. The last tests cover record validation without a store, and the filter and order of
 * the history list.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::pendingSyncTask;
using test::stateErrorOf;

const DateTime kRejectClaim = DateTime::utc(2024, 1, 1, 1);

long long liveRowCount(SqliteLocalStore& store) {
    return store.connection().execAndGet("SELECT COUNT(*) FROM sync_tasks").getInt64();
}

// The rejection of the attempt as the coordinator records it.
ResolvedSyncTaskRecord rejectionOf(const SyncTask& task, DateTime resolvedAt) {
    // Copies the identity, scope and payload from the task, since the evidence has to match the
    // attempt it closes. The rejection itself counts as a failed attempt, hence the retry count
    // plus one.
    return {.resolutionId = "res_" + task.id,
            .taskId = task.id,
            .entityType = task.entityType,
            .entityId = task.entityId,
            .operation = task.operation,
            .payloadJson = task.payloadJson,
            .tenantId = task.tenantId,
            .storeId = task.storeId,
            .branchId = task.branchId,
            .deviceId = task.deviceId,
            .idempotencyKey = task.idempotencyKey,
            .sequenceNumber = task.sequenceNumber,
            .retryCount = task.retryCount + 1,
            .state = SyncState::failed,
            .createdAt = task.createdAt,
            .lastError = "duplicate sale",
            .resolvedAt = resolvedAt,
            .resolutionReason = "rejected by the server",
            .remoteStatusCode = 409,
            .remoteOutcome = "REJECTED",
            .remoteErrorCode = "duplicate_sale",
            .remoteOperationId = "op-1"};
}

// A pending task's supersession, its state and counters unchanged.
ResolvedSyncTaskRecord supersessionOf(const SyncTask& task) {
    // Starts from the rejection for the copied fields, then puts back the task's own counters and
    // removes the server's answer, because a superseded task was not rejected remotely.
    ResolvedSyncTaskRecord record = rejectionOf(task, kRejectClaim);
    record.retryCount = task.retryCount;
    record.state = task.state;
    record.lastError = task.lastError;
    record.nextAttemptAt = task.nextAttemptAt;
    // The reason has to be this exact constant: DeletionNeedsExactlyOneMatchingDisposition shows
    // that another wording does not permit the deletion.
    record.resolutionReason = std::string(schema::outbox_sql::kSupersededReason);
    record.remoteStatusCode = std::nullopt;
    record.remoteOutcome = record.remoteErrorCode = record.remoteOperationId = std::nullopt;
    return record;
}

TEST(ResolvedHistory, FinalisingARejectedAttemptMovesItIntoResolutionHistory) {
    test::TempStore fixture;
    auto& store = fixture.store();
    SyncTask failed = pendingSyncTask("task_1", 1);
    failed.state = SyncState::failed;
    failed.retryCount = 1;
    failed.lastError = "offline";
    store.enqueue(failed);
    // The claim keeps the retry count of 1, so a valid rejection of this attempt has to carry 2.
    const SyncTask leased = *store.claimSyncTaskAttempt(kRejectClaim, failed, failed);
    const DateTime rejectedAt = kRejectClaim.addSeconds(5);

    // A count of 1 would mean that the rejected attempt was not counted.
    ResolvedSyncTaskRecord sameCount = rejectionOf(leased, rejectedAt);
    sameCount.retryCount = 1;
    EXPECT_EQ(stateErrorOf([&] { store.finalizeResolvedSyncTask(leased, sameCount); }),
              "Resolved sync evidence does not match the rejected durable task attempt");
    // The start of 2023 lies a year before the claim, so the task cannot have been resolved then.
    EXPECT_EQ(stateErrorOf([&] { store.finalizeResolvedSyncTask(leased, rejectionOf(leased, DateTime::utc(2023))); }),
              "Resolved sync timestamp must use valid UTC chronology");
    // The renewal moves the stored expiry, which makes `leased` an outdated copy.
    const SyncTask renewed = *store.renewSyncTaskLease(leased, kRejectClaim.addSeconds(1));
    // The record itself is sound but the copy is stale, so the call returns false and leaves the
    // row alone, whereas bad evidence throws.
    EXPECT_FALSE(store.finalizeResolvedSyncTask(leased, rejectionOf(leased, rejectedAt)));
    EXPECT_EQ(liveRowCount(store), 1);

    EXPECT_TRUE(store.finalizeResolvedSyncTask(renewed, rejectionOf(renewed, rejectedAt)));
    EXPECT_EQ(liveRowCount(store), 0);
    const auto history = fixture.repository().listResolvedSyncTasks(std::nullopt, std::nullopt, std::nullopt, "t1");
    ASSERT_EQ(history.size(), 1u);
    // One earlier failure plus the rejection.
    EXPECT_EQ(history.front().retryCount, 2);
    // A rejected task goes into the resolved history only, not into the one for acknowledged
    // tasks.
    EXPECT_EQ(store.connection().execAndGet("SELECT COUNT(*) FROM synced_sync_tasks").getInt64(), 0);
    // Archiving the same record again is accepted without change; another id for the task is not.
    store.archiveResolvedSyncTask(history.front());
    ResolvedSyncTaskRecord other = history.front();
    other.resolutionId = "res_other";
    EXPECT_EQ(stateErrorOf([&] { store.archiveResolvedSyncTask(other); }),
              "Sync task is already resolved under a different resolution ID");
}

TEST(ResolvedHistory, SupersededPendingTaskLeavesOnlyWithItsExactDisposition) {
    test::TempStore fixture;
    auto& store = fixture.store();
    const SyncTask pending = pendingSyncTask("task_1", 1);
    store.enqueue(pending);
    const std::string undisposed = "Sync task task_1 cannot be deleted before one exact terminal disposition is recorded";
    // Nothing has been recorded about the task yet, so deleting it would lose the work without a
    // trace.
    EXPECT_EQ(stateErrorOf([&] { store.removeTask("task_1"); }), undisposed);
    // Removing an ID that has no live row is accepted silently.
    store.removeTask("not_live");

    // The disposition comes first because the deletion looks for it. Sharing one transaction means
    // that the task cannot end up in history while its live row remains, or the other way round.
    store.runInImmediateTransaction([&] {
        store.archiveResolvedSyncTask(supersessionOf(pending));
        store.removeTask("task_1");
    });
    EXPECT_EQ(liveRowCount(store), 0);

    SyncTask profile = pendingSyncTask("profile_1", 2);
    // Tasks of this entity type are exempt: they can be removed with no disposition on record.
    profile.entityType = "terminalProfile";
    store.enqueue(profile);
    store.removeTask("profile_1");
    EXPECT_EQ(liveRowCount(store), 0);
}

// The store's own disposition rules, with the database guards out of the way.
TEST(ResolvedHistory, DeletionNeedsExactlyOneMatchingDisposition) {
    const std::string undisposed = "Sync task task_1 cannot be deleted before one exact terminal disposition is recorded";
    const SyncTask pending = pendingSyncTask("task_1", 1);
    // A complete lease written by hand, running from 01:00:00 to 01:05:00, so the resolution times
    // in the cases can be placed just inside it and exactly at its end.
    SyncTask syncing = pending;
    syncing.state = SyncState::syncing;
    syncing.leaseClaimedAt = kRejectClaim;
    syncing.nextAttemptAt = kRejectClaim.addSeconds(300);
    syncing.leaseAttemptId = "lease_" + std::string(32, 'b');
    // One deletion attempt: `live` is enqueued, `resolutions` are archived, and `acknowledged`
    // adds a success record as well. An empty message means that the deletion must succeed.
    struct Case {
        const char* name;
        SyncTask live;
        std::vector<ResolvedSyncTaskRecord> resolutions;
        bool acknowledged;
        std::string message;
    };
    ResolvedSyncTaskRecord otherReason = supersessionOf(pending);
    otherReason.resolutionReason = "superseded";
    // The lease window excludes its end: a rejection at second 299 counts, one at second 300 does
    // not. A task that is both acknowledged and rejected has two contradicting dispositions, so it
    // stays in the queue.
    const std::vector<Case> cases = {
        {"superseded", pending, {supersessionOf(pending)}, false, ""},
        {"other reason", pending, {otherReason}, false, undisposed},
        {"rejected inside the lease", syncing, {rejectionOf(syncing, kRejectClaim.addSeconds(299))}, false, ""},
        {"rejected at the lease expiry", syncing, {rejectionOf(syncing, kRejectClaim.addSeconds(300))}, false,
         undisposed},
        {"acknowledged and rejected", syncing, {rejectionOf(syncing, kRejectClaim.addSeconds(1))}, true, undisposed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, because all of them use task_1.
        test::GuardedStore guarded;
        guarded.dropGuards();
        auto& store = guarded.fixture().store();
        store.enqueue(c.live);
        for (const auto& record : c.resolutions) store.archiveResolvedSyncTask(record);
        if (c.acknowledged) {
            // This lease did not come from a claim, so the reservation a claim would have made is
            // inserted here: attempt ID, task ID, claim time.
            SQLite::Statement reserve(store.connection(),
                                      "INSERT INTO sync_lease_attempt_reservations VALUES (?, 'task_1', ?)");
            reserve.bind(1, *c.live.leaseAttemptId);
            reserve.bind(2, c.live.leaseClaimedAt->toIso8601());
            reserve.exec();
            // Acknowledged one second into the lease, the same instant as the rejection in that
            // case, so neither record can be ruled out by its time.
            store.archiveSyncedSyncTask(outbox::buildSyncedSyncTaskRecord(
                {.remoteOutcome = "APPLIED", .remoteStatusCode = 200, .syncReceiptId = "r1",
                 .syncedAt = kRejectClaim.addSeconds(1)},
                c.live));
        }
        EXPECT_EQ(stateErrorOf([&] { store.removeTask("task_1"); }), c.message);
    }
}

TEST(ResolvedSyncTaskRecord, ValidationOfTheRejectionTuple) {
    // Validation looks at the record alone, so no store is needed and the task behind it may
    // simply be pending.
    const ResolvedSyncTaskRecord valid = rejectionOf(pendingSyncTask("t1", 1), kRejectClaim);
    const std::string tuple = "Resolved sync remote outcome must be a complete canonical rejection tuple";
    const std::string operation = "Resolved sync remote operation identity must be canonical";
    // Each entry changes a valid record in one way. Error codes refuse capitals and hyphens, while
    // operation IDs accept colons, dots, underscores and hyphens but not a leading dot or 129
    // characters. Status codes 299 and 600 fall outside the range for a rejection, and the payload
    // \"[1]\" is valid JSON but not an object.
    const std::pair<std::function<void(ResolvedSyncTaskRecord&)>, std::string> cases[] = {
        {[](auto&) {}, ""},
        {[](auto& r) { r.remoteErrorCode = "Duplicate_sale"; }, tuple},
        {[](auto& r) { r.remoteErrorCode = "duplicate-sale"; }, tuple},
        {[](auto& r) { r.remoteStatusCode = 299; }, tuple},
        {[](auto& r) { r.remoteStatusCode = 600; }, tuple},
        {[](auto& r) { r.remoteOperationId = std::nullopt; },
         "Resolved sync remote rejection requires a canonical operation identity"},
        {[](auto& r) { r.remoteOperationId = ".op"; }, operation},
        {[](auto& r) { r.remoteOperationId = std::string(129, 'o'); }, operation},
        {[](auto& r) { r.remoteOperationId = "op:1.a_b-c"; }, ""},
        {[](auto& r) { r.payloadJson = "[1]"; }, "Resolved sync payload must contain a JSON object"},
        {[](auto& r) { r.resolvedByUserId = "u1"; }, "Resolved sync actor user and role must be supplied together"},
        {[](auto& r) { r.resolutionReason = " rejected"; }, "Sync resolution reason must be canonical and non-empty"},
        {[](auto& r) { r.resolvedAt = r.createdAt.addMicros(-1); }, "Sync resolution cannot precede task creation"},
    };
    for (const auto& [change, message] : cases) {
        ResolvedSyncTaskRecord record = valid;
        change(record);
        EXPECT_EQ(stateErrorOf([&] { outbox::validateResolvedSyncTaskRecord(record); }), message) << message;
    }
    // The second argument relaxes the check for legacy records: a rejection without an operation
    // ID passes, although the same record is refused in the table above.
    ResolvedSyncTaskRecord legacy = valid;
    legacy.remoteOperationId = std::nullopt;
    EXPECT_EQ(stateErrorOf([&] { outbox::validateResolvedSyncTaskRecord(legacy, true); }), "");
    // Text that does not parse at all raises a FormatException, not the state error used for JSON
    // of the wrong kind.
    ResolvedSyncTaskRecord notJson = valid;
    notJson.payloadJson = "{";
    EXPECT_THROW(outbox::validateResolvedSyncTaskRecord(notJson), FormatException);
}

TEST(ResolvedHistoryList, DeviceFilterIsExactAndNewestComesFirst) {
    test::GuardedStore guarded;
    guarded.dropGuards();
    // This row and res_2 are 123 microseconds apart. As plain text the order would be wrong,
    // because 'Z' sorts after '1' and \"00.000Z\" would look later than \"00.000123Z\"; the list
    // has to order by the actual time.
    guarded.exec(test::insertResolution({{"resolved_at", "'2024-01-01T00:02:00.000Z'"}}));
    guarded.exec(test::insertResolution(
        {{"resolution_id", "'res_2'"}, {"task_id", "'t_2'"}, {"resolved_at", "'2024-01-01T00:02:00.000123Z'"}}));
    // A row without a device does not match a filter for d1 and is left out.
    guarded.exec(test::insertResolution({{"resolution_id", "'res_3'"}, {"task_id", "'t_3'"}, {"device_id", "NULL"}}));
    // The branch filter is looser than the device filter: a row without a branch still appears
    // when b1 is asked for.
    guarded.exec(test::insertResolution({{"resolution_id", "'res_4'"}, {"task_id", "'t_4'"}, {"branch_id", "NULL"}}));
    std::vector<std::string> ids;
    for (const auto& record : guarded.fixture().store().getResolvedSyncTasks({.branchId = "b1", .deviceId = "d1"})) {
        ids.push_back(record.resolutionId);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"res_2", "resolution_1", "res_4"}));
}

}  // namespace
}  // namespace pos
