// A shop with more supplier orders than the page reads on the UI thread: the orders and their rows are made on a
// worker while the page says it is loading, with the figures the one-order reads give, and an answer that comes
// after a newer read began, or after the page is gone, is never shown.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/search_input.h"
#include "design_system/foundation/elided_label.h"
#include "features/suppliers/tests/purchases_page_fixture.h"
#include "providers/controller_context.h"
#include "data_local/store/snapshot_connection.h"
#include "providers/snapshot_worker.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

constexpr std::int64_t kOrders = PurchasesPage::kOrdersReadInline + 1;

class PurchasesPageWorkerTest : public ::testing::Test {
protected:
    // Drafts written behind the page's back in one transaction, so that the shop holds more orders than are read
    // inline; each a line of rice.
    void storeDrafts(std::int64_t count, std::int64_t first = 0) {
        const SyncContext& scope = f.internals().syncContext;
        const DateTime at = DateTime::utc(2024, 1, 1);
        f.internals().store->runInImmediateTransaction([&] {
            for (std::int64_t i = first; i < first + count; ++i) {
                const std::string id = "draft-" + std::to_string(i);
                f.internals().repository->upsertPurchase(
                    Purchase{.id = id,
                             .reference = "PO-D" + std::to_string(i),
                             .supplierName = "Tamale Traders",
                             .purchaseDate = at,
                             .status = PurchaseStatus::draft,
                             .tenantId = scope.tenantId,
                             .storeId = scope.storeId,
                             .branchId = scope.branchId,
                             .deviceId = scope.deviceId,
                             .createdAt = at,
                             .updatedAt = at,
                             .lines = {PurchaseLine{.id = id + "-line",
                                                    .purchaseId = id,
                                                    .productId = f.rice.id,
                                                    .sku = f.rice.sku,
                                                    .productName = f.rice.name,
                                                    .quantity = 2,
                                                    .unitCost = 2.5}}});
            }
        });
    }
    std::unique_ptr<PurchasesPage> newPage() { return test::newShownPage<PurchasesPage>(f.controller()); }

    test::PurchasesPageFixture f;
};

TEST_F(PurchasesPageWorkerTest, ManyOrdersAreReadOnTheWorkerWithEachOrdersOwnFigures) {
    const Purchase part = f.receivedRice("PO-PART", 10, 2.5);
    ASSERT_TRUE(f.returnUnits(part, {{part.lines[0].id, 4}})) << f.status();
    ASSERT_TRUE(f.pay(f.order("PO-PART"), 5.0)) << f.status();
    ASSERT_TRUE(f.pay(f.receivedRice("PO-SETTLED", 2, 3.0), 6.0, SupplierPaymentMethod::bankTransfer, "TRF-2"))
        << f.status();
    storeDrafts(kOrders - 2);

    const auto page = newPage();
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(page->countChip()->accessibleName(), "Loading supplier orders.");
    EXPECT_EQ(page->emptyState()->titleLabel()->text(), "Loading supplier orders");
    ASSERT_TRUE(test::workerAnswered(*page));
    EXPECT_EQ(page->model()->rowCount(), kOrders);
    EXPECT_EQ(page->countChip()->accessibleName(), QString("%1 of %1 supplier orders shown.").arg(kOrders));

    for (const std::string reference : {"PO-PART", "PO-SETTLED", "PO-D0"}) {
        const PurchaseRow& row = page->model()->rowAt(*page->model()->rowOfOrder(f.order(reference).id));
        f.expectOwnFigures(row);
        EXPECT_EQ(row.hasAction(PurchaseRowAction::edit), row.order.status != PurchaseStatus::received) << reference;
    }
    EXPECT_EQ(page->model()->rowAt(*page->model()->rowOfOrder(part.id)).returnedUnits, 4);

    // A search filters what was read, with no new read.
    QTest::keyClicks(page->searchField(), "po-part");
    EXPECT_FALSE(page->isLoading());
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->rowAt(0).order.id, part.id);
}

TEST_F(PurchasesPageWorkerTest, RowsSortedOnTheWorkerFollowASearchTypedMeanwhile) {
    storeDrafts(kOrders);
    const int before = SnapshotWorker::queuedAnswers();
    const auto page = newPage();
    test::awaitQueuedAnswer(before);
    // The answer, sorted for an empty search, waits in the queue while "po-d1" is typed: 1 and 10-19, 100-199.
    page->setQuery(QStringLiteral("po-d1"));
    ASSERT_TRUE(test::workerAnswered(*page));
    ASSERT_EQ(page->model()->rowCount(), 111);
    std::vector<std::string> shown;
    for (int row = 0; row < page->model()->rowCount(); ++row) shown.push_back(page->model()->rowAt(row).order.id);
    // One purchase date: ties by id ascending.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.front(), "draft-1");

    page->setQuery({});
    EXPECT_EQ(page->model()->rowCount(), kOrders);
}

TEST_F(PurchasesPageWorkerTest, AnAnswerOfAnOlderReadIsDropped) {
    storeDrafts(kOrders);
    const int before = SnapshotWorker::queuedAnswers();
    const auto page = newPage();
    test::awaitQueuedAnswer(before);
    // Another order arrives while the first answer waits in the queue: the page reads again, and that answer is
    // stale.
    storeDrafts(1, kOrders);
    f.controller().notifyChanged();
    EXPECT_TRUE(page->isLoading());
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isLoading() || page->model()->rowCount() == kOrders + 1);
    ASSERT_TRUE(test::workerAnswered(*page));
    EXPECT_EQ(page->model()->rowCount(), kOrders + 1);
}

TEST_F(PurchasesPageWorkerTest, AnAnswerQueuedForAGonePageIsNeverDelivered) {
    storeDrafts(kOrders);
    const auto again = test::reopenedAfterClosingWhileReading([this] { return newPage(); });
    ASSERT_FALSE(again->isLoading());
    EXPECT_EQ(again->model()->rowCount(), kOrders);
}

}  // namespace
}  // namespace pos
