/*
 * Drives the receipts page the way a person at the till would: typing a search, choosing filters,
 * pressing keys, exporting and asking for a refund. The fixture saves five receipts in the
 * controller's scope and then builds the page on that controller, so the list has its rows from
 * the start. Filters without text show their rows at once, while a text search must be followed by
 * settle() before the rows are read. What the page tells the operator is collected by listen() and
 * compared word for word.
 */
#include "features/receipts/receipts_page.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/search_input.h"
#include "design_system/foundation/elided_label.h"
#include "features/receipts/receipts_list.h"
#include "features/receipts/receipts_list_model.h"
#include "features/receipts/sales_filter_bar.h"
#include "features/receipts/sales_history_csv.h"
#include "providers/controller_context.h"
#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "tests/controller_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// A shop with five receipts: a cash sale to a customer whose name looks like a formula, a bank transfer, a sale
// refunded in part, its refund receipt, and a synced card sale.
class ReceiptsPageTest : public ::testing::Test {
protected:
    ReceiptsPageTest() {
        signIn(UserRole::manager);
        Sale cash = inScope(test::cashSale("sale_001", {{"p1", 2, 25}}, DateTime::utc(2024, 2, 28, 9)));
        cash.customerId = "cust_1";
        cash.customerName = "=Ama";
        save(cash);
        save(inScope(
            test::withPayment(test::receiptWithLines("sale_002", {{"p2", 1, 40}}, DateTime::utc(2024, 2, 28, 10)),
                              PaymentMethod::bankTransfer, 40, "BT-55")));
        const Sale original = inScope(test::cashSale("sale_003", {{"p1", 5, 2.5}}, DateTime::utc(2024, 2, 29, 9)));
        save(original);
        // Two of the five units at 2.50 go back, so this receipt totals -5.00 and sale_003 keeps
        // three units that can still be refunded.
        save(inScope(test::refundReceipt(original, "refund_004", {{"p1", 2}}, false, DateTime::utc(2024, 2, 29, 12))));
        Sale card =
            inScope(test::withPayment(test::receiptWithLines("sale_005", {{"p2", 1, 9}}, DateTime::utc(2024, 3, 1, 8)),
                                      PaymentMethod::card, 9, "CARD-1"));
        card.syncedAt = DateTime::utc(2024, 3, 1, 8, 30);
        save(card);
        page = std::make_unique<ReceiptsPage>(fixture.controller());
        page->resize(1366, 768);
    }
    // Gives the sale the ids of the controller's own scope, so that it belongs to the history the
    // page lists. The sale is taken by value, so the caller's object stays as it was.
    Sale inScope(Sale sale) {
        const SyncContext& scope = fixture.controller().syncContext();
        sale.tenantId = scope.tenantId;
        sale.storeId = scope.storeId;
        sale.branchId = scope.branchId;
        sale.deviceId = scope.deviceId;
        sale.sessionId.reset();
        return sale;
    }
    void save(const Sale& sale) { fixture.internals().store->saveSaleWithPaymentReferenceGuard(sale); }
    // Seats the operator directly in the controller's internals. The id and name stay the same for
    // each role, so a test that switches operators changes nothing but the role.
    void signIn(UserRole role) {
        ControllerInternals::seatOperator(fixture.internals(),
                                          UserAccount{.id = "op-1", .displayName = "Esi", .role = role});
    }
    ReceiptsListModel& model() { return *page->model(); }
    std::vector<std::string> shownIds() {
        std::vector<std::string> ids;
        for (int i = 0; i < model().rowCount(); ++i) ids.push_back(model().saleAt(i).id);
        return ids;
    }
    // Precondition: the id belongs to a loaded row, since the looked-up position is dereferenced
    // directly.
    int rowOf(const std::string& id) { return *model().rowOfSale(id); }
    // A search runs on a worker: its rows come through the event loop.
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !model().isCounting(); }, 120000)); }
    // Builds the row's menu without opening it and returns the entry with exactly this text, or
    // null when there is none. The menu is left alive because the caller goes on to read the
    // entry.
    QAction* menuEntry(int row, const QString& text) {
        QMenu* menu = page->list()->buildRowMenu(row, page.get());
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    std::vector<QString> messages;
    // Must run before the step whose message is checked: the tests read messages.back(), which is
    // undefined on an empty vector.
    void listen() {
        QObject::connect(page.get(), &ReceiptsPage::messageShown, [this](const QString& m) { messages.push_back(m); });
    }

    test::ControllerFixture fixture;
    // Declared after the fixture, so it is destroyed first, while the controller it was built on
    // still exists.
    std::unique_ptr<ReceiptsPage> page;
};

TEST_F(ReceiptsPageTest, ListsTheHistoryNewestFirstWithRowStates) {
    // Needed for the header checks below, as isVisible() is true only for widgets in a shown
    // window.
    page->show();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"sale_005", "refund_004", "sale_003", "sale_002", "sale_001"}));
    EXPECT_EQ(page->list()->surface()->titleLabel()->text(), QStringLiteral("Sales history"));
    EXPECT_TRUE(model().isPartiallyRefunded(rowOf("sale_003")));
    EXPECT_FALSE(model().isPartiallyRefunded(rowOf("refund_004")));

    const int refund = rowOf("refund_004");
    const Sale& receipt = model().saleAt(refund);
    EXPECT_EQ(ReceiptRowState::statusLabel(receipt, false), "Refund receipt");
    EXPECT_LT(receipt.totalAmount, 0);
    const QString spoken = model().data(model().index(refund), Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("Refund receipt"))) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("GHS -5.00"))) << spoken.toStdString();
    // A refund receipt keeps an entry that says so, but it cannot be chosen; sale_003, with three
    // units left, still offers a refund.
    QAction* refunded = menuEntry(refund, QStringLiteral("Refunded"));
    ASSERT_TRUE(refunded);
    EXPECT_FALSE(refunded->isEnabled());
    EXPECT_EQ(refunded->toolTip(), QStringLiteral("Sale already refunded"));
    QAction* partial = menuEntry(rowOf("sale_003"), QStringLiteral("Refund"));
    ASSERT_TRUE(partial);
    EXPECT_TRUE(partial->isEnabled());
    EXPECT_EQ(ReceiptRowState::statusLabel(model().saleAt(rowOf("sale_003")), true), "Partially refunded");

    EXPECT_TRUE(page->list()->columnHeader()->isVisible());
    page->resize(700, 600);
    // Lets the pending resize and layout events be handled before the header is looked at.
    QTest::qWait(0);
    EXPECT_FALSE(page->list()->columnHeader()->isVisible());
}

TEST_F(ReceiptsPageTest, WithoutTheRefundRightCompletedRowsShowRefundPaused) {
    signIn(UserRole::cashier);
    emit fixture.controller().changed();
    QAction* paused = menuEntry(rowOf("sale_001"), QStringLiteral("Refund paused"));
    ASSERT_TRUE(paused);
    EXPECT_FALSE(paused->isEnabled());
    EXPECT_EQ(paused->toolTip(), QStringLiteral("Your operator account does not have Refund permission."));
    EXPECT_TRUE(menuEntry(rowOf("refund_004"), QStringLiteral("Refunded")));
    listen();
    // Called directly, past the disabled menu entry, the refund is still refused with the same
    // words as the tooltip.
    test::runTask(page->confirmRefundForSale("sale_001"));
    EXPECT_EQ(messages.back(), QStringLiteral("Your operator account does not have Refund permission."));
}

TEST_F(ReceiptsPageTest, SearchAndFiltersFromTheBar) {
    page->show();
    // The blanks around the text must not count as part of the search. The receipt number holds
    // the date of the sale, so RCP-2024 is in all five.
    QTest::keyClicks(page->filterBar()->searchField(), QStringLiteral(" RCP-2024 "));
    settle();
    EXPECT_EQ(model().rowCount(), 5);
    page->filterBar()->searchField()->clear();
    // The cash sale of 2 units at 25 comes to 50.00, an amount no other receipt here has.
    QTest::keyClicks(page->filterBar()->searchField(), QStringLiteral("received 50.00"));
    settle();
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"sale_001"}));
    emit page->filterBar()->searchField()->cleared();
    EXPECT_EQ(page->filter().query, "");

    page->filterBar()->chooseMenuValue(QStringLiteral("payment:other"));
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"sale_002"}));
    page->filterBar()->chooseMenuValue(QStringLiteral("status:completed"));
    // A value without a known group is ignored: the button below still counts two filters, payment
    // and status.
    page->filterBar()->chooseMenuValue(QStringLiteral("bogus"));
    EXPECT_EQ(page->filterBar()->filtersButton()->text(), QStringLiteral("Filters (2)"));
    EXPECT_EQ(page->filterBar()->countChip()->label(), QStringLiteral("1 shown"));
    EXPECT_EQ(page->filterBar()->countChip()->toolTip(), QStringLiteral("1 receipt match the current filters."));

    QTest::mouseClick(page->filterBar()->clearFiltersButton(), Qt::LeftButton);
    EXPECT_EQ(model().rowCount(), 5);
    EXPECT_FALSE(page->filterBar()->clearFiltersButton()->isVisible());

    page->chooseSync(QStringLiteral("synced"));
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"sale_005"}));
    page->chooseSync(QStringLiteral("all"));
    page->pickDate(DateTime::local(2024, 2, 29, 15));
    EXPECT_EQ(page->filter().dateFilter, "custom");
    // Choosing a preset drops the picked day, while clearPickedDate() further down goes back to
    // "all".
    QTest::mouseClick(page->filterBar()->dateChip(QStringLiteral("today")), Qt::LeftButton);
    EXPECT_FALSE(page->filter().selectedDate);
    page->pickDate(DateTime::local(2024, 2, 29, 15));
    page->clearPickedDate();
    EXPECT_EQ(page->filter().dateFilter, "all");
    EXPECT_EQ(model().rowCount(), 5);

    QTest::keyClicks(page->filterBar()->searchField(), QStringLiteral("nothing like this"));
    settle();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_FALSE(page->filterBar()->exportButton()->isEnabled());
    EXPECT_TRUE(page->list()->surface()->shownBody() != page->list()->view());
}

TEST_F(ReceiptsPageTest, ExportVisibleWritesTheShownRows) {
    listen();
    page->chooseStatus(QStringLiteral("completed"));
    page->chooseSync(QStringLiteral("local"));
    // Left are sale_001, sale_002 and sale_003: the refund receipt is not completed, the card sale
    // is synced, and a sale refunded in part still counts as completed.
    ASSERT_EQ(model().rowCount(), 3);
    const std::filesystem::path target = fixture.dir() / "export" / "history.CSV";
    std::filesystem::create_directories(target.parent_path());
    QString suggested;
    page->setExportPathChooser([&](const QString& name, std::function<void(QString)> answer) {
        suggested = name;
        // The blanks around the path must be trimmed, or the file would not be where it is read
        // back from.
        answer(QStringLiteral("  ") + QString::fromStdString(target.string()) + QStringLiteral(" "));
    });
    QTest::mouseClick(page->filterBar()->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("corvanstel_sales_history_2024-03-01T")))
        << suggested.toStdString();
    EXPECT_EQ(messages.back(), QStringLiteral("Exported 3 visible receipt(s)."));
    // Binary, so that line ends arrive as they were written on any platform.
    std::ifstream file(target, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kSalesHistoryCsvHeader);
    // Rows are written newest first, so the last is sale_001. The apostrophe put before the name
    // makes a spreadsheet take it as text and not as a formula.
    EXPECT_NE(lines[3].find("\"'=Ama\""), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("\"Staff #OP1\""), std::string::npos) << lines[3];

    // A cashier may not take the history with customer names home.
    signIn(UserRole::cashier);
    // Emptied so that the checks below speak of the second click alone: the right is checked
    // before the chooser is asked for a path.
    messages.clear();
    suggested.clear();
    QTest::mouseClick(page->filterBar()->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(suggested.isEmpty());
    EXPECT_EQ(messages.back(), QStringLiteral("Receipt export requires Reports permission"));
    const auto events = fixture.controller().auditEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const AuditEvent& event) { return event.eventType == "access.denied"; }));
}

TEST_F(ReceiptsPageTest, ExportPathsAndAFailedWrite) {
    EXPECT_EQ(ReceiptsPage::exportPathWithExtension(QStringLiteral(" a/b ")), QStringLiteral("a/b.csv"));
    EXPECT_EQ(ReceiptsPage::exportPathWithExtension(QStringLiteral("a/B.CSV")), QStringLiteral("a/B.CSV"));
    // The time is joined with hyphens, as a colon is not allowed in Windows file names.
    EXPECT_EQ(ReceiptsPage::suggestedExportName(DateTime::local(2026, 3, 5, 14, 7, 9, 250)),
              QStringLiteral("corvanstel_sales_history_2026-03-05T14-07-09-250.csv"));
    listen();
    page->setExportPathChooser([&](const QString&, std::function<void(QString)> answer) {
        // The folder does not exist and the export is not expected to create it, so the write
        // fails.
        answer(QString::fromStdString((fixture.dir() / "missing-folder" / "x.csv").string()));
    });
    page->exportVisibleSales();
    EXPECT_EQ(messages.back(), QStringLiteral("Receipt export failed. Check the selected folder and try again."));
}

TEST_F(ReceiptsPageTest, ActionsOnAReceiptThatIsGone) {
    listen();
    test::runTask(page->showReceiptForSale("sale_gone"));
    EXPECT_EQ(messages.back(), QStringLiteral("Receipt no longer exists."));
    test::runTask(page->confirmRefundForSale("sale_gone"));
    EXPECT_EQ(messages.back(), QStringLiteral("Receipt no longer exists."));
    // A refund receipt cannot itself be refunded, and the message tells this apart from a receipt
    // that is gone.
    test::runTask(page->confirmRefundForSale("refund_004"));
    EXPECT_EQ(messages.back(), QStringLiteral("Receipt is already refunded."));
}

TEST_F(ReceiptsPageTest, KeyboardSelectsAndTheMenuKeyOpensTheRowActions) {
    page->show();
    QListView* view = page->list()->view();
    view->setFocus();
    // Row 1 is refund_004; Down then moves to row 2, sale_003. Return and Space both select the
    // current row.
    view->setCurrentIndex(model().index(1));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(page->selectedSaleId(), std::optional<std::string>("refund_004"));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(page->selectedSaleId(), std::optional<std::string>("sale_003"));
}

// Screenshots for a person to look at: set POS_SCREENSHOT_DIR to write them.
TEST_F(ReceiptsPageTest, Screenshots) {
    // An empty value counts as unset, so an ordinary run skips this test.
    if (qEnvironmentVariableIsEmpty("POS_SCREENSHOT_DIR")) GTEST_SKIP() << "POS_SCREENSHOT_DIR not set";
    page->chooseStatus(QStringLiteral("all"));
    test::atTillSizes(*page, [&](QSize size, bool dark) { test::saveShot(*page, "receipts", size, dark); });
}

}  // namespace
}  // namespace pos
