/*
 * Checks that money split by payment method comes out the same wherever it is shown: the shift
 * report, the receipts history, the reports page's Payments tab and the dashboard. The fixture
 * writes one day of receipts inside one open shift, and the test compares each place with a single
 * table of expected amounts. Figures are compared as formatted text keyed by method label, so the
 * sources can be of different types. The dashboard has no such table and is checked by its total
 * and its split into taken and credit.
 */
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QTabBar>
#include <QTest>

#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "design_system/foundation/elided_label.h"
#include "features/dashboard/dashboard_page.h"
#include "features/reports/payment_mix_card.h"
#include "features/reports/reports_page.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/reports/report_exports.h"
#include "reports/takings.h"
#include "test_support/sale_builders.h"
#include "tests/reports_shop.h"

namespace pos {
namespace {

using Figures = std::map<std::string, std::string>;

// Lays the page out at a desktop size, as the shell shows it.
void showPage(QWidget& page) {
    // The size is set before showing and events are run after, so the tab bar has its real
    // geometry when the test clicks at a tab's position.
    page.resize(1366, 768);
    page.show();
    QApplication::processEvents();
}

// The labels must match those of the Payments tab's rows, since both end up as keys in compared
// maps.
Figures figuresOf(const Takings& takings) {
    return {{"Cash", money::formatAmount(takings.cash)},
            {"Mobile money", money::formatAmount(takings.mobileMoney)},
            {"Card/POS", money::formatAmount(takings.card)},
            {"Other", money::formatAmount(takings.other)},
            {"On account", money::formatAmount(takings.onAccount)}};
}

// A day of cash, split, card and bank sales, credit in part and in whole, and returns of a cash sale and of
// credit. Every place that splits money by method must tell the same story of it.
class TakingsAgreementTest : public ::testing::Test {
protected:
    test::ReportsShop shop;

    void SetUp() override {
        shop.addProduct("p1", 500, 0, 10);
        shop.addProduct("p2", 500, 0, 6);
        Customer customer = shop.addCustomer("cust-credit", "Abena Credit");
        customer.creditEnabled = true;
        customer.creditLimitAmount = 1000;
        customer.creditTermsDays = 30;
        // The credit terms are set on the returned customer, so it has to be written back before
        // the credit sales. The limit of 1000 is far above the 25 + 12 put on account.
        shop.internals().repository->upsertCustomer(customer);
        shop.openShift(0);

        int minutes = 90;
        // Each call is a minute later than the one before: the first gives 90 minutes ago, the
        // eighth 83. Receipts are therefore in written order, and both returns come after the
        // sales they undo.
        const auto earlier = [&] { return shop.clock().nowUtc().addSeconds(-60 * minutes--); };
        const Sale cash = shop.addSale(test::cashSale("r-cash", {{"p1", 5, 10}}, earlier()));
        shop.addSale(test::withPayment(
            test::withPayment(test::receiptWithLines("r-split", {{"p1", 3, 10}}, earlier()), PaymentMethod::cash, 20),
            PaymentMethod::mobileMoney, 10, std::string("TX-4411")));
        shop.addSale(test::withPayment(test::receiptWithLines("r-card", {{"p2", 2, 7.5}}, earlier()),
                                       PaymentMethod::card, 15, std::string("CARD-0192")));
        shop.addSale(test::withPayment(test::receiptWithLines("r-bank", {{"p2", 1, 7}}, earlier()),
                                       PaymentMethod::bankTransfer, 7, std::string("BT-553")));
        // Of 4 x 10 = 40, 25 goes on account and the other 15 counts as cash.
        shop.addSale(test::creditSale("r-part", {{"p1", 4, 10}}, 25, "cust-credit", 30, earlier()));
        const Sale account =
            shop.addSale(test::creditSale("r-account", {{"p2", 2, 6}}, 12, "cust-credit", 30, earlier()));
        shop.addSale(test::refundReceipt(cash, "r-cash-back", {{"p1", 2}}, false, earlier()));
        // The last argument takes the returned 6 off the account instead of out of the cash.
        shop.addSale(test::refundReceipt(account, "r-account-back", {{"p2", 1}}, false, earlier(), 6));
    }
};

TEST_F(TakingsAgreementTest, DashboardPaymentMixShiftReportAndHistoryAgree) {
    // Cash is 50 + 20 + 15 - 20 = 65, where the last 20 is the two p1 returned. On account is 25 +
    // 12 - 6 = 31. The bank transfer of 7 falls under Other.
    const Figures expected = {{"Cash", "65.00"},
                              {"Mobile money", "10.00"},
                              {"Card/POS", "15.00"},
                              {"Other", "7.00"},
                              {"On account", "31.00"}};

    // The shift report.
    const SalesReportSummary report = shop.controller().reports().buildSalesReport();
    // Stops the test here on any other count, as front() on an empty list is undefined.
    ASSERT_EQ(report.shiftTotals.size(), 1u);
    const ShiftReportTotal& shift = report.shiftTotals.front();
    EXPECT_EQ(figuresOf({.cash = shift.cashSales,
                         .mobileMoney = shift.mobileMoneySales,
                         .card = shift.cardSales,
                         .other = shift.otherSales,
                         .onAccount = shift.onAccountSales}),
              expected);

    // The receipts history summary.
    const auto ledger = shop.controller().salesLedger().salesHistoryLedger(std::nullopt, std::nullopt);
    // Worked out from the receipts themselves, apart from the shift totals above.
    EXPECT_EQ(figuresOf(SalesHistorySummary::fromSales(ledger).takings), expected);

    // The reports page's Payments tab, reached as a manager would.
    ReportsPage reports(shop.controller(), {});
    showPage(reports);
    auto* tabs = reports.findChild<QTabBar*>(QStringLiteral("reportTabs"));
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    ASSERT_EQ(reports.currentTab(), 2);
    auto* paymentsTab = reports.findChild<QWidget*>(QStringLiteral("reportTab_Payments"));
    ASSERT_NE(paymentsTab, nullptr);
    auto* mix = paymentsTab->findChild<PaymentMixCard*>();
    ASSERT_NE(mix, nullptr);
    Figures shown;
    // Built from the rows the card holds, so a missing method or an extra label fails the
    // comparison as well as a wrong amount.
    for (const auto& row : mix->model().rows) {
        shown[row.datum.label.toStdString()] = money::formatAmount(row.datum.value);
    }
    EXPECT_EQ(shown, expected);
    // Net includes credit: 65 + 10 + 15 + 7 + 31 = 128.
    EXPECT_EQ(mix->model().netLabel, "Net GHS 128.00");

    // The dashboard: what was sold today, split into money taken and credit.
    DashboardPage dashboard(shop.controller(), {});
    showPage(dashboard);
    auto* card = dashboard.findChild<QWidget*>(QStringLiteral("dashboardCard_Today's sales"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->findChild<ElidedLabel*>(QStringLiteral("value"))->text(), "GHS 128.00");
    // Taken is the net without the credit: 128 - 31 = 97.
    EXPECT_EQ(card->toolTip(), "Taken GHS 97.00 • On account GHS 31.00");
}

}  // namespace
}  // namespace pos
