#pragma once

// What the tests of a page that reads on a worker (SnapshotWorker) share: the page made and shown before its worker
// can answer, and waits for that answer.
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "data_local/store/snapshot_connection.h"
#include "providers/snapshot_worker.h"

namespace pos::test {

inline constexpr int kWorkerWaitMs = 60'000;

// A page made and shown at a till size with no event taken since: its worker's answer cannot have been shown yet.
template <class Page, class... Args>
std::unique_ptr<Page> newShownPage(Args&&... args) {
    auto page = std::make_unique<Page>(std::forward<Args>(args)...);
    page->resize(1366, 768);
    page->show();
    return page;
}

// Whether the page's worker answered (the page no longer loading) within the wait.
template <class Page>
bool workerAnswered(const Page& page) {
    return QTest::qWaitFor([&] { return !page.isLoading(); }, kWorkerWaitMs);
}

// Waits, taking no events, until a worker has queued an answer to this thread since `before`
// (SnapshotWorker::queuedAnswers()).
inline void awaitQueuedAnswer(int before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerWaitMs);
    while (SnapshotWorker::queuedAnswers() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(SnapshotWorker::queuedAnswers(), before);
}

// A page closed with its worker's answer queued, and one closed while its worker may still be reading: neither
// leaves a read connection open. Then a page made by `newPage` (none of the others' answers shown to it), once its
// worker answered.
template <class NewPage>
auto reopenedAfterClosingWhileReading(NewPage newPage) {
    const int before = SnapshotWorker::queuedAnswers();
    auto page = newPage();
    awaitQueuedAnswer(before);
    page.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(SnapshotConnection::openConnections(), 0);
    // Closed while it may still be reading: the read is cut short and its thread joined before the page goes.
    newPage().reset();
    EXPECT_EQ(SnapshotConnection::openConnections(), 0);
    QCoreApplication::processEvents();
    auto again = newPage();
    EXPECT_TRUE(workerAnswered(*again));
    return again;
}

}  // namespace pos::test
