/*
 * Checks that the receipts list model counts and searches a sales history on a worker thread and
 * still ends with exact numbers. The fixture fills a temporary store and hands the model callbacks
 * for the store, the scope, the clock and the worker. A test sets a filter and then runs the event
 * loop, because the results of a search reach the model as queued events. They are compared with
 * counts taken from the store, or with numbers worked out from how the receipts were seeded.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "data_local/store/snapshot_connection.h"
#include "features/receipts/receipts_list_model.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_store.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Fixed, so that filters relative to now, such as "month", give the same result on whatever day
// the tests run.
const DateTime kNow = DateTime::utc(2024, 6, 1, 12);

// A history of `receipts` receipts a minute apart from 1 March 2024, every third paid by mobile money, every fifth
// synced; the oldest alone names the customer "Kwabena Oldest".
class ReceiptsHistory : public ::testing::Test {
protected:
    explicit ReceiptsHistory(int receipts = ReceiptsListModel::kFetchMatches + 50) : _receipts(receipts) {
        test::openSalesShop(store());
        // One transaction for the whole batch, as a separate commit for each receipt would be slow
        // in SQLite.
        store().runInImmediateTransaction([&] {
            for (int i = 0; i < receipts; ++i) {
                const std::string id = "sale_" + std::to_string(1000 + i);
                // The index is widened before the multiplication: at i = 36 the product is
                // 2,160,000,000, past the largest 32-bit int.
                const DateTime at = DateTime::utc(2024, 3, 1, 8).addMicros(std::int64_t{i} * 60'000'000);
                Sale sale = i % 3 == 0 ? test::withPayment(test::receiptWithLines(id, {{"p1", 1, 5}}, at),
                                                           PaymentMethod::mobileMoney, 5, "MM-" + std::to_string(i))
                                       : test::cashSale(id, {{"p1", 1, 5}}, at);
                if (i % 5 == 0) sale.syncedAt = at.addMicros(1'000'000);
                if (i == 0) sale.customerName = "Kwabena Oldest";
                store().saveSaleWithPaymentReferenceGuard(sale);
            }
        });
    }
    SqliteLocalStore& store() { return fixture.store(); }
    ScopeFilter scope() const { return ScopeFilter{.storeId = test::kStore, .tenantId = test::kTenant}; }
    // The callbacks capture this fixture, so a model built from them must not outlive it; the
    // tests keep theirs as locals.
    ReceiptsListModel::Source source() {
        return {.store = [this] { return &store(); },
                .scope = [this] { return scope(); },
                .failedSaleSyncIds = [] { return std::set<std::string>{}; },
                .now = [] { return kNow; },
                .startWorker = [this](SalesHistoryQuery query, SalesHistoryWorker::Match match, QObject* context,
                                      SalesHistoryWorker::Reported reported) {
                    return std::make_unique<SalesHistoryWorker>(store().databasePath(), std::move(query),
                                                                std::move(match), context, std::move(reported));
                }};
    }
    // The matches of a filter by the page's own predicate over every receipt read whole.
    std::int64_t matchesReadWhole(const SalesHistoryFilter& filter) {
        std::int64_t count = 0;
        for (const Sale& sale : store().getSalesHistory(salesHistoryStoreQuery(filter, scope(), {}, kNow))) {
            // A match adds 1, since true converts to 1. The empty set of failed sale ids must
            // agree with the one source() gives the model, or the two sides could judge a
            // receipt's sync state differently.
            count += matchesSalesHistoryFilters(sale, filter, {}, kNow);
        }
        return count;
    }
    // The worker reads beside this thread: a loaded machine may take long, but never for ever.
    static constexpr int kWorkerWaitMs = 120000;
    static bool settled(ReceiptsListModel& model) {
        return QTest::qWaitFor([&] { return !model.isCounting(); }, kWorkerWaitMs);
    }

    test::TempStore fixture;
    int _receipts;
};

// The count and the search are made on a worker, never while the screen waits, and end exact.
TEST_F(ReceiptsHistory, TheWorkerCountEqualsTheStoresForEveryFilter) {
    const SalesHistoryFilter filters[] = {
        {},
        {.statusFilter = "completed"},
        {.statusFilter = "refunded"},
        {.paymentFilter = "cash"},
        {.paymentFilter = "mobileMoney"},
        {.paymentFilter = "card"},
        {.paymentFilter = "other"},
        {.syncFilter = "local"},
        {.syncFilter = "synced"},
        {.dateFilter = "custom", .selectedDate = DateTime::local(2024, 3, 1)},
        {.dateFilter = "month"},
        {.query = "sale_1"},
        {.query = "MM-3"},
        {.query = "kwabena", .paymentFilter = "mobileMoney"},
        {.query = "no receipt says this"},
    };
    for (const SalesHistoryFilter& filter : filters) {
        const std::string name = filter.query + "/" + filter.statusFilter + "/" + filter.paymentFilter + "/" +
                                 filter.syncFilter + "/" + filter.dateFilter;
        ReceiptsListModel model(source());
        model.setFilter(filter);
        ASSERT_TRUE(settled(model)) << name;
        const std::int64_t expected =
            filter.query.empty() ? store().countSalesHistory(salesHistoryStoreQuery(filter, scope(), {}, kNow))
                                 : matchesReadWhole(filter);
        EXPECT_EQ(model.matchCount(), expected) << name;
        // The count covers the whole history but the rows stop at one screen: without a filter
        // there are kFetchMatches + 50 matches and kFetchMatches rows, and with no match there are
        // none of either.
        const auto screen = std::min<std::int64_t>(expected, ReceiptsListModel::kFetchMatches);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == screen; }, kWorkerWaitMs)) << name;
        EXPECT_FALSE(model.hasWorker()) << name;
    }
}

TEST_F(ReceiptsHistory, ASearchShowsItsFirstScreenThenMoreAsTheViewScrolls) {
    ReceiptsListModel model(source());
    // Ids run upward from sale_1000, so this text is in every one of them as long as the history
    // holds no more than 1,000 receipts.
    model.setFilter({.query = "sale_1"});
    EXPECT_EQ(model.rowCount(), 0);  // nothing read on the spot
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == ReceiptsListModel::kFetchMatches; }, kWorkerWaitMs));
    EXPECT_EQ(model.saleAt(0).id, "sale_" + std::to_string(1000 + _receipts - 1));
    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.isComplete(); }, kWorkerWaitMs));
    EXPECT_EQ(model.rowCount(), _receipts);
    EXPECT_EQ(model.saleAt(_receipts - 1).id, "sale_1000");
}

// A cancelled search leaves no thread, no connection and no late result behind.
TEST_F(ReceiptsHistory, ANewFilterCancelsTheRunningSearch) {
    ReceiptsListModel model(source());
    // Taken before the search starts: read any later, the total might already include this
    // worker's connection, which would keep the loop below waiting until its deadline.
    const int before = SnapshotConnection::openedConnections();
    model.setFilter({.query = "sale_"});
    // The worker reads to the end while this thread takes no events: its reports wait in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((SnapshotConnection::openedConnections() == before || SnapshotConnection::openConnections() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        // A plain sleep and not QTest::qWait, which would process events and deliver the very
        // reports that must still be queued when the filter changes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(SnapshotConnection::openedConnections(), before);
    // No receipt was paid by card, so a late row or count from the old search would show up as
    // something other than 0.
    model.setFilter({.paymentFilter = "card"});
    EXPECT_FALSE(model.hasWorker());
    EXPECT_EQ(SnapshotConnection::openConnections(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.matchCount(), 0);
    EXPECT_FALSE(model.isCounting());

    // Cut short mid-read as well: the thread is joined before the new filter applies.
    model.setFilter({.query = "no receipt says this"});
    model.setFilter({.paymentFilter = "mobileMoney"});
    EXPECT_FALSE(model.hasWorker());
    EXPECT_EQ(SnapshotConnection::openConnections(), 0);
    QCoreApplication::processEvents();
    // Every third receipt from i = 0 on, rounded up: 7 receipts would give i = 0, 3 and 6, and (7
    // + 2) / 3 = 3.
    EXPECT_EQ(model.matchCount(), (_receipts + 2) / 3);
}

// With 2,000 receipts the one that names the customer lies behind 1,999 newer ones, so a search
// from the newest down finds it last.
class DeepHistory : public ReceiptsHistory {
protected:
    DeepHistory() : ReceiptsHistory(2'000) {}
};

TEST_F(DeepHistory, ASearchFindsTheOldestReceipt) {
    ReceiptsListModel model(source());
    model.setFilter({.query = "Kwabena Oldest"});
    ASSERT_TRUE(settled(model));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 1; }, kWorkerWaitMs));
    EXPECT_EQ(model.saleAt(0).id, "sale_1000");
    EXPECT_EQ(model.matchCount(), 1);
    EXPECT_TRUE(model.isComplete());
}

}  // namespace
}  // namespace pos
