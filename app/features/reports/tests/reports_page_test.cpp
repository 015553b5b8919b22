/*
 * Drives the reports page as a user would: tests put sales, products, shifts or staff into a shop,
 * open a ReportsPage over its controller, click or type on widgets found by object name, and read
 * back labels, messages, audit events or files. The save, date and print dialogs are callbacks of
 * FakeDialogs, which record what the page asked and answer from fields a test may change at any
 * time. Page actions that return a task are run to their end by test::runTask; the shift tests
 * start the task first, work the open dialog, and only then run it out. The fixtures use a shop
 * with hand-made ids, while the last tests use RealShop, whose ids are very long.
 */
#include "features/reports/reports_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "core_domain/services/receipt_numbers.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/one_shot_timer.h"
#include "design_system/theme/theme_scope.h"
#include "features/reports/report_tabs.h"
#include "features/reports/report_widgets.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "test_support/qt_application.h"
#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "tests/real_shop.h"
#include "tests/reports_shop.h"

namespace pos {
namespace {

// Binary mode keeps line endings as written, so the CSV comparison is byte for byte. A file that
// cannot be opened yields an empty string, which then shows up as a plain mismatch in the caller.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Save dialogs answer with a path in the temporary folder; `beforeAnswer` runs while the dialog is "open".
struct FakeDialogs {
    // While this is empty the save dialog answers as one that was dismissed.
    std::optional<QString> answer;
    // Runs after the default name is recorded and before the answer is returned, so a test can
    // change the busy state or the signed-in user in the middle of an export.
    std::function<void()> beforeAnswer;
    std::vector<QString> asked;  // default file names
    // Empty stands for a date picker closed without a choice.
    std::optional<ReportDayRange> range;
    // The answer of the print callback; false is how a test plays a cancelled print.
    bool printed = true;
    QString jobName;
    std::optional<ReportDocumentInput> printedInput;

    // The callbacks capture `this`, so the object must stay at its address and outlive the page.
    // In return, a field changed after the page was built takes effect at the next dialog.
    ReportsPageDialogs make() {
        return {.savePath = [this](QWidget*, QString, QString name, QString) -> QCoro::Task<std::optional<QString>> {
                    asked.push_back(name);
                    if (beforeAnswer) beforeAnswer();
                    co_return answer;
                },
                .dateRange = [this](QWidget*, ReportDayRange, QDate, QDate)
                    -> QCoro::Task<std::optional<ReportDayRange>> { co_return range; },
                .print = [this](QWidget*, QString job, ReportDocumentInput input) -> QCoro::Task<bool> {
                    jobName = job;
                    // The input is moved into the fake, so a test can inspect the document's
                    // figures after the page has finished with it.
                    printedInput = std::move(input);
                    co_return printed;
                }};
    }
};

// The page is a local of each test and the shop and dialogs are members here, so the page is
// destroyed before the controller and callbacks it refers to.
class ReportsPageTest : public ::testing::Test {
protected:
    test::ReportsShop shop;
    FakeDialogs dialogs;

    // The page is sized and shown, and the pending events are run, so that it has been laid out
    // before a test looks for widgets or clicks on them.
    std::unique_ptr<ReportsPage> openPage() {
        auto page = std::make_unique<ReportsPage>(shop.controller(), dialogs.make());
        page->resize(1366, 768);
        page->show();
        QApplication::processEvents();
        return page;
    }

    // One unit of p1 paid in cash, dated back from the shop's clock rather than the machine's: the
    // default of 10 minutes gives 600 seconds earlier. It counts as today's only while the clock
    // stands further past midnight than that.
    Sale todaysSale(const std::string& id, double amount, int minutesAgo = 10) {
        return shop.addSale(test::cashSale(id, {{"p1", 1, amount}}, shop.clock().nowUtc().addSeconds(-60 * minutesAgo)));
    }

    // A missing widget fails the test by name but does not stop it, since a function that returns
    // a value cannot use ASSERT. The null pointer goes back to the caller. Tests look a widget up
    // again after an action because the page may have built a new one.
    template <typename T = QWidget>
    static T* find(QWidget& page, const QString& name) {
        auto* widget = page.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
};

// Tiles are found by their visible label, as in "metric_Net sales". A missing tile gives a text
// that no expectation equals, so the failure is readable and the test goes on.
QString tileValue(QWidget& page, const QString& label) {
    auto* tile = page.findChild<QWidget*>(QStringLiteral("metric_") + label);
    if (!tile) return QStringLiteral("<none>");
    return tile->findChild<ElidedLabel*>(QStringLiteral("value"))->text();
}

TEST_F(ReportsPageTest, OpensOnTodayAndOverviewWithTabsInOrder) {
    todaysSale("r-today", 25);
    shop.addSale(test::cashSale("r-old", {{"p1", 1, 99}}, DateTime::utc(2024, 3, 1, 10)));
    auto page = openPage();
    EXPECT_EQ(page->range(), ReportsDateRange::today);
    EXPECT_EQ(page->currentTab(), 0);
    auto* tabs = find<QTabBar>(*page, QStringLiteral("reportTabs"));
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    // The order matters beyond this test: others choose tabs by index, 1 for Sales and 6 for
    // Stock.
    EXPECT_EQ(titles, QStringList({"Overview", "Sales", "Payments", "Items", "Customers", "Shifts", "Stock"}));
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 25.00");
    EXPECT_EQ(tileValue(*page, "Receipts"), "1");

    // A click on "This month" widens the report; on a Wednesday "This week" still misses 1 March.
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("range_month")), Qt::LeftButton);
    // 25.00 from today plus 99.00 from 1 March.
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 124.00");
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("range_week")), Qt::LeftButton);
    EXPECT_EQ(page->rangeLabel(), "This week");
    EXPECT_EQ(tileValue(*page, "Receipts"), "1");
    // Choosing the selected chip keeps it selected.
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("range_week")), Qt::LeftButton);
    EXPECT_TRUE(find<QPushButton>(*page, QStringLiteral("range_week"))->isChecked());
}

TEST_F(ReportsPageTest, CustomRangeShowsMonthFirstDatesAndSurvivesOtherChoices) {
    auto page = openPage();
    // The empty answer comes first, while the page is still on its opening range, so any change
    // would be visible.
    dialogs.range = std::nullopt;
    test::runTask(page->pickCustomRange());
    EXPECT_EQ(page->range(), ReportsDateRange::today) << "a dismissed picker changes nothing";

    dialogs.range = ReportDayRange{QDate(2024, 2, 25), QDate(2024, 3, 2)};
    test::runTask(page->pickCustomRange());
    // The label puts the month first and drops the year: 25 February to 2 March becomes 02/25 -
    // 03/02.
    EXPECT_EQ(page->rangeLabel(), "02/25 - 03/02");
    EXPECT_EQ(find<QPushButton>(*page, QStringLiteral("moreDates"))->text(), "02/25 - 03/02");

    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("range_today")), Qt::LeftButton);
    auto* more = find<QPushButton>(*page, QStringLiteral("moreDates"));
    // Leaving the custom range gives the button its general caption back, and the menu entry reads
    // "Custom" again instead of the dates.
    EXPECT_EQ(more->text(), "More dates");
    EXPECT_EQ(more->menu()->findChild<QAction*>(QStringLiteral("dates_custom"))->text(), "Custom");
    // The chosen days are still stored although another range is in use.
    ASSERT_TRUE(page->customRange().has_value());
    more->menu()->findChild<QAction*>(QStringLiteral("dates_yesterday"))->trigger();
    EXPECT_EQ(page->range(), ReportsDateRange::yesterday);
}

TEST_F(ReportsPageTest, ScopeRefusalShowsTheErrorStateInsteadOfABlankPage) {
    auto page = openPage();
    // The store profile now belongs to a different tenant than the rest of the shop, so building
    // the report is refused at the notification that follows.
    shop.internals().storeProfile.tenantId = "another-tenant";
    shop.controller().changed();
    EXPECT_FALSE(page->errorText().isEmpty());
    // The message is for the user and must not carry the raw wording of an internal error.
    EXPECT_EQ(page->errorText().toStdString().find("Bad state"), std::string::npos);
    // isHidden() reads the tab bar's own hidden state, so this cannot pass merely because some
    // parent is not on screen.
    EXPECT_TRUE(find<QTabBar>(*page, QStringLiteral("reportTabs"))->isHidden());
}

TEST_F(ReportsPageTest, SalesTabListsReceiptsWithSplitPaymentLabelsAndStockTabIgnoresTheRange) {
    // A receipt of 30 paid in two parts, 20 in cash and 10 by mobile money; the two methods
    // together are what the row has to name.
    Sale split = test::receiptWithLines("r-split", {{"p1", 1, 30}}, shop.clock().nowUtc().addSeconds(-60));
    split = test::withPayment(split, PaymentMethod::cash, 20);
    split = test::withPayment(split, PaymentMethod::mobileMoney, 10, std::string("TX-5501"));
    shop.addSale(split);
    // One product on each side of the border: p-out has none left, and p-low has 3 with a reorder
    // level of 3, so reaching the level already counts as low. p-out must not be counted a second
    // time under low stock.
    shop.addProduct("p-out", 0, 5);
    shop.addProduct("p-low", 3, 3);
    Product service{.id = "svc", .sku = "SVC", .name = "Delivery", .categoryId = "general"};
    // A service has no shelf stock, so it must not add to either stock tile.
    service.unitType = ProductUnitType::service;
    shop.saveProduct(service);
    auto page = openPage();

    find<QTabBar>(*page, QStringLiteral("reportTabs"))->setCurrentIndex(1);
    // The reprint button carries the sale id in its name, so finding it proves that the receipt
    // has a row.
    auto* row = page->findChild<QWidget*>(QStringLiteral("reprint_r-split"));
    ASSERT_NE(row, nullptr);
    const auto subtitles = page->findChildren<ElidedLabel*>(QStringLiteral("subtitle"));
    EXPECT_TRUE(std::any_of(subtitles.begin(), subtitles.end(), [](auto* label) {
        return label->text().contains("Split payment: Cash + Mobile money");
    }));
    EXPECT_EQ(tileValue(*page, "Refunds"), "GHS 0.00");

    find<QTabBar>(*page, QStringLiteral("reportTabs"))->setCurrentIndex(6);
    EXPECT_EQ(tileValue(*page, "Out"), "1");
    EXPECT_EQ(tileValue(*page, "Low stock"), "1");
    // Stock is a figure of the present moment, so widening the range to the month must leave the
    // tile as it was.
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("range_month")), Qt::LeftButton);
    EXPECT_EQ(tileValue(*page, "Out"), "1");
}

// The Sales tab and the printed documents read one report: items net of returns, and the receipts and staff
// of its rows as the rest of the program names them.
TEST_F(ReportsPageTest, DocumentsCountItemsAsTheScreenAndNameReceiptsAndStaff) {
    // The sale's operator id has to resolve to this name in the printed document, which is checked
    // at the end.
    shop.addStaff("op-colleague", UserRole::cashier, "", std::nullopt, "Kofi Asante");
    const Sale sale = todaysSale("r-one", 12);
    shop.addSale(test::cashSale("r-pair", {{"p1", 2, 4}}, shop.clock().nowUtc().addSeconds(-300)));
    // Returns the single unit of r-one, dated 60 seconds back and therefore after the sale it
    // refers to, which was 600 seconds back.
    shop.addSale(test::refundReceipt(sale, "r-one-back", {{"p1", 1}}, false, shop.clock().nowUtc().addSeconds(-60)));
    auto page = openPage();

    find<QTabBar>(*page, QStringLiteral("reportTabs"))->setCurrentIndex(1);
    EXPECT_EQ(tileValue(*page, "Items"), "2") << "1 + 2 sold, 1 returned";
    // Each receipt's row counts its units without sign, the return's too, though the report reads the period's
    // receipts without their lines.
    QStringList counts;
    // Other labels share the object name "subtitle"; the ones without an item count are skipped.
    for (auto* label : page->findChildren<ElidedLabel*>(QStringLiteral("subtitle"))) {
        const auto match = QRegularExpression(QStringLiteral("(\\d+) item\\(s\\)")).match(label->text());
        if (match.hasMatch()) counts.append(match.captured(1));
    }
    // Sorting makes the check independent of the order of the rows: one unit sold, one returned,
    // two sold.
    counts.sort();
    EXPECT_EQ(counts, QStringList({"1", "1", "2"}));
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("printReport")), Qt::LeftButton);
    // The click only starts the print; running the events lets it reach the print callback before
    // the input is read.
    QApplication::processEvents();
    ASSERT_TRUE(dialogs.printedInput.has_value());
    const ReportDocumentInput& input = *dialogs.printedInput;
    // The same net figure as on the screen, 1 + 2 - 1 = 2, and not the 3 units sold or the 4 units
    // that passed the counter.
    EXPECT_EQ(input.summary.itemCount, 2);
    EXPECT_EQ(report_words::staffLabel(input, sale.operatorId), "Kofi Asante");
}

TEST_F(ReportsPageTest, ReprintFromTheSalesTabPrintsACopyThroughTheController) {
    const Sale sale = todaysSale("r-copy", 12);
    auto page = openPage();
    find<QTabBar>(*page, QStringLiteral("reportTabs"))->setCurrentIndex(1);
    auto* reprint = find<QPushButton>(*page, QStringLiteral("reprint_r-copy"));
    ASSERT_NE(reprint, nullptr);
    // A click on a disabled button does nothing, so without this stop the failure would appear
    // later as a wrong status message.
    ASSERT_TRUE(reprint->isEnabled());
    QTest::mouseClick(reprint, Qt::LeftButton);
    // The reprint outlives the click that starts it. The status message and the audit event are
    // read only once the controller is no longer busy.
    test::processEventsUntil([&] { return !shop.controller().isBusy(); });
    // The escapes are the UTF-8 bytes of the bullet. The space after them also ends the last
    // escape, which would otherwise take in any hex digit that followed.
    EXPECT_EQ(shop.controller().statusMessage(), "Receipt reprinted \xE2\x80\xA2 " + receiptNumberForSale(sale));
    EXPECT_EQ(shop.auditEventsOf("receipt.reprinted").size(), 1u);
}

TEST_F(ReportsPageTest, FiltersNarrowTheReportAndClearKeepsTheRange) {
    // Two sales with different payment methods, 10 in cash and 5 by mobile money, so each filter
    // state has its own total.
    Sale cash = todaysSale("r-cash", 10);
    Sale momo = test::withPayment(test::receiptWithLines("r-momo", {{"p1", 1, 5}}, shop.clock().nowUtc()),
                                  PaymentMethod::mobileMoney, 5, std::string("TX-5502"));
    shop.addSale(momo);
    auto page = openPage();
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("range_month")), Qt::LeftButton);
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("clearFilters")), nullptr) << "collapsed without filters";
    QTest::mouseClick(find<QToolButton>(*page, QStringLiteral("filtersToggle")), Qt::LeftButton);
    page->setFilters({.payment = PaymentMethod::mobileMoney, .customer = std::string("nobody")});
    // Only the mobile money sale is left. The unknown customer is ignored in the report too and
    // not just in the count, since otherwise the total would be zero.
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 5.00");
    EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("filterSummary"))->label(), "1 filter")
        << "a stored customer that matches nothing counts as no filter";
    EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("customerBadge"))->label(), "All customers");
    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("clearFilters")), Qt::LeftButton);
    // Both sales are back, 10 + 5, while the month chosen earlier stays.
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 15.00");
    EXPECT_EQ(page->range(), ReportsDateRange::month);
    // With the panel still open the button remains, but there is nothing left for it to clear.
    EXPECT_FALSE(find<QPushButton>(*page, QStringLiteral("clearFilters"))->isEnabled());
}

TEST_F(ReportsPageTest, AChosenCustomerOrShiftCountsWhenTheBookTheShiftsOrAReceiptNamesIt) {
    shop.addCustomer("cust-book", "Efua Book");
    shop.openShift(0, "shift-own");
    // This customer is known only from the receipt: no entry in the customer book has the id.
    Sale historical = test::cashSale("r-hist", {{"p1", 1, 4}}, shop.clock().nowUtc().addSeconds(-30));
    historical.customerId = "cust-hist";
    historical.customerName = "Kwesi History";
    shop.addSale(historical);
    auto page = openPage();
    struct Case {
        ReportFilterChoice filters;
        const char* summary;
    };
    // The cases cover an id from the book, one from a receipt padded with blanks, one from the
    // shifts, and ids that nothing names. In the last case a customer and a shift are counted
    // separately, which gives 2.
    const std::vector<Case> cases = {
        {{.customer = std::string("cust-book")}, "1 filter"},
        {{.customer = std::string(" cust-hist ")}, "1 filter"},
        {{.customer = std::string("nobody")}, "All sales"},
        {{.shift = std::string("shift-own")}, "1 filter"},
        {{.shift = std::string("shift-nobody")}, "All sales"},
        {{.customer = std::string("cust-hist"), .shift = std::string("shift-own")}, "2 filters"},
    };
    for (const Case& c : cases) {
        // Each call hands over the whole choice, so a valid customer from one case does not linger
        // into the next.
        page->setFilters(c.filters);
        EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("filterSummary"))->label(), c.summary)
            << c.filters.customer.value_or("") << c.filters.shift.value_or("");
    }
}

// The header and the toolbar stay as built through a notification that changed nothing they show; what they show
// (the shift, the range, a customer the lists now name) is shown at its notification.
TEST_F(ReportsPageTest, TheHeaderAndToolbarAreKeptUntilWhatTheyShowChanges) {
    auto page = openPage();
    // The parts are compared by identity. A QPointer turns null when its widget is deleted, so a
    // part that was rebuilt differs from the old entry even if the new widget lands at the same
    // address.
    const auto built = [&] {
        std::vector<QPointer<QWidget>> parts;
        for (const char* name : {"reportsHeader", "reportsToolbarRow", "reportFilters"}) {
            parts.emplace_back(find(*page, QString::fromUtf8(name)));
        }
        return parts;
    };
    const auto before = built();
    shop.controller().notifyChanged();
    shop.addProduct("p-new", 5);  // a write that changes nothing the header or the toolbar shows
    shop.controller().notifyChanged();
    EXPECT_EQ(built(), before);
    // Two null pointers compare equal, so the comparison above would also hold for parts that
    // vanished altogether. This makes sure they are still there.
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](const auto& part) { return !part.isNull(); }))
        << "kept widgets were not deleted";

    shop.openShift();
    shop.controller().notifyChanged();
    EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("shiftBadge"))->label(), "Shift open");
    EXPECT_TRUE(find<QPushButton>(*page, QStringLiteral("closeShift"))->isEnabled());

    QTest::mouseClick(find<QPushButton>(*page, QStringLiteral("range_week")), Qt::LeftButton);
    EXPECT_TRUE(find<QPushButton>(*page, QStringLiteral("range_week"))->isChecked());
    // The chips exclude each other: choosing the week has to release today.
    EXPECT_FALSE(find<QPushButton>(*page, QStringLiteral("range_today"))->isChecked());

    // A customer chosen before anything names it counts as none; once the book names it, it counts and is named.
    QTest::mouseClick(find<QToolButton>(*page, QStringLiteral("filtersToggle")), Qt::LeftButton);
    page->setFilters({.customer = std::string("cust-late")});
    EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("filterSummary"))->label(), "All sales");
    EXPECT_FALSE(find<QPushButton>(*page, QStringLiteral("pickCustomer"))->isEnabled()) << "nothing to pick";
    shop.addCustomer("cust-late", "Kojo Late");
    shop.controller().notifyChanged();
    // The filter was not set again. The page kept the chosen id and judges it anew at the
    // notification, now that the book has the name.
    EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("filterSummary"))->label(), "1 filter");
    EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("customerBadge"))->label(), "Kojo Late");
    EXPECT_TRUE(find<QPushButton>(*page, QStringLiteral("pickCustomer"))->isEnabled());
}

// The filter panel by the keyboard alone: opened from its toggle, a payment chosen in its box, the focus kept on
// the control that was used.
TEST_F(ReportsPageTest, TheFilterPanelWorksFromTheKeyboard) {
    todaysSale("r-cash", 10);
    shop.addSale(test::withPayment(test::receiptWithLines("r-momo", {{"p1", 1, 5}}, shop.clock().nowUtc()),
                                   PaymentMethod::mobileMoney, 5, std::string("TX-5502")));
    auto page = openPage();
    // Keyboard focus is given only inside the active window; without this, focusWidget() and
    // hasFocus() would tell nothing about the page.
    QApplication::setActiveWindow(page.get());
    auto* toggle = find<QToolButton>(*page, QStringLiteral("filtersToggle"));
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    ASSERT_NE(page->findChild<QWidget*>(QStringLiteral("clearFilters")), nullptr) << "the panel did not open";
    // Looked up afresh, because opening the panel may have replaced the toggle; the focus must be
    // on the one now on screen.
    auto* again = find<QToolButton>(*page, QStringLiteral("filtersToggle"));
    EXPECT_TRUE(again->hasFocus());

    QTest::keyClick(again, Qt::Key_Tab);
    auto* payment = qobject_cast<QComboBox*>(QApplication::focusWidget());
    ASSERT_NE(payment, nullptr) << "Tab left the toggle for the payment box";
    EXPECT_EQ(payment->accessibleName(), "Payment");
    // Down through the methods to mobile money: each choice filters at once.
    for (int i = 0; i < 8 && page->filters().payment != PaymentMethod::mobileMoney; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
    EXPECT_EQ(page->filters().payment, PaymentMethod::mobileMoney);
    // 5.00 of the 15.00 in the shop, so the choice reached the report and not only the box.
    EXPECT_EQ(tileValue(*page, "Net sales"), "GHS 5.00");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Payment") << "the focus left the payment box";
}

// The filter controls are made on a turn after the first paint: the panel opened before that turn makes them at
// once, and the turn, run before or after, leaves one set, hidden while the panel is closed.
TEST_F(ReportsPageTest, TheFilterControlsWorkWhetherOrNotTheirTurnRanBeforeThePanelOpened) {
    for (const bool turnFirst : {true, false}) {
        SCOPED_TRACE(turnFirst ? "the turn ran first" : "the panel opened first");
        // Built by hand instead of through openPage(), because the turn has to be held before the
        // page is shown and painted.
        auto page = std::make_unique<ReportsPage>(shop.controller(), dialogs.make());
        // A held turn stays pending while events run, so the test alone decides when it happens,
        // through fireNow().
        page->filterControlsTurn().setHeld(true);
        page->resize(1366, 768);
        page->show();
        QApplication::processEvents();
        ASSERT_TRUE(page->filterControlsTurn().isPending()) << "the first paint queues the controls";
        if (turnFirst) {
            page->filterControlsTurn().fireNow();
            QApplication::processEvents();
            auto* clear = find(*page, QStringLiteral("clearFilters"));
            ASSERT_NE(clear, nullptr);
            EXPECT_FALSE(clear->isVisible()) << "shown in the closed panel";
        }
        QApplication::setActiveWindow(page.get());
        auto* toggle = find<QToolButton>(*page, QStringLiteral("filtersToggle"));
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        // In the first round this is a second firing with nothing left to make. In the other round
        // it comes after the panel has made the controls itself. Both must end with exactly one
        // set.
        page->filterControlsTurn().fireNow();
        QApplication::processEvents();
        const auto clear = page->findChildren<QWidget*>(QStringLiteral("clearFilters"));
        ASSERT_EQ(clear.size(), 1);
        // The same controls that were hidden in the closed panel must now be on screen, whichever
        // path made them.
        EXPECT_TRUE(clear.front()->isVisible());
        QTest::keyClick(toggle, Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Payment") << "Tab from the toggle";

        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        QApplication::processEvents();
        // The pointer found earlier is still used here: closing the panel hides the controls and
        // does not delete them.
        EXPECT_FALSE(clear.front()->isVisible()) << "the panel closed";
    }
}

TEST_F(ReportsPageTest, StockRiskAndSummaryCsvFilesWithDefaultNames) {
    Product untracked{.id = "loose", .sku = "L", .name = "Loose rice", .categoryId = "general"};
    // A product without stock tracking has no stock risk, so it must be absent from the file
    // compared below.
    untracked.isStockTracked = false;
    shop.saveProduct(untracked);
    shop.addProduct("p5", 5, 5);
    // Set from local time because the file name shows local time: 14:07:09.120 becomes
    // 14-07-09-120 in whatever time zone the test runs.
    shop.clock().set(DateTime::local(2026, 3, 5, 14, 7, 9, 120).toUtc());
    auto page = openPage();
    // Chosen without an extension; the page has to add .csv, as the path read back below shows.
    const auto target = shop.dir() / "stock";
    dialogs.answer = QString::fromStdString(target.string());
    test::runTask(page->exportCsv(QStringLiteral("stock")));
    EXPECT_EQ(page->lastMessage(), "Report saved.");
    EXPECT_EQ(dialogs.asked.back(), "corvanstel-stock-risk_2026-03-05T14-07-09-120.csv");
    // A stock of 5 at a reorder level of 5 is already low_stock. The values cover the whole stock:
    // 25.00 and 50.00 for 5 units come to 5.00 and 10.00 a unit. The header is unquoted, each
    // field of the row is quoted, and lines end in a bare line feed.
    EXPECT_EQ(readFile(target.string() + ".csv"),
              "sku,name,stockOnHand,reorderLevel,status,costValue,sellingValue,expiryDate,imageState,availability\n"
              "\"SKU-p5\",\"Product p5\",\"5\",\"5\",\"low_stock\",\"25.00\",\"50.00\",\"\",\"missing\",\"available\"\n");

    // An extension in capitals is recognised, so the file keeps this exact name and does not get a
    // second .csv.
    dialogs.answer = QString::fromStdString((shop.dir() / "summary.CSV").string());
    test::runTask(page->exportCsv(QStringLiteral("summary")));
    EXPECT_EQ(dialogs.asked.back(), "corvanstel-summary-today_2026-03-05T14-07-09-120.csv");
    EXPECT_TRUE(std::filesystem::exists(shop.dir() / "summary.CSV"));
}

TEST_F(ReportsPageTest, ExportsRefuseWhileBusyAndRecheckAfterTheDialog) {
    auto page = openPage();
    dialogs.answer = QString::fromStdString((shop.dir() / "x.csv").string());
    shop.internals().setBusy(true);
    test::runTask(page->exportCsv(QStringLiteral("summary")));
    EXPECT_EQ(page->lastMessage(), "Report export paused while another action finishes.");
    // A busy controller is noticed before the save dialog, so the user is not asked for a name in
    // vain.
    EXPECT_TRUE(dialogs.asked.empty());
    shop.internals().setBusy(false);

    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> run;
    };
    const std::vector<Case> flows = {{"csv", [&] { return page->exportCsv(QStringLiteral("summary")); }},
                                     {"pdf", [&] { return page->saveReportPdf(); }},
                                     {"xlsx", [&] { return page->saveReportXlsx(); }}};
    // Each export runs twice, and each time the state changes while its dialog is open: first the
    // controller becomes busy, then a cashier without access signs in. Both are caught only
    // because the page checks again after the answer.
    for (const auto& flow : flows) {
        dialogs.beforeAnswer = [&] { shop.internals().setBusy(true); };
        test::runTask(flow.run());
        EXPECT_EQ(page->lastMessage(), "Report export paused while another action finishes.") << flow.name;
        // Cleared before the second run, which would otherwise be refused as busy before any
        // dialog opened.
        shop.internals().setBusy(false);
        dialogs.beforeAnswer = [&] { shop.signIn(UserRole::cashier); };
        test::runTask(flow.run());
        EXPECT_EQ(page->lastMessage(), "Reports access changed before the file was saved.") << flow.name;
        // The next export has to start with access again, or it would be refused at once and the
        // check after the dialog would go untested.
        shop.signIn(UserRole::manager);
    }
    const auto events = shop.controller().auditEvents();
    const auto denied = std::count_if(events.begin(), events.end(),
                                      [](const AuditEvent& e) { return e.eventType == "access.denied"; });
    // One refusal for each of the three exports; the lower bound leaves room for further denials
    // recorded by the page itself.
    EXPECT_GE(denied, 3);
}

TEST_F(ReportsPageTest, PrintNamesTheJobByRange) {
    auto page = openPage();
    test::runTask(page->printReport());
    // The middle of the job name is the label of the range, here the opening range "Today".
    EXPECT_EQ(dialogs.jobName, "Nelbar POS Today report");
    EXPECT_EQ(page->lastMessage(), "Report sent to the printer.");
    dialogs.printed = false;
    test::runTask(page->printReport());
    EXPECT_EQ(page->lastMessage(), "Printing was cancelled.");
}

TEST_F(ReportsPageTest, WithoutTheReportsRightThePageRefusesAndAuditsIt) {
    // The cashier signs in before the page exists, so the refusal belongs to opening it and not to
    // a later change.
    shop.signIn(UserRole::cashier);
    auto page = openPage();
    EXPECT_EQ(page->errorText(), "Reports access needs manager approval.");
    const auto events = shop.controller().auditEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const AuditEvent& e) { return e.eventType == "access.denied"; }));
}

// The close dialog is driven from the keyboard: type the count, Ctrl+Enter.
class ShiftCloseTest : public ReportsPageTest {
protected:
    // Returns null after a recorded failure if no close dialog is on screen.
    AppAdaptiveDialog* dialog(QWidget& page) {
        // A finished dialog may still await its deferred deletion: take the one on screen.
        AppAdaptiveDialog* found = nullptr;
        for (auto* candidate : page.findChildren<AppAdaptiveDialog*>(QStringLiteral("closeShiftDialog"))) {
            if (candidate->isVisible()) found = candidate;
        }
        EXPECT_NE(found, nullptr);
        return found;
    }
    // Brings the dialog to the point where typing reaches the count field. The order matters: the
    // window must be exposed before it can be activated, and active before setFocus() has any
    // effect on focusWidget().
    QLineEdit* countField(QWidget& page) {
        auto* d = dialog(page);
        // Waiting for exposure runs the event loop, in which a dialog could be deleted; the
        // guarded pointer shows whether this one survived.
        QPointer<QWidget> alive(d);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        EXPECT_TRUE(alive);
        QApplication::setActiveWindow(d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("countedCash"));
        field->setFocus();
        return field;
    }
    // An empty count types nothing, so the dialog is submitted with the field as it stands.
    void submit(QWidget& page, const QString& counted) {
        QTest::keyClicks(countField(page), counted);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);

    }
};

TEST_F(ShiftCloseTest, RefusesBadCountsAndMovedDrawersThenCloses) {
    shop.openShift(50);
    auto page = openPage();
    EXPECT_TRUE(find<QPushButton>(*page, QStringLiteral("closeShift"))->isEnabled());

    for (const QString& counted : {QStringLiteral("abc"), QStringLiteral("-1"), QString()}) {
        // The call runs as far as the open dialog and then waits, so the dialog can be filled in
        // before the task is finished by runTask(). Running the task first would wait for an
        // answer nobody gives.
        auto task = page->closeSession();
        submit(*page, counted);
        test::runTask(std::move(task));
        EXPECT_EQ(page->lastMessage(), "Closing cash must be a valid amount of zero or more.") << counted.toStdString();
    }

    auto moved = page->closeSession();
    // The drawer gains 0.01 after the dialog was opened. The count of 50 fits the older state of
    // the drawer, so the page must ask for a recount instead of closing on outdated figures.
    shop.addCashMovement("shift-1", CashMovementType::payIn, 0.01);
    submit(*page, QStringLiteral("50"));
    test::runTask(std::move(moved));
    EXPECT_EQ(page->lastMessage(),
              "Drawer activity changed while the close window was open. Recount the physical cash and try again.");

    auto cancelled = page->closeSession();
    // Called only to activate the dialog and set the focus, so that Escape reaches it.
    countField(*page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    test::runTask(std::move(cancelled));

    auto closing = page->closeSession();
    submit(*page, QStringLiteral("50"));
    test::runTask(std::move(closing));
    // The opening 50.00 plus the 0.01 paid in gives 50.01 expected; with 50.00 counted the drawer
    // is short by 0.01. The movement now precedes the dialog, so it no longer blocks the close.
    EXPECT_EQ(page->lastMessage(), "Shift closed • Counted GHS 50.00 • Expected GHS 50.01 • Short GHS 0.01");
    EXPECT_EQ(find<StatusBadge>(*page, QStringLiteral("shiftBadge"))->label(), "Shift closed");
    EXPECT_FALSE(find<QPushButton>(*page, QStringLiteral("closeShift"))->isEnabled());
}

// Each refusal comes before any dialog opens, which is why runTask() alone can finish the task
// here.
TEST_F(ShiftCloseTest, GateMessages) {
    shop.openShift(0);
    auto page = openPage();
    shop.internals().setBusy(true);
    test::runTask(page->closeSession());
    EXPECT_EQ(page->lastMessage(), "Shift close paused while another action finishes.");
    shop.internals().setBusy(false);
    // Closing a shift takes two rights. This cashier has reports but not shift management, the
    // next one the reverse, and each is told which one is missing.
    shop.signIn(UserRole::cashier, std::set<StaffPermission>{StaffPermission::reports});
    test::runTask(page->closeSession());
    EXPECT_EQ(page->lastMessage(), "Shift close needs manager approval.");
    shop.signIn(UserRole::cashier, std::set<StaffPermission>{StaffPermission::shiftManagement});
    test::runTask(page->closeSession());
    EXPECT_EQ(page->lastMessage(), "Reports access needs manager approval.");
}

// The same page over a shop made by onboarding, whose customer, shift and receipt ids run to hundreds of
// characters: the kept header, toolbar and panel, a customer picked by id, and a customer the book gains later.
TEST(ReportsPageInARealShop, TheKeptPartsAndTheCustomerFilterFollowTheShop) {
    test::RealShop shop;
    FakeDialogs dialogs;
    shop.addProduct("Gari 1kg", 15.0, 40, std::string("700100"));
    CustomerBook& book = shop.controller().customerBook();
    const CustomerSaveOutcome efua = book.upsertCustomer({.name = "Efua Asantewaa"});
    ASSERT_TRUE(efua.customer.has_value()) << efua.failure;
    // The test has a point only with long ids, so it stops if the shop ever makes short ones.
    ASSERT_GT(efua.customer->id.size(), 100u);
    ASSERT_TRUE(shop.sellScannedForCash("700100"));
    // The first sale was made without a customer; the next one belongs to Efua. That gives two
    // receipts in all and one under her filter.
    shop.sell().selectCustomer(*efua.customer);
    ASSERT_TRUE(shop.sellScannedForCash("700100"));

    auto page = std::make_unique<ReportsPage>(shop.controller(), dialogs.make());
    // The panel is opened before the filter controls' own turn: the click makes them.
    page->filterControlsTurn().setHeld(true);
    page->resize(1366, 768);
    page->show();
    QApplication::processEvents();
    EXPECT_EQ(tileValue(*page, "Receipts"), "2");
    const auto find = [&](const char* name) { return page->findChild<QWidget*>(QString::fromUtf8(name)); };
    const std::vector<QPointer<QWidget>> kept = {find("reportsHeader"), find("reportsToolbarRow"),
                                                 find("reportFilters")};
    // Nothing the kept parts show has changed, so the same three widgets must still be found
    // afterwards.
    shop.internals().notify();
    EXPECT_EQ((std::vector<QPointer<QWidget>>{find("reportsHeader"), find("reportsToolbarRow"), find("reportFilters")}),
              kept);
    EXPECT_EQ(page->findChild<StatusBadge*>(QStringLiteral("shiftBadge"))->label(), "Shift open");

    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("filtersToggle")), Qt::LeftButton);
    page->setFilters({.customer = efua.customer->id});
    QApplication::processEvents();
    EXPECT_EQ(page->findChild<StatusBadge*>(QStringLiteral("filterSummary"))->label(), "1 filter");
    EXPECT_EQ(page->findChild<StatusBadge*>(QStringLiteral("customerBadge"))->label(), "Efua Asantewaa");
    EXPECT_EQ(tileValue(*page, "Receipts"), "1");
    // The held turn runs after the click has already made the controls and must not add a second
    // set.
    page->filterControlsTurn().fireNow();
    QApplication::processEvents();
    EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("clearFilters")).size(), 1);

    const CustomerSaveOutcome kojo = book.upsertCustomer({.name = "Kojo Mensah"});
    ASSERT_TRUE(kojo.customer.has_value()) << kojo.failure;
    shop.sell().selectCustomer(*kojo.customer);
    ASSERT_TRUE(shop.sellScannedForCash("700100"));
    // This customer and receipt came after the page was opened, so the filter has to find them in
    // the shop's present state and not in what the page read at first.
    page->setFilters({.customer = kojo.customer->id});
    QApplication::processEvents();
    EXPECT_EQ(page->findChild<StatusBadge*>(QStringLiteral("customerBadge"))->label(), "Kojo Mensah");
    EXPECT_EQ(tileValue(*page, "Receipts"), "1");
}

// Under the program's own style a button is taller than a fixed size alone would make it: the reprint button of a
// sale made in a shop made by onboarding stands whole in its row, inside what holds it.
TEST(ReportsPageInARealShop, TheReprintButtonStandsWholeInItsRowUnderTheProgramsStyle) {
    applyApplicationTheme(AppTheme::light());
    // The style sheet belongs to the whole application, so it is cleared even when an ASSERT
    // leaves early. Declared before the shop and the page, the guard runs after both are gone.
    const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    test::RealShop shop;
    FakeDialogs dialogs;
    const std::optional<Sale> sale = shop.sellForCash("Kenkey pack", 6.0, "700211");
    ASSERT_TRUE(sale);
    auto page = std::make_unique<ReportsPage>(shop.controller(), dialogs.make());
    page->resize(1366, 768);
    page->show();
    QApplication::processEvents();
    page->findChild<QTabBar*>(QStringLiteral("reportTabs"))->setCurrentIndex(1);
    auto* reprint = page->findChild<QPushButton*>(QStringLiteral("reprint_") + QString::fromStdString(sale->id));
    ASSERT_NE(reprint, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([reprint] { return reprint->isVisible(); }));
    // Climbs from the button to its row. geometry() is given in the parent's coordinates and
    // rect() in the parent's own, so the two can be compared directly at each level. The ASSERT
    // ends the climb if no row is found on the way up.
    for (QWidget* inner = reprint; !qobject_cast<ReportRow*>(inner); inner = inner->parentWidget()) {
        ASSERT_NE(inner->parentWidget(), nullptr);
        EXPECT_TRUE(inner->parentWidget()->rect().contains(inner->geometry()))
            << inner->metaObject()->className() << " " << qPrintable(QDebug::toString(inner->geometry())) << " in "
            << qPrintable(QDebug::toString(inner->parentWidget()->rect()));
    }
    // A button squeezed flat would also lie inside its parents, so its height is checked against
    // what the style needs.
    EXPECT_GE(reprint->height(), reprint->minimumSizeHint().height());
}

// In a shop made by onboarding, each Sales tab row's reprint names its own receipt of a sale id hundreds of
// characters long, and prints that receipt.
TEST(ReportsPageInARealShop, EachReprintOnTheSalesTabPrintsItsOwnReceipt) {
    test::RealShop shop;
    FakeDialogs dialogs;
    const std::optional<Sale> first = shop.sellForCash("Kenkey pack", 6.0, "700201");
    const std::optional<Sale> second = shop.sellForCash("Shito jar", 18.5, "700202");
    ASSERT_TRUE(first && second);
    // Guards the precondition of very long sale ids, without which the test would prove little.
    ASSERT_GT(second->id.size(), 300u);

    auto page = std::make_unique<ReportsPage>(shop.controller(), dialogs.make());
    page->resize(1366, 768);
    page->show();
    QApplication::processEvents();
    page->findChild<QTabBar*>(QStringLiteral("reportTabs"))->setCurrentIndex(1);
    QApplication::processEvents();
    // Both rows are checked before the click: each button is found by the full sale id and must
    // announce the receipt number of that same sale.
    for (const Sale* sale : {&*first, &*second}) {
        auto* reprint = page->findChild<QPushButton*>(QStringLiteral("reprint_") + QString::fromStdString(sale->id));
        ASSERT_NE(reprint, nullptr);
        EXPECT_EQ(reprint->accessibleName(),
                  QStringLiteral("Reprint receipt ") + QString::fromStdString(receiptNumberForSale(*sale)));
    }
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("reprint_") + QString::fromStdString(second->id)),
                      Qt::LeftButton);
    test::processEventsUntil([&] { return !shop.controller().isBusy(); });
    EXPECT_EQ(shop.controller().statusMessage(), "Receipt reprinted \xE2\x80\xA2 " + receiptNumberForSale(*second));
    const std::vector<AuditEvent> reprinted = shop.auditEventsOf("receipt.reprinted");
    // Exactly one event, so the click did not reprint the other row's receipt as well; the entity
    // id below then shows which sale it was.
    ASSERT_EQ(reprinted.size(), 1u);
    EXPECT_EQ(reprinted[0].entityId, second->id);
}
}  // namespace
}  // namespace pos
