/*
 * Covers two sides of storing a sync task: the validation that runs on a task object, and the
 * reading of rows into tasks. The first test builds a task per case and compares the refusal
 * message, with an empty message for a valid task. The second writes rows directly with SQL, so it
 * can show how missing or unknown column values are read.
 */
#include <functional>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

using test::pendingSyncTask;
using test::stateErrorOf;

// Builds a syncing task claimed 60 seconds after its creation, with a lease of the given length,
// so cases can hit the exact limits of the lease window.
SyncTask leasedRuleTask(std::int64_t leaseMicros) {
    SyncTask task = pendingSyncTask("t1", 1);
    task.state = SyncState::syncing;
    task.leaseClaimedAt = task.createdAt.addSeconds(60);
    task.leaseAttemptId = "lease_" + std::string(32, 'c');
    task.nextAttemptAt = task.leaseClaimedAt->addMicros(leaseMicros);
    return task;
}

TEST(SyncTaskPersistenceRules, RefusesWithTheFirstBrokenRule) {
    // 1,800,000,000 microseconds, the longest lease a task may hold.
    constexpr std::int64_t kThirtyMinutes = std::int64_t{30} * 60 * 1'000'000;
    // A pending task normally has no open review; this one is allowed because its payload names
    // the device it was restored from. The cases below show that it is refused once the payload is
    // unreadable or an adoption is recorded as well.
    SyncTask restored = pendingSyncTask("t1", 1);
    restored.requiresManagerReview = true;
    restored.payloadJson = R"({"restoredFromDeviceId":"d9"})";
    // The cases are functions, so each task is built fresh. Limits are tested on both sides: an ID
    // of 512 characters passes and 513 fails; a lease of zero fails, thirty minutes passes, and
    // one microsecond more fails. The attempt ID must be lower case, so 32 times 'C' is refused
    // where 'c' is accepted.
    const std::pair<std::function<SyncTask()>, std::string> cases[] = {
        {[] { auto t = pendingSyncTask(std::string(512, 'i'), 1); t.entityId = "sale_1"; return t; }, ""},
        {[] { return pendingSyncTask(std::string(513, 'i'), 1); }, "Sync task ID exceeds the supported length"},
        {[] { auto t = pendingSyncTask("t1", 1); t.entityType = std::string(121, 'e'); return t; },
         "Sync entity type exceeds the supported length"},
        {[] { return pendingSyncTask(" t1", 1); }, "Sync task ID must be a canonical non-empty identity"},
        {[] { return pendingSyncTask("t\t1", 1); }, "Sync task ID contains unsupported characters"},
        {[] { auto t = pendingSyncTask("t1", 1); t.branchId = ""; return t; },
         "Sync branch ID must be a canonical non-empty identity"},
        {[] { return pendingSyncTask("t1", 0); }, "Sync task sequence number must be positive"},
        {[] { auto t = pendingSyncTask("t1", 1); t.createdAtLocal = t.createdAt.toLocal(); return t; },
         "Sync task local creation timestamp must use UTC"},
        {[] { auto t = pendingSyncTask("t1", 1); t.state = SyncState::synced; return t; },
         "Sync task t1 has unsupported live state: synced"},
        {[] { return leasedRuleTask(0); }, "Sync task t1 syncing lease shape is invalid"},
        {[&] { return leasedRuleTask(kThirtyMinutes); }, ""},
        {[&] { return leasedRuleTask(kThirtyMinutes + 1); }, "Sync task t1 syncing lease shape is invalid"},
        {[] { auto t = leasedRuleTask(1); t.leaseAttemptId = "lease_" + std::string(32, 'C'); return t; },
         "Sync task lease attempt identity must use the canonical random token format"},
        {[] { auto t = leasedRuleTask(1); t.leaseClaimedAt = std::nullopt; return t; },
         "Sync task lease attempt identity requires a claim timestamp"},
        {[] {
             // Two retries but no claim time, expiry or attempt ID: nothing shows who holds this
             // syncing task.
             auto t = pendingSyncTask("t1", 1);
             t.state = SyncState::syncing;
             t.retryCount = 2;
             return t;
         },
         "Sync task t1 syncing lease shape is invalid"},
        {[&] { return restored; }, ""},
        {[&] { auto t = restored; t.payloadJson = "not json"; return t; }, "Sync task t1 pending shape is invalid"},
        {[&] { auto t = restored; t.reviewAdoptedByUserId = "u1"; t.reviewAdoptedByRole = "owner"; return t; },
         "Sync task t1 pending shape is invalid"},
        {[] { auto t = pendingSyncTask("t1", 1); t.cloudStoreId = "cs"; return t; },
         "Sync task t1 cloud tenant, store, branch, and device identities must be supplied together"},
    };
    for (const auto& [build, message] : cases) {
        // The init-capture gives the structured binding an ordinary name, since not every compiler
        // lets a lambda capture one directly.
        EXPECT_EQ(stateErrorOf([&make = build] { outbox::validateSyncTaskForPersistence(make()); }), message) << message;
    }
}

TEST(SyncTaskRow, MissingLocalIdsReadAsTheScopeIdsAndAreWrittenBack) {
    test::GuardedStore guarded;
    auto& store = guarded.fixture().store();
    // The row is inserted with SQL and leaves the local columns unset, so the values read below
    // are fallbacks: t1, sale_1, d1 and the creation time.
    guarded.exec(test::insertLiveTask());
    const SyncTask task = store.getAllSyncTasks().front();
    EXPECT_EQ(task.localTenantId, "t1");
    EXPECT_EQ(task.localRecordId, "sale_1");
    EXPECT_EQ(task.createdByDeviceId, "d1");
    EXPECT_EQ(task.createdAtLocal, task.createdAt);
    // Saving the task makes the fallbacks permanent, and the update does not treat them as a
    // change of identity.
    store.updateTask(task);
    EXPECT_EQ(guarded.db().execAndGet("SELECT local_tenant_id FROM sync_tasks").getString(), "t1");

    // Rows no store operation wrote.
    guarded.dropGuards();
    // A state that is not recognised reads as pending, so the task stays in the queue instead of
    // making the whole list unreadable.
    guarded.exec("UPDATE sync_tasks SET state = 'Waiting', conflict_status = ''");
    EXPECT_EQ(store.getAllSyncTasks().front().state, SyncState::pending);
    EXPECT_EQ(store.getAllSyncTasks().front().conflictStatus, SyncConflictStatus::none);
    // The operation has no such fallback: an unknown one makes the read throw.
    guarded.exec("UPDATE sync_tasks SET operation = 'upsert'");
    EXPECT_THROW(store.getAllSyncTasks(), ArgumentError);
}

}  // namespace
}  // namespace pos
