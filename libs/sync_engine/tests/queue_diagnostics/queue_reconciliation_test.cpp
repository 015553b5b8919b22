/*
 * Checks the queue report and the recovery guidance drawn from it. Reconciliation compares tasks
 * with the sync context and looks for sequence holes, scope drift and several tasks on one entity;
 * guidance then takes that report, the same tasks and a clock, and picks one action. Drift, gaps
 * or stale failures lead to escalation, an entity conflict rules out resolving, and repeated
 * retries allow it. Tests build the report first and hand it on with the task list it came from,
 * since guidance needs both.
 */
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "map_keys.h"

#include "sync_engine/queue_diagnostics/queue_recovery_guidance.h"
#include "test_support/fixed_clock.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

// Guidance measures the age of failed work against this fixed time, so the limits can be tested to
// the minute.
const DateTime kNow = DateTime::utc(2025, 6, 2, 12);

// Starts from a pending task and changes its state and retry count; the creation time is what
// decides staleness in the tests below.
SyncTask failedTask(const std::string& id, std::int64_t sequence, std::int64_t retries, DateTime createdAt) {
    return test::pendingSyncTask(id, sequence, createdAt).copyWith({.retryCount = retries, .state = SyncState::failed});
}

TEST(QueueReconciliationTest, EmptyQueueHasNoIssuesAndNeedsNothing) {
    const auto report = QueueReconciliationService::build(test::kShopSyncContext, {});
    EXPECT_EQ(report, QueueReconciliationReport{});
    EXPECT_FALSE(report.hasIssues());
    const JsonMap map = report.toMap();
    // The expected order is not alphabetical, so this fixes the order in which the members are
    // written as well as their names.
    EXPECT_EQ(test::keysOf(map), (std::vector<std::string>{"totalTasks", "pendingCount", "syncingCount", "failedCount",
                                                     "sequenceGapCount", "highestRetryCount", "oldestQueuedTaskAt",
                                                     "boundaryViolations", "entityConflicts",
                                                     "missingSequenceNumbers", "hasIssues"}));
    // The member stays in the map with a null value when no task is queued.
    EXPECT_TRUE(map["oldestQueuedTaskAt"].is_null());
    const test::FixedClock clock(kNow);
    const auto guidance = QueueRecoveryGuidanceService::build(report, {}, clock);
    EXPECT_EQ(guidance.primaryAction, QueueRecoveryAction::none);
    EXPECT_EQ(guidance.summary, "No failed sync work needs recovery action.");
    EXPECT_EQ(test::keysOf(guidance.toMap()),
              (std::vector<std::string>{"primaryAction", "summary", "reasons", "failedTaskIds", "retryCandidateTaskIds",
                                        "resolveCandidateTaskIds", "escalationRequired"}));
}

// The live tasks set the range that is searched, from their lowest to their highest number; held
// numbers fill holes inside it but do not widen it. With 3 and 8 live and 1, 2, 4, 5, 9 and 10
// held, the range is 3 to 8 and the missing numbers are 6 and 7.
TEST(QueueReconciliationTest, SequenceGapsCountHolesAmongLiveAndHeldNumbers) {
    const struct {
        const char* name;
        std::vector<std::optional<std::int64_t>> live;
        std::vector<std::int64_t> held;
        std::vector<std::int64_t> missing;
    } cases[] = {
        {"holes between live tasks", {8, 3, 5}, {}, {4, 6, 7}},
        {"one number", {7}, {}, {}},
        {"unsequenced tasks are ignored", {std::nullopt, 2, std::nullopt, 4}, {}, {3}},
        {"repeated numbers", {2, 2, 3}, {}, {}},
        {"delivered work fills the holes", {3, 5, 8}, {4, 6, 7}, {}},
        {"only some holes delivered", {3, 8}, {1, 2, 4, 5, 9, 10}, {6, 7}},
    };
    for (const auto& c : cases) {
        std::vector<SyncTask> tasks;
        for (const auto& sequence : c.live) {
            auto task = test::pendingSyncTask("task_" + std::to_string(tasks.size()), 0);
            // The number is set after building because a case may need a task with none, which the
            // builder's integer argument cannot express.
            task.sequenceNumber = sequence;
            tasks.push_back(task);
        }
        const auto report = QueueReconciliationService::build(test::kShopSyncContext, tasks, c.held);
        EXPECT_EQ(report.missingSequenceNumbers, c.missing) << c.name;
        EXPECT_EQ(report.sequenceGapCount, static_cast<std::int64_t>(c.missing.size())) << c.name;
        EXPECT_EQ(report.hasIssues(), !c.missing.empty()) << c.name;
    }
}

// The gap count is exact while the list of missing numbers stops at 1000 entries, so one wildly
// high number cannot make the report huge.
TEST(QueueReconciliationTest, AFarCorruptNumberIsCountedWithoutListingEveryHole) {
    std::vector<SyncTask> tasks;
    // Both values are written as 64-bit integers because 3,000,000,003 does not fit in 32 bits and
    // the braced list needs a single type.
    for (const std::int64_t sequence : {std::int64_t{3}, std::int64_t{3'000'000'003}}) {
        auto task = test::pendingSyncTask("task_" + std::to_string(sequence), 0);
        task.sequenceNumber = sequence;
        tasks.push_back(task);
    }
    const auto report = QueueReconciliationService::build(test::kShopSyncContext, tasks, {4, 6});
    // Between 3 and 3,000,000,003 lie 2,999,999,999 numbers; taking away the held 4 and 6 leaves
    // 2,999,999,997.
    EXPECT_EQ(report.sequenceGapCount, 2'999'999'997);
    ASSERT_EQ(report.missingSequenceNumbers.size(), 1000u);
    EXPECT_EQ(report.missingSequenceNumbers.front(), 5);
    EXPECT_EQ(report.missingSequenceNumbers[1], 7);
    // The list starts with 5, skips the held 6 and runs on from 7, so its remaining 999 entries
    // end at 7 + 998 = 1005.
    EXPECT_EQ(report.missingSequenceNumbers.back(), 1005);
}

TEST(QueueReconciliationTest, ReportsDriftConflictsCountsAndOrder) {
    const DateTime early = DateTime::utc(2025, 6, 1, 8);
    auto foreign = test::pendingSyncTask("foreign", 4, early);
    foreign.tenantId = "t9";
    foreign.deviceId = "d9";
    foreign.branchId = "b9";  // the branch is not compared
    // Created a minute before the others but without a number, so it sorts behind the numbered
    // tasks and does not supply the oldest queued time.
    auto unsequenced = test::pendingSyncTask("unsequenced", 0, early.addSeconds(-60));
    unsequenced.sequenceNumber.reset();
    // Both tasks on this sale have sequence 3, so creation time has to break the tie. The later
    // one comes first in the input, which shows that the conflict's ids are put in task order.
    auto sameSaleLater = test::pendingSyncTask("same_sale_later", 3, early.addSeconds(10));
    sameSaleLater.entityId = "sale_same";
    auto sameSaleEarlier = test::pendingSyncTask("same_sale_earlier", 3, early);
    sameSaleEarlier.entityId = "sale_same";
    const std::vector<SyncTask> tasks = {
        unsequenced, foreign, sameSaleLater, sameSaleEarlier,
        test::pendingSyncTask("syncing", 5, early).copyWith({.state = SyncState::syncing}),
        failedTask("failed", 6, 4, early)};
    // A copy to prove that building the report leaves the caller's tasks and their order
    // unchanged.
    const auto before = tasks;

    const auto report = QueueReconciliationService::build(test::kShopSyncContext, tasks);
    EXPECT_EQ(tasks, before);
    EXPECT_EQ(report.totalTasks, 6);
    // Four pending tasks: the foreign one, the one without a number and the two on the same sale.
    // Foreign tasks are counted although they lie outside the scope.
    EXPECT_EQ(report.pendingCount, 4);
    EXPECT_EQ(report.syncingCount, 1);
    EXPECT_EQ(report.failedCount, 1);
    EXPECT_EQ(report.highestRetryCount, 4);
    EXPECT_EQ(report.oldestQueuedTaskAt, early);  // the first in task order, not the earliest created
    // One task can yield several violations, one per differing field, with the tenant before the
    // device.
    EXPECT_EQ(report.boundaryViolations,
              (std::vector<QueueBoundaryViolation>{{"foreign", "tenant mismatch"}, {"foreign", "device mismatch"}}));
    EXPECT_EQ(report.entityConflicts, (std::vector<QueueEntityConflict>{
                                          {"sale", "sale_same", {"same_sale_earlier", "same_sale_later"}}}));
    EXPECT_TRUE(report.hasIssues());
    const JsonMap map = report.toMap();
    EXPECT_EQ(map["oldestQueuedTaskAt"], "2025-06-01T08:00:00.000Z");
    EXPECT_EQ(test::keysOf(map["boundaryViolations"][0]), (std::vector<std::string>{"taskId", "reason"}));
    EXPECT_EQ(test::keysOf(map["entityConflicts"][0]), (std::vector<std::string>{"entityType", "entityId", "taskIds"}));
    EXPECT_EQ(map["hasIssues"], true);
}

// Structural trouble and stale work outrank the retry count: a task retried five times beside a
// gap is escalated and the retry reason is left out. Three retries are enough to suggest
// resolving, but a conflict turns that back into a retry. Without failed work no action is given,
// and a conflict is then not even listed as a reason.
TEST(QueueRecoveryGuidanceTest, ChoosesOneActionWithItsReasons) {
    const std::string drift = "Queue boundary drift is present and requires escalation.";
    const std::string gaps = "Queue sequence gaps are present and require escalation.";
    const std::string conflict = "Multiple queued mutations target the same entity and need careful review.";
    const std::string stale = "Failed sync work has been stale for at least 24 hours.";
    const std::string retried = "Failed tasks have already retried multiple times without structural drift.";
    const std::string consistent = "The queue is structurally consistent and should be retried first.";
    const std::string escalateSummary = "Escalate this sync queue before retrying or resolving tasks.";
    const std::string resolveSummary =
        "Manager review can resolve these failed tasks if backend state is already confirmed.";
    const std::string retrySummary = "Retry failed sync work before using queue resolution.";
    const DateTime hourAgo = kNow.addSeconds(-3600);
    auto foreign = test::pendingSyncTask("foreign", 2, hourAgo);
    // A different store alone is enough to count as drift.
    foreign.storeId = "s9";
    // Tasks made here share one entity id, so two of them form a conflict.
    const auto twin = [&](const char* id, std::int64_t sequence) {
        auto task = test::pendingSyncTask(id, sequence, hourAgo);
        task.entityId = "sale_twin";
        return task;
    };

    // The staleness limit includes its boundary: 86,340 seconds, or 23 h 59 min, still means
    // retry, while exactly 86,400 seconds means escalate. In the last case the numbers 1, 4 and 5
    // leave 2 and 3 missing, which makes the gap.
    const struct {
        const char* name;
        std::vector<SyncTask> tasks;
        QueueRecoveryAction action;
        std::string summary;
        std::vector<std::string> reasons;
    } cases[] = {
        {"retried three times", {failedTask("f", 1, 3, hourAgo)}, QueueRecoveryAction::resolve, resolveSummary,
         {retried}},
        {"retried twice", {failedTask("f", 1, 2, hourAgo)}, QueueRecoveryAction::retry, retrySummary, {consistent}},
        {"retried three times beside a conflict",
         {failedTask("f", 1, 3, hourAgo), twin("a", 2), twin("b", 3)},
         QueueRecoveryAction::retry, retrySummary, {conflict, consistent}},
        {"conflict without failed work", {twin("a", 1), twin("b", 2)}, QueueRecoveryAction::none,
         "No failed sync work needs recovery action.", {}},
        {"failed 23 h 59 min ago", {failedTask("f", 1, 0, kNow.addSeconds(-86'340))}, QueueRecoveryAction::retry,
         retrySummary, {consistent}},
        {"failed 24 h ago", {failedTask("f", 1, 0, kNow.addSeconds(-86'400))}, QueueRecoveryAction::escalate,
         escalateSummary, {stale}},
        {"drift on another task, stale", {failedTask("f", 1, 0, kNow.addSeconds(-90'000)), foreign},
         QueueRecoveryAction::escalate, escalateSummary, {drift, stale}},
        {"gap, conflict and stale work",
         {failedTask("f", 1, 5, kNow.addSeconds(-90'000)), twin("a", 4), twin("b", 5)},
         QueueRecoveryAction::escalate, escalateSummary, {gaps, conflict, stale}},
    };
    const test::FixedClock clock(kNow);
    for (const auto& c : cases) {
        const auto report = QueueReconciliationService::build(test::kShopSyncContext, c.tasks);
        const auto guidance = QueueRecoveryGuidanceService::build(report, c.tasks, clock);
        EXPECT_EQ(guidance.primaryAction, c.action) << c.name;
        EXPECT_EQ(guidance.summary, c.summary) << c.name;
        EXPECT_EQ(guidance.reasons, c.reasons) << c.name;
        // The escalation flag follows the action and is set for no other one.
        EXPECT_EQ(guidance.escalationRequired, c.action == QueueRecoveryAction::escalate) << c.name;
        // The failed task in each case has the id "f". It is listed as failed under any action but
        // none, yet becomes a candidate just for retry or resolve, so escalation leaves both
        // candidate lists empty.
        const std::vector<std::string> failedIds =
            c.action == QueueRecoveryAction::none ? std::vector<std::string>{} : std::vector<std::string>{"f"};
        EXPECT_EQ(guidance.failedTaskIds, failedIds) << c.name;
        EXPECT_EQ(guidance.retryCandidateTaskIds,
                  c.action == QueueRecoveryAction::retry ? failedIds : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(guidance.resolveCandidateTaskIds,
                  c.action == QueueRecoveryAction::resolve ? failedIds : std::vector<std::string>{})
            << c.name;
    }
}

// Numbers 11 to 13 were delivered while task 10 waited to be retried. From the live tasks alone
// they look like a gap and force escalation; passed in as held numbers they close it. One retry
// and an age of ten minutes give no other reason to escalate.
TEST(QueueRecoveryGuidanceTest, BackedOffTaskBeforeDeliveredWorkIsRetriedWhenHistoriesAreGiven) {
    const std::vector<SyncTask> live = {failedTask("backing_off", 10, 1, kNow.addSeconds(-600)),
                                        test::pendingSyncTask("new_sale", 14, kNow)};
    const test::FixedClock clock(kNow);
    const auto withoutHistory = QueueReconciliationService::build(test::kShopSyncContext, live);
    EXPECT_EQ(QueueRecoveryGuidanceService::build(withoutHistory, live, clock).primaryAction,
              QueueRecoveryAction::escalate);
    const auto withHistory = QueueReconciliationService::build(test::kShopSyncContext, live, {11, 12, 13});
    EXPECT_EQ(QueueRecoveryGuidanceService::build(withHistory, live, clock).primaryAction,
              QueueRecoveryAction::retry);
}

TEST(QueueRecoveryGuidanceTest, FailedTasksAreListedInTaskOrder) {
    // The creation times are equal, so the sequence numbers 2, 4 and 9 decide the order. Held
    // numbers 5 to 8, together with the pending 3, keep the range free of gaps, so the action
    // stays retry.
    const std::vector<SyncTask> tasks = {failedTask("third", 9, 0, kNow), failedTask("first", 2, 0, kNow),
                                         test::pendingSyncTask("between", 3, kNow),
                                         failedTask("second", 4, 0, kNow)};
    const test::FixedClock clock(kNow);
    const auto report = QueueReconciliationService::build(test::kShopSyncContext, tasks, {5, 6, 7, 8});
    const auto guidance = QueueRecoveryGuidanceService::build(report, tasks, clock);
    EXPECT_EQ(guidance.failedTaskIds, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(guidance.toMap()["primaryAction"], "retry");
}

}  // namespace
}  // namespace pos
