// A shop whose catalogue is larger than the page reads on the UI thread: the page says it is reading while a page
// reader reads its figures, then shows them; a newer choice drops an older read's answer, a notification with
// nothing written reads nothing, a sale is read again with the last figures kept meanwhile, and a page closed
// while it reads cuts the read short and joins it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <string>

#include "design_system/foundation/elided_label.h"
#include "features/reports/report_filters.h"
#include "features/reports/reports_page.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/reports/report_exports.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "providers/snapshot_worker.h"
#include "test_support/sale_builders.h"
#include "tests/reports_shop.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

constexpr int kProducts = static_cast<int>(ReportExports::kProductsReadInline) + 1;

class ReportsPageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < kProducts; ++i) shop.addProduct("p" + std::to_string(i), 10 + i % 7);
        // Wednesday 6 March: one sale today, one on Monday of the same week.
        shop.addSale(test::cashSale("r-today", {{"p1", 1, 25}}, shop.clock().nowUtc().addSeconds(-600)));
        shop.addSale(test::cashSale("r-monday", {{"p2", 2, 40}}, shop.clock().nowUtc().addSeconds(-2 * 86'400)));
    }
    std::unique_ptr<ReportsPage> newPage() { return test::newShownPage<ReportsPage>(shop.controller()); }

    static QString tileValue(const ReportsPage& page, const QString& label) {
        auto* tile = page.findChild<QWidget*>(QStringLiteral("metric_") + label);
        if (!tile || !tile->isVisibleTo(&page)) return QStringLiteral("<none>");
        return tile->findChild<ElidedLabel*>(QStringLiteral("value"))->text();
    }
    static bool saysReading(const ReportsPage& page) {
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            if (widget->isVisibleTo(&page) && widget->accessibleName() == "Reading the sales") return true;
        }
        return false;
    }
    // Moves to the tab by the keyboard.
    static void openTab(ReportsPage& page, int index) {
        auto* tabs = page.findChild<QTabBar*>(QStringLiteral("reportTabs"));
        while (tabs->currentIndex() != index) {
            const int before = tabs->currentIndex();
            QTest::keyClick(tabs, before < index ? Qt::Key_Right : Qt::Key_Left);
            if (tabs->currentIndex() == before) break;
        }
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    static void click(ReportsPage& page, const char* name) {
        auto* button = page.findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    test::ReportsShop shop;
};

TEST_F(ReportsPageReaderTest, TheOverviewSaysItIsReadingThenShowsTheFiguresRead) {
    const auto page = newPage();
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(saysReading(*page));
    EXPECT_EQ(tileValue(*page, "Net sales"), "<none>");
    // The range chips stay usable meanwhile.
    EXPECT_NE(page->findChild<QPushButton*>(QStringLiteral("range_week")), nullptr);
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_FALSE(saysReading(*page));
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 25.00");
    EXPECT_EQ(tileValue(*page, "Receipts"), "1");

    // Another tab, and a notification with nothing written, show what was read without reading again.
    openTab(*page, 6);
    EXPECT_FALSE(page->isLoading());
    EXPECT_NE(tileValue(*page, "Low stock"), "<none>");
    openTab(*page, 0);
    const QPointer<QWidget> overview = page->findChild<QWidget*>(QStringLiteral("metric_Net sales"));
    shop.controller().notifyChanged();
    test::settleEvents();
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 25.00");
    EXPECT_TRUE(overview && overview->isVisibleTo(page.get())) << "a notification that changed nothing rebuilt the tab";
}

TEST_F(ReportsPageReaderTest, ARangeChosenWhileAReadRunsShowsOnlyThatRangesFigures) {
    // Today's read has answered but its answer is not yet taken when this week is chosen: it is dropped.
    const int before = SnapshotWorker::queuedAnswers();
    const auto page = newPage();
    test::awaitQueuedAnswer(before);
    ASSERT_TRUE(page->isLoading());
    click(*page, "range_week");
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(saysReading(*page));
    QApplication::processEvents();
    EXPECT_NE(tileValue(*page, "Net sales"), "GHS 25.00");
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(page->rangeLabel(), "This week");
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 105.00");
    EXPECT_EQ(tileValue(*page, "Receipts"), "2");

    // Back to today: read again, the week's figures not shown under today's chip meanwhile.
    click(*page, "range_today");
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(tileValue(*page, "Net sales"), "<none>");
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 25.00");
}

TEST_F(ReportsPageReaderTest, ASaleRungUpWhileThePageIsOpenIsReadWithTheLastFiguresKeptMeanwhile) {
    const auto page = newPage();
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    ASSERT_EQ(tileValue(*page, "Net sales"), "GHS 25.00");

    shop.addSale(test::cashSale("r-now", {{"p3", 1, 12}}, shop.clock().nowUtc().addSeconds(-60)));
    shop.controller().notifyChanged();
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(saysReading(*page));
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 25.00");
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 37.00");
    EXPECT_EQ(tileValue(*page, "Receipts"), "2");
}

// More customers than the page reads at once: the filter panel, opened by the keyboard, says it is reading while a
// page reader reads its lists, then lists what the controller lists; a notification with nothing written keeps the
// panel as built, and a customer added is listed once read again, the last lists kept meanwhile.
TEST_F(ReportsPageReaderTest, TheFilterPanelSaysItIsReadingThenListsWhatTheShopHolds) {
    for (int i = 0; i <= CustomerBook::kCustomersReadInline; ++i) {
        shop.addCustomer("cust-" + std::to_string(i), "Customer " + std::to_string(i));
    }
    Sale named = test::cashSale("r-named", {{"p1", 1, 9}}, shop.clock().nowUtc().addSeconds(-300));
    named.customerId = "cust-receipt-only";
    named.customerName = "Abena Receipt";
    shop.addSale(named);
    const auto page = newPage();
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(page->filterLists(), nullptr) << "read before the panel or a filter asked for them";

    QApplication::setActiveWindow(page.get());
    auto* toggle = page->findChild<QToolButton*>(QStringLiteral("filtersToggle"));
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(page->isLoading());
    ASSERT_NE(page->findChild<QWidget*>(QStringLiteral("filterListsNote")), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("filterListsNote"))->accessibleName(),
              "Reading the customers and shifts");
    EXPECT_FALSE(page->findChild<QPushButton*>(QStringLiteral("pickCustomer"))->isEnabled());
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("filterListsNote")), nullptr);
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("pickCustomer"))->isEnabled());
    EXPECT_TRUE(page->findChild<QToolButton*>(QStringLiteral("filtersToggle"))->hasFocus());
    const auto controllerLists = [this] {
        DemoPosController& controller = shop.controller();
        return report_filters::lists(controller.customerBook().customers(), controller.shifts().sessions(),
                                     controller.salesLedger().filterReceipts(), [&](const std::string& id) {
                                         return controller.signIn().staffDisplayNameForId(id);
                                     });
    };
    ASSERT_NE(page->filterLists(), nullptr);
    EXPECT_EQ(*page->filterLists(), controllerLists());
    EXPECT_EQ(page->filterLists()->customers.size(), static_cast<std::size_t>(CustomerBook::kCustomersReadInline + 2));

    const QPointer<QWidget> panel = page->findChild<QWidget*>(QStringLiteral("reportFilters"));
    shop.controller().notifyChanged();
    test::settleEvents();
    EXPECT_FALSE(page->isLoading());
    EXPECT_TRUE(panel && panel == page->findChild<QWidget*>(QStringLiteral("reportFilters")));

    shop.addCustomer("cust-late", "Kojo Late");
    shop.controller().notifyChanged();
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(page->findChild<QPushButton*>(QStringLiteral("pickCustomer"))->isEnabled()) << "the last lists shown";
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(*page->filterLists(), controllerLists());
    EXPECT_TRUE(page->filterLists()->customerIds.contains("cust-late"));
}

TEST_F(ReportsPageReaderTest, ClosingThePageWhileItReadsJoinsTheReaderAndDropsItsAnswer) {
    const auto again = test::reopenedAfterClosingWhileReading([this] { return newPage(); });
    ASSERT_FALSE(again->isLoading());
    test::settleEvents();
    EXPECT_EQ(tileValue(*again, "Receipts"), "1");
}

}  // namespace
}  // namespace pos
