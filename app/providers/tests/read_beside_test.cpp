// One read beside the screens at a time: an answer already queued for a read since replaced or dropped never
// arrives, so a screen never takes in what an earlier read found.
#include "providers/read_beside.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <thread>
#include <vector>

#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "tests/controller_fixture.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

// Waits, handling no event, until `queued` answers were queued since `from` (bounded).
bool queuedWithoutDelivering(int from, int queued) {
    for (int waited = 0; waited < test::kWorkerWaitMs; ++waited) {
        if (SnapshotWorker::queuedAnswers() >= from + queued) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(BesideRead, OnlyTheCurrentReadsAnswerArrives) {
    test::ControllerFixture fixture;
    const auto database = fixture.internals().store->databasePath();
    QObject answers;
    BesideRead read;
    std::vector<int> arrived;
    const auto start = [&](int value) {
        read.start(
            database, &answers,
            [value](SQLite::Database& db) {
                db.exec("SELECT 1");
                return value;
            },
            [&arrived](int found) { arrived.push_back(found); });
    };

    // Replaced with its answer queued: only the new read's value arrives.
    int from = SnapshotWorker::queuedAnswers();
    start(1);
    ASSERT_TRUE(queuedWithoutDelivering(from, 1));
    start(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !read.running(); }, test::kWorkerWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, std::vector<int>{2});

    // Dropped with its answer queued: nothing arrives, and the next read is taken in.
    from = SnapshotWorker::queuedAnswers();
    start(3);
    ASSERT_TRUE(queuedWithoutDelivering(from, 1));
    read.drop();
    EXPECT_FALSE(read.running());
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, std::vector<int>{2});
    start(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !read.running(); }, test::kWorkerWaitMs));
    EXPECT_EQ(arrived, (std::vector<int>{2, 4}));
}

}  // namespace
}  // namespace pos
