/*
 * Exercises the lease cycle of a sync task against a temporary SQLite store: claim, renewal,
 * failure and checked update. A claim returns a copy of the leased task, and the test hands that
 * copy to the next call, which goes ahead only while the copy still matches the live row. Refusals
 * come in two forms: an empty or false result for a stale copy or a wrong moment, and a thrown
 * error, read as text through stateErrorOf, for malformed input. Times are offsets from one fixed
 * claim instant, so both sides of a time limit can be tested exactly.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/outbox/sync_task_row_rules.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::pendingSyncTask;
using test::stateErrorOf;

const DateTime kLeaseClaim = DateTime::utc(2024, 1, 1, 1);

// Scans the live tasks for the ID. A missing task is reported as a failure but does not stop the
// test, so the caller goes on with a default task and its own comparisons may fail as well.
SyncTask liveTask(SqliteLocalStore& store, const std::string& id) {
    for (const auto& task : store.getAllSyncTasks()) {
        if (task.id == id) return task;
    }
    ADD_FAILURE() << "no live task " << id;
    return {};
}

// Leaves nextAttemptAt as the builder set it, so a test that needs a retry time adds one itself.
SyncTask failedTask(const std::string& id, std::int64_t sequence, std::int64_t retryCount) {
    SyncTask task = pendingSyncTask(id, sequence);
    task.state = SyncState::failed;
    task.retryCount = retryCount;
    task.lastError = "offline";
    return task;
}

class SyncLeaseTest : public ::testing::Test {
protected:
    SqliteLocalStore& store() { return _fixture.store(); }
    // Enqueues the task and claims it at `now` with the stored copy.
    SyncTask enqueueAndClaim(const SyncTask& task, DateTime now = kLeaseClaim) {
        store().enqueue(task);
        const SyncTask stored = liveTask(store(), task.id);
        // The same stored copy serves as both task arguments.
        // ClaimLeasesFor300SecondsUnderAFreshAttempt passes the stored copy and the original
        // separately.
        auto claimed = store().claimSyncTaskAttempt(now, stored, stored);
        EXPECT_TRUE(claimed.has_value());
        // Falls back to the unclaimed copy so that a refused claim shows up as a failed
        // expectation instead of a read from an empty optional.
        return claimed.value_or(stored);
    }

    test::TempStore _fixture;
};

TEST_F(SyncLeaseTest, ClaimLeasesFor300SecondsUnderAFreshAttempt) {
    const SyncTask pending = pendingSyncTask("task_1", 1);
    // The enqueue sits inside the lambda, so the row already exists when the local-time claim is
    // refused. The refusal leaves it pending, which is why the UTC claim below succeeds without
    // another enqueue.
    EXPECT_EQ(stateErrorOf([&] {
                  store().enqueue(pending);
                  store().claimSyncTaskAttempt(kLeaseClaim.toLocal(), liveTask(store(), "task_1"), pending);
              }),
              "Sync task claim timestamp must use UTC");
    const SyncTask claimed = *store().claimSyncTaskAttempt(kLeaseClaim, liveTask(store(), "task_1"), pending);
    EXPECT_EQ(claimed.state, SyncState::syncing);
    EXPECT_EQ(claimed.leaseClaimedAt, kLeaseClaim);
    // The lease expiry is kept in nextAttemptAt: a claim at 01:00:00 expires at 01:05:00.
    EXPECT_EQ(claimed.nextAttemptAt, kLeaseClaim.addSeconds(300));
    // A missing attempt ID becomes an empty string here, which fails the format check instead of
    // throwing.
    EXPECT_TRUE(outbox::isCanonicalSyncLeaseAttemptId(claimed.leaseAttemptId.value_or("")));
    // Claiming does not count as a retry; the counter moves when an attempt fails.
    EXPECT_EQ(claimed.retryCount, 0);
    EXPECT_FALSE(claimed.lastError);
    EXPECT_TRUE(outbox::sameSyncTaskAttempt(liveTask(store(), "task_1"), claimed));
    // Each claim also reserves its attempt ID in a ledger table, tied to the task and the claim
    // time. That reservation is what makes a reused ID detectable.
    SQLite::Statement ledger(store().connection(),
                             "SELECT task_id, lease_claimed_at FROM sync_lease_attempt_reservations "
                             "WHERE lease_attempt_id = ?");
    ledger.bind(1, *claimed.leaseAttemptId);
    ASSERT_TRUE(ledger.executeStep());
    EXPECT_EQ(ledger.getColumn(0).getString(), "task_1");
    EXPECT_EQ(ledger.getColumn(1).getString(), kLeaseClaim.toIso8601());
}

TEST_F(SyncLeaseTest, SecondClaimFailsWhileLeasedOrStaleAndSucceedsAfterExpiry) {
    const SyncTask pending = pendingSyncTask("task_1", 1);
    const SyncTask claimed = enqueueAndClaim(pending);
    const DateTime expiry = *claimed.nextAttemptAt;
    // One microsecond before the expiry, at 01:04:59.999999, the lease still holds, even against
    // its own current copy.
    EXPECT_FALSE(store().claimSyncTaskAttempt(expiry.addMicros(-1), claimed, claimed));
    // The time is now right but the copy is not: it still shows the task as pending, while the row
    // is leased.
    EXPECT_FALSE(store().claimSyncTaskAttempt(expiry, pending, pending));
    EXPECT_EQ(liveTask(store(), "task_1"), claimed);
    // The expiry instant itself is already open for a new claim, so an abandoned lease can be
    // taken over from 01:05:00 on.
    const auto reclaimed = store().claimSyncTaskAttempt(expiry, claimed, claimed);
    ASSERT_TRUE(reclaimed);
    // A new attempt ID separates the takeover from the earlier holder, whose copy no longer
    // matches the row.
    EXPECT_NE(reclaimed->leaseAttemptId, claimed.leaseAttemptId);
    EXPECT_EQ(reclaimed->leaseClaimedAt, expiry);
}

TEST_F(SyncLeaseTest, FailedTaskIsClaimableFromItsRetryTime) {
    SyncTask failed = failedTask("task_1", 1, 1);
    // For a failed task, nextAttemptAt is the earliest retry time and not a lease expiry. The
    // bound is inclusive: refused at 01:00:00, accepted at 01:00:01.
    failed.nextAttemptAt = kLeaseClaim.addSeconds(1);
    store().enqueue(failed);
    EXPECT_FALSE(store().claimSyncTaskAttempt(kLeaseClaim, failed, failed));
    // The refused claim changed nothing, so the same copy still matches the row.
    EXPECT_TRUE(store().claimSyncTaskAttempt(kLeaseClaim.addSeconds(1), failed, failed));
}

TEST_F(SyncLeaseTest, RenewalExtendsTheLeaseWithinThirtyMinutesOfTheClaim) {
    const SyncTask claimed = enqueueAndClaim(pendingSyncTask("task_1", 1));
    EXPECT_EQ(stateErrorOf([&] { store().renewSyncTaskLease(claimed, kLeaseClaim.toLocal()); }),
              "Sync task lease renewal timestamp must use UTC");
    // A renewal counts 300 seconds from the moment of renewal, not from the old expiry: renewed at
    // 100, the lease ends at 400, not at 600.
    SyncTask held = *store().renewSyncTaskLease(claimed, kLeaseClaim.addSeconds(100));
    EXPECT_EQ(held.nextAttemptAt, kLeaseClaim.addSeconds(400));
    // Second 150 lies inside the lease, but this copy still carries the expiry of 300 while the
    // row says 400.
    EXPECT_FALSE(store().renewSyncTaskLease(claimed, kLeaseClaim.addSeconds(150)));  // a copy it did not see

    // Renews at 390, 680, 970, 1260 and 1550 seconds. Steps of 290 stay 10 seconds inside each
    // 300-second lease, so the task never expires on the way. The last renewal would reach 1850,
    // already past the limit of 1800.
    for (int second = 390; second < 29 * 60; second += 290) held = *store().renewSyncTaskLease(held, kLeaseClaim.addSeconds(second));
    const auto capped = store().renewSyncTaskLease(held, kLeaseClaim.addSeconds(29 * 60));
    ASSERT_TRUE(capped);
    // At 1740 seconds a full renewal would reach 2040, but the expiry is held at 1800, thirty
    // minutes after the claim.
    EXPECT_EQ(capped->nextAttemptAt, kLeaseClaim.addSeconds(30 * 60));
    // At the limit a renewal is still granted while the lease lasts, yet it returns the task
    // unchanged because there is no time left to add.
    EXPECT_EQ(store().renewSyncTaskLease(*capped, kLeaseClaim.addSeconds(29 * 60 + 30)), capped);
    // At 1800 the lease has expired and cannot be renewed; the task has to be claimed again.
    EXPECT_FALSE(store().renewSyncTaskLease(*capped, kLeaseClaim.addSeconds(30 * 60)));
}

TEST_F(SyncLeaseTest, FailureRecordsTheSanitisedErrorAndTheRetryCount) {
    // The task starts with two failures behind it, and the claim keeps that count, so the failure
    // recorded below brings it to three.
    const SyncTask claimed = enqueueAndClaim(failedTask("task_1", 1, 2));
    const DateTime retryAt = kLeaseClaim.addSeconds(60);
    EXPECT_EQ(stateErrorOf([&] { store().failSyncTaskAttempt("x", claimed, {.nextAttemptAt = retryAt.toLocal()}); }),
              "Failed sync retry timestamp must use UTC");
    // A blank error is refused because a failed task must carry a usable error text.
    EXPECT_EQ(stateErrorOf([&] { store().failSyncTaskAttempt(" ", claimed, {.nextAttemptAt = retryAt}); }),
              "Sync task task_1 failed retry shape is invalid");
    // Both refusals must leave the lease as it was, or the valid failure below would not match the
    // row.
    EXPECT_EQ(liveTask(store(), "task_1"), claimed);

    EXPECT_TRUE(store().failSyncTaskAttempt("401 Authorization: Bearer abc.def", claimed, {.nextAttemptAt = retryAt}));
    const SyncTask failed = liveTask(store(), "task_1");
    EXPECT_EQ(failed.state, SyncState::failed);
    EXPECT_EQ(failed.retryCount, 3);
    EXPECT_EQ(failed.nextAttemptAt, retryAt);
    // The failed row keeps the ID of the attempt that failed, so it can still be traced to its
    // reservation.
    EXPECT_EQ(failed.leaseAttemptId, claimed.leaseAttemptId);
    // The bearer token must not reach the database; the exact replacement text is covered by the
    // sanitizer tests.
    EXPECT_EQ(failed.lastError.value_or("").find("abc"), std::string::npos);
    // The attempt has ended, so its leased copy no longer matches and the same failure cannot be
    // counted twice.
    EXPECT_FALSE(store().failSyncTaskAttempt("again", claimed));
    EXPECT_EQ(liveTask(store(), "task_1"), failed);
    // The thrown and the refused calls must have closed their transactions too.
    EXPECT_EQ(store().transactionDepth(), 0);
}

// One checked update: `change` edits the live copy of `stored`, and `message` is the expected
// refusal. An empty message marks an update that must be accepted.
struct UpdateCase {
    const char* name;
    SyncTask stored;
    std::function<void(SyncTask&)> change;
    std::string message;
};

TEST_F(SyncLeaseTest, CheckedUpdateAllowsOnlySupportedMovesAndWriteOnceMappings) {
    // A failed task with two retries that waits for a manager, the starting point for both
    // adoption cases.
    const auto underReview = [](const std::string& id, std::int64_t sequence) {
        SyncTask task = failedTask(id, sequence, 2);
        task.requiresManagerReview = true;
        return task;
    };
    SyncTask syncing = pendingSyncTask("syncing", 3);
    syncing.state = SyncState::syncing;
    // All four cloud IDs are set because the persistence rules refuse a partial set.
    SyncTask mapped = pendingSyncTask("mapped", 4);
    mapped.cloudTenantId = "ct";
    mapped.cloudStoreId = "cs";
    mapped.cloudBranchId = "cb";
    mapped.cloudDeviceId = "cd";
    const auto keyless = [](const std::string& id, std::int64_t sequence) {
        SyncTask task = pendingSyncTask(id, sequence);
        task.idempotencyKey = std::nullopt;
        return task;
    };
    const std::string transition =
        "Sync task retry lineage or state transition does not match a supported durable attempt transition";
    const std::string writeOnce =
        "Sync task cloud record and cloud scope mappings are write-once and cannot be cleared or rebound";
    const std::string identity = "Sync task update cannot rewrite durable task identity or ordering";
    // The cases share one store, so each has its own task ID and sequence number. Adoption must
    // reset the retry count to 0; keeping it at 2 is refused as an unsupported transition. A
    // missing idempotency key may be filled in only with the task's own ID.
    const std::vector<UpdateCase> cases = {
        {"retry now", failedTask("retry", 1, 1), [](SyncTask& t) { t.nextAttemptAt = std::nullopt; }, ""},
        {"syncing back to pending", syncing, [](SyncTask& t) { t.state = SyncState::pending; }, transition},
        {"manager adoption",
         underReview("review_1", 2),
         [](SyncTask& t) {
             t = t.copyWith({.retryCount = 0, .state = SyncState::pending, .lastError = std::nullopt,
                             .requiresManagerReview = false, .reviewAdoptedAt = kLeaseClaim,
                             .reviewAdoptedByUserId = "u1", .reviewAdoptedByRole = "manager"});
         },
         ""},
        {"adoption keeping the retry count",
         underReview("review_2", 10),
         [](SyncTask& t) {
             t = t.copyWith({.state = SyncState::pending, .lastError = std::nullopt, .requiresManagerReview = false,
                             .reviewAdoptedAt = kLeaseClaim, .reviewAdoptedByUserId = "u1",
                             .reviewAdoptedByRole = "manager"});
         },
         transition},
        {"cloud store set once", pendingSyncTask("unmapped", 6),
         [](SyncTask& t) {
             t = t.copyWith({.cloudTenantId = "ct", .cloudStoreId = "cs", .cloudBranchId = "cb", .cloudDeviceId = "cd"});
         },
         ""},
        {"cloud store rebound", mapped, [](SyncTask& t) { t.cloudStoreId = "other"; }, writeOnce},
        {"sequence moved", pendingSyncTask("moved", 7), [](SyncTask& t) { t.sequenceNumber = 70; }, identity},
        {"key added as the task id", keyless("keyless_1", 8), [](SyncTask& t) { t.idempotencyKey = t.id; }, ""},
        {"other key added", keyless("keyless_2", 9), [](SyncTask& t) { t.idempotencyKey = "other"; }, identity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().enqueue(c.stored);
        // Starts from the row as stored, so the change under test is the only difference the
        // update sees.
        SyncTask next = liveTask(store(), c.stored.id);
        c.change(next);
        EXPECT_EQ(stateErrorOf([&] { store().updateTask(next); }), c.message);
        if (c.message.empty()) {
            EXPECT_EQ(liveTask(store(), c.stored.id), next);
        }
    }
    // An update does not insert: a task without a live row is an error.
    EXPECT_EQ(stateErrorOf([&] { store().updateTask(pendingSyncTask("ghost", 99)); }),
              "Cannot update a missing sync task: ghost");
}

// Stands in for SQL randomblob and returns the same 16 zero bytes whatever length is asked for.
// SQLITE_STATIC tells SQLite that the buffer stays valid, which holds because it has static
// storage.
void zeroRandomBlob(sqlite3_context* context, int, sqlite3_value**) {
    static const unsigned char zeros[16] = {};
    sqlite3_result_blob(context, zeros, sizeof zeros, SQLITE_STATIC);
}

TEST_F(SyncLeaseTest, ClaimGivesUpAfterEightCollidingAttemptIds) {
    // Registering the same name and argument count overrides the built-in function on this
    // connection, so the claims below draw the same attempt ID every time.
    ASSERT_EQ(sqlite3_create_function(store().connection().getHandle(), "randomblob", 1, SQLITE_UTF8, nullptr,
                                      zeroRandomBlob, nullptr, nullptr),
              SQLITE_OK);
    // Sixteen zero bytes in hexadecimal give 32 zeros. This first claim succeeds and reserves the
    // ID.
    EXPECT_EQ(enqueueAndClaim(pendingSyncTask("task_1", 1)).leaseAttemptId, "lease_" + std::string(32, '0'));
    const SyncTask second = pendingSyncTask("task_2", 2);
    store().enqueue(second);
    // Every new draw hits the ID reserved by task_1, so the claim ends with an error instead of
    // looping forever.
    EXPECT_EQ(stateErrorOf([&] { store().claimSyncTaskAttempt(kLeaseClaim, second, second); }),
              "Unable to allocate a unique sync lease attempt ID");
    EXPECT_EQ(liveTask(store(), "task_2").state, SyncState::pending);
}

}  // namespace
}  // namespace pos
