#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/protection/protection_queue.h"
#include "providers/protection/support_bundles.h"
#include "providers/snapshot_worker.h"
#include "sync_engine/sync_boundary_guard.h"
#include "sync_engine/sync_coordinator.h"
#include "tests/real_shop.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

// The Backup & Sync page's outbox facts in a shop made by onboarding (ids of full length), whose outbox also holds
// holes in its numbers, numbers held by the synced history and by another till's task, failed tasks, two live
// tasks of one record and a task without a device: read beside the screens, they are those of the synchronous read
// the page made before.
class ProtectionQueueFactsTest : public ::testing::Test {
protected:
    ProtectionQueue& queue() { return shop.controller().supportBundles().queue(); }
    SQLite::Database& db() { return shop.internals().store->connection(); }

    // A live category change with the given number, as the till queues one.
    SyncTask enqueue(const std::string& id, std::int64_t sequence, const std::function<void(SyncTask&)>& change = {}) {
        SyncTask task = shop.internals().syncCoordinator->preparePendingTask(
            id, "category", SyncOperation::create, JsonMap{{"id", id}, {"name", "Shelf " + id}}, sequence);
        if (change) change(task);
        return shop.internals().store->enqueue(task, outbox::SyncSequenceAssignment::asGiven);
    }
    // Acknowledged by the other side: its number moves to the synced history.
    void deliver(const SyncTask& task) {
        ControllerContext& context = shop.internals();
        const DateTime at = shop.clock().nowUtc();
        const std::optional<SyncTask> leased = context.store->claimSyncTaskAttempt(
            at, task, SyncBoundaryGuard::normalizeTask(context.syncContext, task));
        ASSERT_TRUE(leased);
        context.store->finalizeSuccessfulSyncTask({.remoteOutcome = "APPLIED",
                                                   .remoteStatusCode = 200,
                                                   .responseBody = "{}",
                                                   .syncReceiptId = "ack-" + task.id,
                                                   .syncedAt = at,
                                                   .task = *leased});
    }
    void exec(const std::string& sql, const std::vector<std::string>& values) {
        SQLite::Statement statement(db(), sql);
        for (std::size_t i = 0; i < values.size(); ++i) statement.bind(static_cast<int>(i) + 1, values[i]);
        statement.exec();
    }

    // What the page computed on the UI thread from every live task of the scope.
    ProtectionQueueFacts synchronousRead() {
        const std::vector<SyncTask> tasks = queue().syncTasks();
        ProtectionQueueFacts facts{.report = queue().reportOf(tasks)};
        std::vector<SyncTask> failed;
        for (const SyncTask& task : tasks) {
            if (task.state == SyncState::failed) failed.push_back(task);
        }
        facts.latestTasks.assign(tasks.rbegin(), tasks.rbegin() + std::min<std::ptrdiff_t>(5, std::ssize(tasks)));
        facts.latestFailedTasks.assign(failed.rbegin(),
                                       failed.rbegin() + std::min<std::ptrdiff_t>(4, std::ssize(failed)));
        facts.failedOnlyDueAgain = !failed.empty() && std::all_of(failed.begin(), failed.end(), [](const SyncTask& t) {
            return !t.requiresManagerReview && t.nextAttemptAt &&
                   !t.lastError.value_or("").starts_with("RemoteSyncRejectedException");
        });
        return facts;
    }

    // The facts as the page's worker hands them back.
    std::optional<ProtectionQueueFacts> readBeside() {
        QObject context;
        std::optional<ProtectionQueueFacts> answer;
        bool failed = false;
        const auto worker = queue().startPageFacts(
            &context,
            [&answer](ProtectionQueueFacts facts) -> std::function<void()> {
                return [&answer, facts = std::move(facts)] { answer = facts; };
            },
            [&failed] { failed = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer || failed; }, test::kWorkerWaitMs));
        EXPECT_FALSE(failed);
        return answer;
    }

    test::RealShop shop;
};

TEST_F(ProtectionQueueFactsTest, TheFactsReadBesideTheScreenAreThoseOfTheSynchronousRead) {
    const std::int64_t top = shop.internals().store->nextSyncSequenceNumber();
    const DateTime later = shop.clock().nowUtc().addSeconds(600);
    // top + 0 is a hole; top + 1 is delivered, top + 2 another till's; top + 5 and top + 7 are holes.
    enqueue("shelf-a", top + 3);
    enqueue("shelf-b", top + 4, [&](SyncTask& task) {
        task.state = SyncState::failed;
        task.retryCount = 3;
        task.lastError = "Server refused the change";
        task.nextAttemptAt = later;
    });
    enqueue("shelf-c", top + 6, [](SyncTask& task) {
        task.state = SyncState::failed;
        task.retryCount = 1;
        task.lastError = "RemoteSyncRejectedException: category refused";
    });
    enqueue("shelf-d", top + 8);
    enqueue("shelf-d", top + 9, [](SyncTask& task) { task.id += "-again"; });
    enqueue("shelf-other-till", top + 2, [](SyncTask& task) { task.deviceId = "till-two"; });
    enqueue("shelf-no-device", top + 10, [](SyncTask& task) { task.deviceId = std::nullopt; });
    deliver(enqueue("shelf-z", top + 1));

    const ProtectionQueueFacts before = synchronousRead();
    const std::optional<ProtectionQueueFacts> beside = readBeside();
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, before);
    EXPECT_EQ(queue().pageFacts(), before);

    // The fixture shows what it holds.
    const QueueReconciliationReport& report = beside->report;
    EXPECT_EQ(report.missingSequenceNumbers, (std::vector<std::int64_t>{top, top + 5, top + 7}));
    EXPECT_EQ(report.failedCount, 2);
    EXPECT_EQ(report.highestRetryCount, 3);
    ASSERT_EQ(report.entityConflicts.size(), 1u);
    EXPECT_EQ(report.entityConflicts[0].entityId, "shelf-d");
    ASSERT_EQ(report.boundaryViolations.size(), 1u);
    EXPECT_EQ(report.boundaryViolations[0].reason, "device mismatch");
    ASSERT_EQ(beside->latestFailedTasks.size(), 2u);
    EXPECT_EQ(beside->latestFailedTasks[0].entityId, "shelf-c");
    EXPECT_FALSE(beside->failedOnlyDueAgain);
    ASSERT_EQ(beside->latestTasks.size(), 5u);
    EXPECT_EQ(beside->latestTasks[0].entityId, "shelf-no-device");
    for (const SyncTask& task : beside->latestTasks) EXPECT_NE(task.entityId, "shelf-other-till");

    // With the refusal gone, every failure is due again by itself.
    exec("UPDATE sync_tasks SET last_error = 'timeout', next_attempt_at = ? WHERE entity_id = 'shelf-c'",
         {later.toIso8601()});
    const std::optional<ProtectionQueueFacts> dueAgain = readBeside();
    ASSERT_TRUE(dueAgain);
    EXPECT_TRUE(dueAgain->failedOnlyDueAgain);
    EXPECT_EQ(*dueAgain, synchronousRead());
}

}  // namespace
}  // namespace pos
