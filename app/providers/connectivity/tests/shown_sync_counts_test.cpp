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
