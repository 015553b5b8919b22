#include "providers/connectivity/shown_sync_counts.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <string>

#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/snapshot_worker.h"
#include "test_support/sync_task_builders.h"
#include "tests/controller_fixture.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

using test::ControllerFixture;

struct QueuedTill {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    SqliteLocalStore& store = *ctx.store;
    const ScopeFilter scope{.branchId = ctx.syncContext.branchId,
                            .deviceId = ctx.syncContext.deviceId,
                            .storeId = ctx.syncContext.storeId,
                            .tenantId = ctx.syncContext.tenantId};
    std::int64_t nextNumber = 1'000'000;

    SyncTask queue(const std::string& id) {
        SyncTask task = test::pendingSyncTask(id, ++nextNumber);
        task.tenantId = ctx.syncContext.tenantId;
        task.storeId = ctx.syncContext.storeId;
        task.branchId = ctx.syncContext.branchId;
        task.deviceId = ctx.syncContext.deviceId;
        return store.enqueue(task);
    }
    // `count` copies of one queued task, numbered after it, written in one statement.
    void queueMany(std::int64_t count) {
        const SyncTask first = queue("bulk");
        // The columns as stored, each copy with its own id, key and number.
        std::string columns;
        std::string values;
        SQLite::Statement info(store.connection(), "SELECT name FROM pragma_table_info('sync_tasks')");
        while (info.executeStep()) {
            const std::string name = info.getColumn(0).getString();
            columns += (columns.empty() ? "" : ", ") + name;
            if (name == "id" || name == "idempotency_key") {
                values += (values.empty() ? "" : ", ") + name + " || '_' || i";
            } else if (name == "sequence_number") {
                values += (values.empty() ? "" : ", ") + name + " + i";
            } else {
                values += (values.empty() ? "" : ", ") + name;
            }
        }
        store.connection().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(count - 1) + ") INSERT INTO sync_tasks (" + columns + ") SELECT " +
                                values + " FROM sync_tasks JOIN n WHERE id = 'bulk'");
        nextNumber = *first.sequenceNumber + count;
    }
};

// A small outbox is counted when asked: a write shows at once.
TEST(ShownSyncCounts, ASmallOutboxIsCountedWhenAsked) {
    QueuedTill till;
    ShownSyncCounts shown(till.ctx);
    EXPECT_EQ(shown.counts(till.scope).queued, 0);
    till.queue("one");
    EXPECT_EQ(shown.counts(till.scope).queued, 1);
    EXPECT_FALSE(shown.isCounting());
    EXPECT_EQ(till.fixture.controller().connectivity().shownSyncOverview().pendingSyncCount, 1);
}

// A large one shows its last counts after a write and counts again beside the screens, which are told once the
// new counts arrive; asked again with nothing written, it counts no more.
TEST(ShownSyncCounts, ALargeOutboxIsCountedAgainBesideTheScreensAfterAWrite) {
    QueuedTill till;
    till.queueMany(ShownSyncCounts::kCountedBesideFrom);
    ShownSyncCounts shown(till.ctx);
    ASSERT_EQ(shown.counts(till.scope).all, ShownSyncCounts::kCountedBesideFrom);
    EXPECT_FALSE(shown.isCounting()) << "the first count is made when asked";

    QSignalSpy changed(&till.fixture.controller(), &DemoPosController::changed);
    till.queue("sold");
    const int before = SnapshotWorker::queuedAnswers();
    EXPECT_EQ(shown.counts(till.scope).all, ShownSyncCounts::kCountedBesideFrom) << "the last counts meanwhile";
    EXPECT_TRUE(shown.isCounting());
    EXPECT_EQ(shown.counts(till.scope).all, ShownSyncCounts::kCountedBesideFrom) << "one count at a time";
    test::awaitQueuedAnswer(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isCounting(); }, test::kWorkerWaitMs));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(shown.counts(till.scope).all, ShownSyncCounts::kCountedBesideFrom + 1);
    EXPECT_EQ(shown.counts(till.scope).queued, ShownSyncCounts::kCountedBesideFrom + 1);
    EXPECT_FALSE(shown.isCounting()) << "nothing written since the count";

    // Inside a transaction the counts of before it are shown, and nothing is counted beside it.
    till.store.runInImmediateTransaction([&] {
        till.queue("inside");
        EXPECT_EQ(shown.counts(till.scope).all, ShownSyncCounts::kCountedBesideFrom + 1);
        EXPECT_FALSE(shown.isCounting());
    });
}

// With the counts of the store and of the controller's screens the same, field by field.
void expectSameCounts(const LiveSyncTaskCounts& shown, const LiveSyncTaskCounts& store) {
    EXPECT_EQ(shown.queued, store.queued);
    EXPECT_EQ(shown.failed, store.failed);
    EXPECT_EQ(shown.reviewRequired, store.reviewRequired);
    EXPECT_EQ(shown.awaitingAdoption, store.awaitingAdoption);
    EXPECT_EQ(shown.all, store.all);
}

// The first ask counts a small outbox at once; a large one is looked at no further than a small one's count, its
// counts come beside the screens, the same as the store's, and a write made meanwhile is counted after them.
TEST(ShownSyncCounts, TheFirstCountOfALargeOutboxArrivesBeside) {
    constexpr std::int64_t kBesideFrom = 20;
    struct Case {
        std::int64_t tasks;
        bool beside;
    };
    for (const Case& c : {Case{kBesideFrom, false}, Case{kBesideFrom + 30, true}}) {
        SCOPED_TRACE(c.tasks);
        QueuedTill till;
        till.queueMany(c.tasks - 1);
        till.store.updateTask(till.queue("failed").copyWith({.retryCount = 1,
                                                             .state = SyncState::failed,
                                                             .lastError = "statusCode: 503",
                                                             .nextAttemptAt = till.fixture.clock().nowUtc(),
                                                             .requiresManagerReview = true}));
        ShownSyncCounts shown(till.ctx, kBesideFrom);
        QSignalSpy changed(&till.fixture.controller(), &DemoPosController::changed);

        const LiveSyncTaskCounts first = shown.counts(till.scope);
        EXPECT_EQ(shown.isCounting(), c.beside);
        if (!c.beside) {
            expectSameCounts(first, till.store.countLiveSyncTasks(till.scope));
            continue;
        }
        EXPECT_EQ(first.all, kBesideFrom + 1) << "the look's counts meanwhile";
        EXPECT_EQ(shown.counts(till.scope).all, kBesideFrom + 1) << "one count at a time";
        till.queue("sold");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isCounting(); }, test::kWorkerWaitMs));
        EXPECT_GE(changed.count(), 1);
        // Asked after a write made since the count began: counted again.
        shown.counts(till.scope);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isCounting(); }, test::kWorkerWaitMs));
        const LiveSyncTaskCounts arrived = shown.counts(till.scope);
        expectSameCounts(arrived, till.store.countLiveSyncTasks(till.scope));
        EXPECT_EQ(arrived.all, c.tasks + 1);
        EXPECT_EQ(arrived.failed, 1);
        EXPECT_FALSE(shown.isCounting());
    }
}

// Inside a transaction a large outbox's first counts are the look's, and nothing is counted beside it; another
// scope asked while a count runs drops that count and is counted for itself.
TEST(ShownSyncCounts, AFirstAskInsideATransactionOrForAnotherScope) {
    constexpr std::int64_t kBesideFrom = 20;
    QueuedTill till;
    till.queueMany(kBesideFrom * 2);
    ShownSyncCounts shown(till.ctx, kBesideFrom);
    till.store.runInImmediateTransaction([&] {
        EXPECT_EQ(shown.counts(till.scope).all, kBesideFrom + 1);
        EXPECT_FALSE(shown.isCounting());
    });

    ASSERT_EQ(shown.counts(till.scope).all, kBesideFrom + 1);
    ASSERT_TRUE(shown.isCounting());
    ScopeFilter other = till.scope;
    other.tenantId = "tenant_elsewhere";
    EXPECT_EQ(shown.counts(other).all, 0);
    EXPECT_FALSE(shown.isCounting());
    EXPECT_EQ(shown.counts(till.scope).all, kBesideFrom + 1) << "looked at afresh";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isCounting(); }, test::kWorkerWaitMs));
    EXPECT_EQ(shown.counts(till.scope).all, kBesideFrom * 2);
}

// A program started over a large outbox starts its first count with the controller: the screens' overview shows
// the look's counts until it arrives, then the store's.
TEST(ShownSyncCounts, AtStartTheScreensShowTheFirstCountsOnceArrived) {
    QueuedTill till;
    const std::int64_t tasks = ShownSyncCounts::kCountedBesideFrom + 50;
    till.queueMany(tasks);
    till.fixture.restart();
    const Connectivity& connectivity = till.fixture.controller().connectivity();
    EXPECT_EQ(connectivity.shownSyncOverview().pendingSyncCount, ShownSyncCounts::kCountedBesideFrom + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectivity.shownSyncOverview().pendingSyncCount == tasks; },
                                test::kWorkerWaitMs));
    EXPECT_EQ(connectivity.shownSyncOverview().statusLabel(), connectivity.syncOverview().statusLabel());
}

// Going while its count runs, it leaves no read open and nothing is delivered to it.
TEST(ShownSyncCounts, GoneWhileCounting) {
    QueuedTill till;
    till.queueMany(ShownSyncCounts::kCountedBesideFrom);
    {
        ShownSyncCounts shown(till.ctx);
        shown.counts(till.scope);
        till.queue("sold");
        shown.counts(till.scope);
        EXPECT_TRUE(shown.isCounting());
    }
    QTest::qWait(20);
    EXPECT_EQ(SnapshotConnection::openConnections(), 0);
}

}  // namespace
}  // namespace pos
