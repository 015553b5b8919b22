/*
 * Runs SyncCoordinator's repairScopeRejectedTasksForRetry against a temporary store and checks
 * which parked tasks it turns back into fresh attempts. Tests write tasks straight into the store
 * in the state a refused delivery leaves behind, call the repair, and read the tasks back, so the
 * stored rows are the evidence. The port is the unconfigured one, since the repair is expected to
 * work on the store alone. The coordinator and the tests share one store and one clock, and a hook
 * in that clock lets a test change a task in the middle of a repair.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "data_local/outbox/scope_repair_rules.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::kShopSyncContext;

// A clock that runs a hook once when it is read: the coordinator reads it after it listed the tasks, so the hook
// stands for a run that claims a task in between.
class HookedClock final : public Clock {
public:
    explicit HookedClock(DateTime now) : _now(now) {}
    DateTime now() const override {
        // The hook is emptied before it runs, so a clock read made from inside the hook cannot
        // start it again.
        if (hook) std::exchange(hook, nullptr)();
        return _now;
    }
    // Mutable because now() is const and still has to clear it.
    mutable std::function<void()> hook;

private:
    DateTime _now;
};

// Members are built in declaration order, so the store and the clock must stay above the
// coordinator that is constructed from them.
class ScopeRepairTest : public ::testing::Test {
protected:
    // Refused by the cloud for its scope after one attempt and parked for manager review.
    static SyncTask parkedTask(const std::string& id, std::int64_t sequence, const std::string& lastError) {
        return test::pendingSyncTask(id, sequence)
            .copyWith({.cloudTenantId = "ct",
                       .cloudStoreId = "cs",
                       .cloudBranchId = "cb",
                       .cloudDeviceId = "cd",
                       .retryCount = 1,
                       .state = SyncState::failed,
                       .lastError = lastError,
                       .requiresManagerReview = true});
    }
    SyncTask park(const SyncTask& task) { return fixture.store().enqueue(task); }
    SyncTask stored(const std::string& id) {
        for (const SyncTask& task : fixture.store().getAllSyncTasks()) {
            if (task.id == id) return task;
        }
        throw std::runtime_error("no task " + id);
    }

    test::TempStore fixture;
    HookedClock clock{DateTime::utc(2024, 2, 1, 9)};
    SyncCoordinator coordinator{fixture.store(), std::make_shared<UnconfiguredSyncPort>(), kShopSyncContext, clock};
};

TEST_F(ScopeRepairTest, NothingUnderReviewRepairsNothing) {
    park(test::pendingSyncTask("task_1", 1));
    // The whole task is compared afterwards, so a repair that touched any compared field of an
    // ordinary pending task would show.
    const SyncTask before = stored("task_1");
    EXPECT_EQ(coordinator.repairScopeRejectedTasksForRetry("manager", "user_manager"), 0);
    EXPECT_EQ(stored("task_1"), before);
}

TEST_F(ScopeRepairTest, AScopeRejectedTaskBecomesAFreshAttemptAdoptedByTheActor) {
    park(parkedTask("task_1", 1, "HTTP 403: sync scope is outside the device boundary"));
    EXPECT_EQ(coordinator.repairScopeRejectedTasksForRetry("manager", "user_manager"), 1);
    const SyncTask repaired = stored("task_1");
    EXPECT_EQ(repaired.state, SyncState::pending);
    EXPECT_EQ(repaired.retryCount, 0);
    EXPECT_FALSE(repaired.requiresManagerReview);
    EXPECT_FALSE(repaired.lastError.has_value());
    // The repair marker has to be the last member of the payload, as the text is matched up to the
    // closing brace.
    EXPECT_TRUE(repaired.payloadJson.ends_with(R"("syncRepairReason":"scope_mismatch_cloud_boundary_adoption"})"))
        << repaired.payloadJson;
    // The adoption time is the fixed instant of the fixture's clock.
    EXPECT_EQ(repaired.reviewAdoptedAt, DateTime::utc(2024, 2, 1, 9));
    EXPECT_EQ(repaired.reviewAdoptedByUserId, "user_manager");
    EXPECT_EQ(repaired.reviewAdoptedByRole, "manager");
}

TEST_F(ScopeRepairTest, AUserWithoutARoleIsRefused) {
    park(parkedTask("task_1", 1, "scope_mismatch"));
    // A user without a role is half a provenance pair; the call throws and the task stays parked.
    EXPECT_EQ(test::stateErrorOf([&] { coordinator.repairScopeRejectedTasksForRetry(std::nullopt, "user_manager"); }),
              "Scope-repair user and role provenance must be supplied together");
    EXPECT_TRUE(stored("task_1").requiresManagerReview);
}

TEST_F(ScopeRepairTest, OnlyTasksWithTheirWholeCloudScopeAndNoConflictAreSelected) {
    // The outbox never stores a blank cloud id; a copy that carries one is not selected either.
    EXPECT_FALSE(outbox::isScopeRejectedReviewTask(
        parkedTask("task_1", 1, "sync scope is outside").copyWith({.cloudBranchId = " "})));
    // The same task with its branch id intact is selected, which pins the refusal above on the
    // blank id alone.
    EXPECT_TRUE(outbox::isScopeRejectedReviewTask(parkedTask("task_1", 1, "sync scope is outside")));
    // Only task_2 reaches the store; its error text would qualify, so the count of 0 comes from
    // the open conflict.
    park(
        parkedTask("task_2", 2, "sync scope is outside").copyWith({.conflictStatus = SyncConflictStatus::needsReview}));
    EXPECT_EQ(coordinator.repairScopeRejectedTasksForRetry("manager", "user_manager"), 0);
}

TEST_F(ScopeRepairTest, ATaskChangedAfterTheReadFailsTheWholeRepair) {
    park(parkedTask("task_1", 1, "scope_mismatch"));
    const SyncTask second = park(parkedTask("task_2", 2, "outside tenant"));
    // Runs between the listing and the write: task_2 was listed with retry count 1 and is stored
    // with 2 by the time the repair is applied.
    clock.hook = [&] { fixture.store().updateTask(second.copyWith({.retryCount = 2})); };
    EXPECT_EQ(test::stateErrorOf([&] { coordinator.repairScopeRejectedTasksForRetry("manager", "user_manager"); }),
              "Scope repair does not match the current durable task attempt");
    // task_1 still matched what was listed, so finding it under review shows that one stale task
    // undoes the repair of the others too.
    EXPECT_TRUE(stored("task_1").requiresManagerReview);
    EXPECT_TRUE(stored("task_2").requiresManagerReview);
}

}  // namespace
}  // namespace pos
