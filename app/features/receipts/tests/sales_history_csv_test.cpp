/*
 * Checks the sales history as CSV text, the tax breakdown that fills one of its columns, and the
 * totals of the summary. Sales are built in memory and passed straight to the functions, with no
 * store or page involved. Expected rows are written out as text, so a change to the quoting, the
 * column order or the number format fails a test.
 */
#include "features/receipts/sales_history_csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/sales_report_service.h"
#include "reports/takings.h"
#include "test_support/sale_builders.h"

namespace pos {
namespace {

std::string staffName(const std::string& id) { return "Staff " + id; }

// The last line must end in LF too: after "a\nb\n" start is 4, the size of the text, while without
// the final LF it would stay at 2 against a size of 3.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the last line ends in LF";
    return lines;
}

// 100.00 of goods with the Ghana levies added at checkout.
Sale ghanaSale() {
    Sale sale = test::cashSale("sale_gh", {{"p1", 1, 100}}, DateTime::utc(2026, 3, 5, 14, 7, 9, 250));
    sale.taxLines = {{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 15},
                     {.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 2.5},
                     {.code = "GETF", .label = "GETFund", .ratePercent = 2.5, .amount = 2.5}};
    // 15 + 2.5 + 2.5 = 20 goes on top of the 100, and the payment is raised as well so that it
    // still covers the total.
    sale.taxAmount = 20;
    sale.totalAmount = 120;
    sale.payments[0].amount = 120;
    return sale;
}

TEST(SalesHistoryCsvTest, HeaderAloneForNoRows) {
    EXPECT_EQ(salesHistoryCsv({}, staffName), std::string(kSalesHistoryCsvHeader) + "\n");
}

TEST(SalesHistoryCsvTest, RowsAreQuotedGuardedAndInOrder) {
    // Paid in two parts, 4 in cash and 6 by card, to see both methods in one field as cash|card.
    Sale risky =
        test::withPayment(test::withPayment(test::receiptWithLines("sale_2", {{"p1", 2, 5}}), PaymentMethod::cash, 4),
                          PaymentMethod::card, 6);
    risky.customerId = "cust_1";
    risky.customerName = "=HYPERLINK(\"x\"), Ltd";
    const Sale original = test::cashSale("sale_3", {{"p1", 5, 2.5}});
    const Sale refund = test::refundReceipt(original, "refund_9", {{"p1", 5}}, true);
    Sale synced = ghanaSale();
    synced.syncedAt = DateTime::utc(2026, 3, 6);

    const auto lines = linesOf(salesHistoryCsv({synced, risky, refund}, staffName));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kSalesHistoryCsvHeader);
    EXPECT_EQ(lines[1],
              "\"RCP-20260305-SALEGH\",\"2026-03-05T14:07:09.250Z\",\"\",\"\",\"cash\",\"1\",\"100.00\",\"0.00\","
              "\"20.00\",\"VAT 15% on 100.00 = 15.00 | NHIL 2.5% on 100.00 = 2.50 | GETFund 2.5% on 100.00 = 2.50\","
              "\"120.00\",\"completed\",\"synced\",\"Staff op-1\"");
    // The name gets an apostrophe in front because it starts with =, its inner quotes are doubled,
    // and its comma does not split the field, which is quoted.
    EXPECT_NE(lines[2].find(",\"cust_1\",\"'=HYPERLINK(\"\"x\"\"), Ltd\",\"cash|card\",\"2\","), std::string::npos)
        << lines[2];
    EXPECT_NE(lines[2].find(",\"local\","), std::string::npos);
    EXPECT_NE(lines[3].find(",\"-12.50\",\"refunded\","), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find(",\"5\",\"-12.50\","), std::string::npos) << "itemCount is positive: " << lines[3];
}

TEST(SalesHistoryCsvTest, TaxBreakdownWithoutTaxLines) {
    Sale plain = test::cashSale("sale_1", {{"p1", 1, 10}});
    EXPECT_EQ(SalesReportService::taxBreakdownText(plain), "");
    plain.taxAmount = 3;
    plain.discountAmount = 1;
    // The base is the 10 of goods less the discount of 1.
    EXPECT_EQ(SalesReportService::taxBreakdownText(plain), "Tax on 9.00 = 3.00");
    plain.taxLines = {{.code = "X", .label = "Levy", .ratePercent = 12.75, .amount = 3}};
    // The amount is written as stored, not worked out from the rate: 12.75% of 9.00 would be 1.15.
    EXPECT_EQ(SalesReportService::taxBreakdownText(plain), "Levy 12.75% on 9.00 = 3.00");
    EXPECT_NE(salesHistoryCsvRow(test::receiptWithLines("credit", {{"p1", 1, 1}}), staffName).find("\"unspecified\""),
              std::string::npos);
}

// With prices that hold the tax, the base is what is left of them besides the tax, as the report states it.
TEST(SalesHistoryCsvTest, TaxInsideThePricesIsChargedOnTheNetOfIt) {
    Sale inside = test::cashSale("sale_in", {{"p1", 1, 28}});
    inside.taxLines = {{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 3.5},
                       {.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 0.59},
                       {.code = "GETF", .label = "GETFund", .ratePercent = 2.5, .amount = 0.58}};
    // 3.50 + 0.59 + 0.58 = 4.67. The total stays at 28, unlike in ghanaSale(), so the base is 28 -
    // 4.67 = 23.33.
    inside.taxAmount = 4.67;
    EXPECT_EQ(SalesReportService::taxBreakdownText(inside),
              "VAT 15% on 23.33 = 3.50 | NHIL 2.5% on 23.33 = 0.59 | GETFund 2.5% on 23.33 = 0.58");
    Sale refund = test::refundReceipt(inside, "refund_in", {{"p1", 1}}, true);
    refund.taxAmount = -4.67;
    // The same sum with the signs turned: -28 + 4.67 = -23.33. No rate is named here, so the text
    // falls back to the plain word Tax.
    EXPECT_EQ(SalesReportService::taxBreakdownText(refund), "Tax on -23.33 = -4.67");
}

TEST(SalesHistorySummaryTest, RefundsNetOutAndCreditIsNoTakings) {
    const Sale sale = test::cashSale("sale_1", {{"p1", 5, 10}});
    const Sale refund = test::refundReceipt(sale, "refund_1", {{"p1", 2}}, false);
    const Sale credit = test::creditSale("credit", {{"p2", 1, 10}}, 10, "cust_1");
    Sale synced = test::withPayment(test::receiptWithLines("bank", {{"p2", 1, 7}}), PaymentMethod::bankTransfer, 7);
    synced.syncedAt = DateTime::utc(2024, 3, 2);

    const std::vector<Sale> sales = {sale, refund, credit, synced};
    const SalesHistorySummary summary = SalesHistorySummary::fromSales(sales);
    // 5 units at 10 taken, less 2 given back: 50 - 20.
    EXPECT_DOUBLE_EQ(summary.takings.cash, 30.0);
    EXPECT_DOUBLE_EQ(summary.takings.other, 7.0);  // the on-account sale adds nothing
    EXPECT_DOUBLE_EQ(summary.takings.onAccount, 10.0);
    EXPECT_DOUBLE_EQ(summary.takings.mobileMoney + summary.takings.card, 0.0);
    // Refunded units are subtracted, while the unit sold on account counts like any other.
    EXPECT_EQ(summary.itemCount, 5 - 2 + 1 + 1);
    // The bank transfer is the one synced; the refund and the on-account sale count as local
    // receipts too.
    EXPECT_EQ(summary.localReceiptCount, 3);
}

}  // namespace
}  // namespace pos
