/*
 * Builds the same sales report in two ways from one temporary store and demands equal results. One
 * way loads receipts with their lines; the other loads receipts without lines and gets the line
 * figures through a callback that returns sums from the store. The sums themselves are also taken
 * twice, once by the store and once from line rows read beforehand. The fixture saves receipts
 * chosen to reach the figures that depend on lines, so a figure added to the report needs a
 * receipt here that makes it differ from zero.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data_local/sales/report_receipts.h"
#include "data_local/sales/sale_line_rows.h"
#include "data_local/store/sqlite_local_store.h"
#include "reports/sales_report_service.h"
#include "reports/takings.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_store.h"

// The report built from receipts read as a report reads them and the store's sums of their lines must give the
// very figures and documents of the report built from whole receipts.
namespace pos {
namespace {

const DateTime kMonthStart = DateTime::utc(2024, 3, 1);
// The last microsecond of March, so the month filter covers the whole of its last day.
const DateTime kMonthEnd = DateTime::utc(2024, 3, 31, 23, 59, 59, 999, 999);

// Adding doubles in another order can change their last bits: 0.1 + 0.2 is not quite 0.3, yet both
// round to 0.3 here. A difference of a hundredth still shows.
double rounded(double amount) { return std::round(amount * 1e6) / 1e6; }

// The figures alone: receipts left out, amounts to a millionth (the two ways add the same amounts in another order).
SalesReportSummary figuresOf(SalesReportSummary report) {
    // These two hold the receipts themselves and differ by design, since one report keeps the
    // lines and the other only their totals. The report is taken by value, so the caller's copy
    // keeps them for the checks that follow.
    report.sales.clear();
    report.saleLines.clear();
    // The loop goes over the addresses of the fields, so the rounded value is written back into
    // the report. An amount missing from this list is compared to its last bit. Counts and
    // quantities are left exact.
    for (double* amount : {&report.grossSales, &report.netSales, &report.refunds, &report.subtotalSales,
                           &report.discounts, &report.tax, &report.costOfGoodsSold, &report.profit}) {
        *amount = rounded(*amount);
    }
    for (auto& entry : report.paymentBreakdown) entry.amount = rounded(entry.amount);
    for (auto& entry : report.taxBreakdown) {
        entry.taxableSales = rounded(entry.taxableSales);
        entry.taxAmount = rounded(entry.taxAmount);
    }
    for (auto& entry : report.productPerformance) {
        entry.revenue = rounded(entry.revenue);
        entry.cost = rounded(entry.cost);
    }
    for (auto& entry : report.customerTotals) entry.netSales = rounded(entry.netSales);
    for (auto& entry : report.shiftTotals) {
        for (double* amount : {&entry.openingCash, &entry.cashSales, &entry.mobileMoneySales, &entry.cardSales,
                               &entry.otherSales, &entry.onAccountSales, &entry.refunds, &entry.expectedCash,
                               &entry.cashMovements, &entry.salesDuringShift}) {
            *amount = rounded(*amount);
        }
    }
    return report;
}

// Each test gets its own store, filled by the constructor. The fixture member is built before the
// constructor body runs, so store() can already be used there.
class SalesReportFromSums : public ::testing::Test {
protected:
    SalesReportFromSums() {
        test::openSalesShop(store());
        // Three units for 2 x 10 + 1 x 5 = 25. One p1 comes back in the refund of 5 March.
        const Sale cash = test::cashSale("sale_cash", {{"p1", 2, 10}, {"p2", 1, 5}}, DateTime::utc(2024, 3, 1, 9));
        save(cash);
        // One receipt with two payments, 15 in cash and 10 by mobile money for lines of 10 + 15 =
        // 25. The cash filter has to deal with a receipt that is only partly cash.
        Sale split = test::receiptWithLines("sale_split", {{"p1", 1, 10}, {"p2", 3, 5}}, DateTime::utc(2024, 3, 2, 9));
        split = test::withPayment(split, PaymentMethod::cash, 15);
        save(test::withPayment(split, PaymentMethod::mobileMoney, 10, "MM-1"));
        // Belongs to customer_1, the customer that one of the filter cases selects.
        const Sale credit =
            test::creditSale("sale_credit", {{"p2", 4, 5}}, 20, "customer_1", 30, DateTime::utc(2024, 3, 3, 9));
        save(credit);
        // Taxed, discounted, with a line of a product no longer kept, and an id as long as the id factory makes them.
        Sale taxed =
            test::receiptWithLines("sale_taxed_" + std::string(501, 'k'), {{"p1", 1, 10}, {"gone", 2, 2.5}},
                                   DateTime::utc(2024, 3, 4, 9));
        // The lines make 10 + 5 = 15, less 1 of discount is 14. VAT of 15% on that is 2.10 and
        // NHIL of 2.5% is 0.35, so the total is 14 + 2.45 = 16.45.
        taxed.discountAmount = 1;
        taxed.taxLines = {{"VAT", "VAT", 15, 2.10}, {"NHIL", "NHIL", 2.5, 0.35}};
        taxed.taxAmount = 2.45;
        taxed.totalAmount = 16.45;
        save(test::withPayment(taxed, PaymentMethod::card, 16.45, "CARD-1"));
        save(test::refundReceipt(cash, "sale_cash_refund", {{"p1", 1, 0}}, false, DateTime::utc(2024, 3, 5, 9)));
        save(test::refundReceipt(credit, "sale_credit_refund", {{"p2", 1, 0}}, false, DateTime::utc(2024, 3, 6, 9), 5));
        // A voided sale of nine units, large enough to be noticed: if it were counted, the month
        // would have 21 items and not 12.
        Sale voided = test::cashSale("sale_voided", {{"p1", 9, 10}}, DateTime::utc(2024, 3, 7, 9));
        voided.status = SaleStatus::voided;
        save(voided);
        // Later than the March range. The second test moves its query to April to leave the March
        // receipts out.
        save(test::cashSale("sale_april", {{"p1", 1, 10}}, DateTime::utc(2024, 4, 1, 9)));
    }
    void save(const Sale& sale) { store().saveSaleWithPaymentReferenceGuard(sale); }
    SqliteLocalStore& store() { return fixture.store(); }

    // The range reaches a second past the month at both ends, so the exact limits are left to the
    // report's own filter. Pass true for whole receipts, and false where the line sums come
    // separately.
    SalesHistoryQuery query(bool withLines) const {
        return {.scope = {.storeId = test::kStore, .tenantId = test::kTenant},
                .createdFrom = kMonthStart.addSeconds(-1),
                .createdBefore = kMonthEnd.addSeconds(1),
                .withLines = withLines};
    }

    test::TempStore fixture;
};

TEST_F(SalesReportFromSums, GivesTheFiguresOfTheWholeReceiptsForEveryFilter) {
    // Read once and given to both reports, so that a difference between them can only come from
    // the sales and their lines.
    const std::vector<Product> products = test::shopStock(store());
    const std::vector<Customer> customers = store().getAllCustomers();
    const std::vector<SessionRecord> sessions = store().getAllSessions();
    // The filters narrow the receipts in different ways, and the sums must follow the narrowed set
    // and not the whole query. The last case has no receipts at all, where both ways must agree on
    // an empty report.
    const struct {
        const char* name;
        SalesReportFilters filters;
    } cases[] = {
        {"the month", {.start = kMonthStart, .end = kMonthEnd}},
        {"cash only", {.start = kMonthStart, .end = kMonthEnd, .paymentMethod = PaymentMethod::cash}},
        {"one customer", {.start = kMonthStart, .end = kMonthEnd, .customerId = "customer_1"}},
        {"one shift", {.start = kMonthStart, .end = kMonthEnd, .sessionId = test::kShift}},
        {"a day without receipts", {.start = DateTime::utc(2024, 3, 20), .end = DateTime::utc(2024, 3, 21)}},
    };
    for (const auto& c : cases) {
        const SalesReportSummary whole =
            SalesReportService::buildSalesReport({.sales = store().getSalesHistory(query(true)),
                                                  .products = products,
                                                  .customers = customers,
                                                  .sessions = sessions},
                                                 c.filters);
        const SalesReportSummary summed = SalesReportService::buildSalesReport(
            {.sales = readReportReceipts(store().connection(), query(false)),
             .products = products,
             .customers = customers,
             .sessions = sessions},
            [&](const std::vector<Sale>& receipts) {
                // The same lines read first and held sum the same.
                const SaleLineSums asRead = store().sumSaleLines(query(false), receipts);
                const SaleLineSums held =
                    sumSaleLineRows(readSaleLineRows(store().connection(), query(false)), receipts);
                EXPECT_EQ(held.receipts, asRead.receipts) << c.name;
                EXPECT_EQ(held.groups, asRead.groups) << c.name;
                return asRead;
            },
            c.filters);
        EXPECT_EQ(figuresOf(summed), figuresOf(whole)) << c.name;
        // The loop below uses one index for both reports and for the line totals, so unequal sizes
        // must stop the test here. Entry i of saleLines belongs to entry i of sales.
        ASSERT_EQ(summed.sales.size(), whole.sales.size()) << c.name;
        ASSERT_EQ(summed.saleLines.size(), summed.sales.size()) << c.name;
        for (std::size_t i = 0; i < whole.sales.size(); ++i) {
            const Sale& full = whole.sales[i];
            EXPECT_EQ(summed.sales[i].id, full.id) << c.name;
            // Shows that the summed report really did without the lines; otherwise the comparison
            // would prove nothing.
            EXPECT_TRUE(summed.sales[i].lines.empty()) << c.name;
            // What the page, the workbook and the documents show of each receipt comes from its line totals.
            const Sale::LineTotals& lines = summed.saleLines[i];
            EXPECT_EQ(lines, full.lineTotals()) << c.name << " " << full.id;
            EXPECT_EQ(lines.totalItems, full.totalItems()) << c.name << " " << full.id;
            EXPECT_EQ(SalesReportService::taxBreakdownText(summed.sales[i], lines),
                      SalesReportService::taxBreakdownText(full))
                << c.name << " " << full.id;
            EXPECT_EQ(SalesReportService::reportTaxLines(summed.sales[i], lines),
                      SalesReportService::reportTaxLines(full))
                << c.name << " " << full.id;
        }
        // The page totals take the line totals as a second list, paired with the receipts by
        // position; whole receipts need no such list.
        const SalesHistorySummary pageTotals = SalesHistorySummary::fromSales(summed.sales, summed.saleLines);
        const SalesHistorySummary wholeTotals = SalesHistorySummary::fromSales(whole.sales);
        EXPECT_EQ(pageTotals.takings, wholeTotals.takings) << c.name;
        EXPECT_EQ(pageTotals.itemCount, wholeTotals.itemCount) << c.name;
        EXPECT_EQ(pageTotals.localReceiptCount, wholeTotals.localReceiptCount) << c.name;
        // The document methods share one signature, so a plain function pointer can go through
        // them.
        for (auto* document :
             {&SalesReportService::buildSummaryCsv, &SalesReportService::buildShiftReportCsv,
              &SalesReportService::buildCustomerReportCsv, &SalesReportService::buildTaxBreakdownCsv,
              &SalesReportService::buildPaymentBreakdownCsv, &SalesReportService::buildProductPerformanceCsv,
              &SalesReportService::buildDetailedSalesCsv}) {
            // The reports go in unrounded. The documents print amounts to two decimals, so
            // differences in the last bits do not reach the text.
            EXPECT_EQ(document(summed), document(whole)) << c.name;
        }
    }
    // The fixture reaches every figure the sums feed.
    const SalesReportSummary month = SalesReportService::buildSalesReport(
        {.sales = store().getSalesHistory(query(true)), .products = products, .customers = customers},
        {.start = kMonthStart, .end = kMonthEnd});
    // Four sales and two returns. The voided sale and the April sale are not among them.
    EXPECT_EQ(month.sales.size(), 6u);
    // 3 + 4 + 4 + 3 units sold make 14, less the 2 returned.
    EXPECT_EQ(month.itemCount, 12);  // the two returns take their units back off
    EXPECT_GT(month.refunds, 0);
    EXPECT_GT(month.tax, 0);
    // The products p1, p2 and gone: one that is no longer in stock still gets its row.
    EXPECT_EQ(month.productPerformance.size(), 3u);
}

TEST_F(SalesReportFromSums, SumsFollowTheReceiptsGivenAndKeepLinesWithoutAProductApart) {
    save(test::cashSale("sale_loose", {{"p1", 1, 10}}, DateTime::utc(2024, 3, 8, 9)));
    // Lines without a product, as files of older versions hold; the store no longer writes such lines itself.
    store().connection().exec(
        "INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price) VALUES "
        "('sale_loose_line_a', 'sale_loose', ' ', ' ', 1, 2), ('sale_loose_line_b', 'sale_loose', '', '', 1, 3)");

    // Receipts are matched to their lines by id, so an id is enough here.
    const auto receipt = [](const std::string& id) { return Sale{.id = id}; };
    // Summed as the store reads them, and from the same lines read first and held: the same sums either way.
    const auto sumsOf = [&](const SalesHistoryQuery& q, const std::vector<Sale>& receipts) {
        const SaleLineSums asRead = store().sumSaleLines(q, receipts);
        const SaleLineSums held = sumSaleLineRows(readSaleLineRows(store().connection(), q), receipts);
        EXPECT_EQ(held.receipts, asRead.receipts);
        EXPECT_EQ(held.groups, asRead.groups);
        return asRead;
    };
    // The results must follow the order of this list. An id the store does not know stays in its
    // place with empty totals, so the positions after it do not shift.
    const SaleLineSums sums =
        sumsOf(query(true), {receipt("sale_loose"), receipt("no_such_sale"), receipt("sale_split")});
    ASSERT_EQ(sums.receipts.size(), 3u);
    // The inserted lines count towards their receipt: 10 + 2 + 3 = 15 for three units.
    EXPECT_EQ(sums.receipts[0], (Sale::LineTotals{.any = true, .subtotal = 15, .netItems = 3, .totalItems = 3}));
    EXPECT_EQ(sums.receipts[1], Sale::LineTotals{});
    // 1 x 10 + 3 x 5 = 25 for four units.
    EXPECT_EQ(sums.receipts[2], (Sale::LineTotals{.any = true, .subtotal = 25, .netItems = 4, .totalItems = 4}));
    std::vector<std::string> firstLines;
    for (const SaleLineGroup& group : sums.groups) firstLines.push_back(group.lineId);
    // Lines of one product merge across receipts under the id of the first line, so the p1 line of
    // sale_split has no group of its own. The two lines without a product stay apart, since an
    // empty or blank product id does not make them the same item.
    EXPECT_EQ(firstLines, (std::vector<std::string>{"sale_loose_line_1", "sale_loose_line_a", "sale_loose_line_b",
                                                    "sale_split_line_2"}));
    EXPECT_EQ(sums.groups[0].quantity, 2);  // p1 of both receipts
    EXPECT_DOUBLE_EQ(sums.groups[0].amount, 20);
    // With no receipts given there are no groups, even though the query covers receipts that have
    // lines.
    EXPECT_TRUE(sumsOf(query(true), {}).groups.empty());
    // Receipts the query does not cover sum to nothing.
    SalesHistoryQuery april = query(true);
    // Open towards the end, but sale_split is from 2 March and lies before the start. It still
    // gets an entry, with empty totals.
    april.createdFrom = DateTime::utc(2024, 4, 1);
    april.createdBefore = std::nullopt;
    EXPECT_EQ(sumsOf(april, {receipt("sale_split")}).receipts, std::vector<Sale::LineTotals>(1));
}

}  // namespace
}  // namespace pos
