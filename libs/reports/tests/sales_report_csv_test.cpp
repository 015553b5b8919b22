/*
 * Pins down the CSV documents and short texts that SalesReportService writes. Sales from the test
 * builders go through reportOf to become a SalesReportSummary, which is handed to one of the CSV
 * methods; a few tests set figures in the summary by hand instead. Where quoting and line ends
 * matter, the document is compared as one string; elsewhere rowsOf or column parses it first, so
 * that expectations read as plain cell values. Cells are addressed by row and column number, so
 * adding or moving a column in a document also means changing the indexes here.
 */
#include <gtest/gtest.h>

#include "core_domain/csv/csv_tokenizer.h"
#include "reports/sales_report_service.h"
#include "test_support/sale_builders.h"

namespace pos {
namespace {

using test::receiptWithLines;
using test::withPayment;

using Rows = std::vector<std::vector<std::string>>;

// Parses a document back into cells, which removes the quoting. The header is row 0, so the first
// data row is row 1.
Rows rowsOf(const std::string& document) { return csv::tokenize(document, "unterminated"); }

// The cells of one column without its header: the loop starts at row 1, and a document of headers
// alone gives an empty vector. A row too short for the index throws from at() and fails the test,
// where [] would read past its end.
std::vector<std::string> column(const std::string& document, std::size_t index) {
    std::vector<std::string> cells;
    const Rows rows = rowsOf(document);
    for (std::size_t r = 1; r < rows.size(); ++r) cells.push_back(rows[r].at(index));
    return cells;
}

// Builds a report from sales alone, with no filters, products, customers or sessions. Costs are
// therefore zero and SKUs empty unless a test sets them afterwards.
SalesReportSummary reportOf(std::vector<Sale> sales) {
    return SalesReportService::buildSalesReport({.sales = std::move(sales)});
}

// With no sales the summary still has its eleven Sales rows, and averageSaleValue is 0.00 although
// there are no transactions to divide by. The exact strings also fix that the last row has no line
// end after it.
TEST(SalesReportCsv, AnEmptyReportKeepsItsHeadersAndElevenSalesRows) {
    const SalesReportSummary empty = reportOf({});
    EXPECT_EQ(SalesReportService::buildSummaryCsv(empty),
              "\"section\",\"metric\",\"value\"\n"
              "\"Sales\",\"grossSales\",\"0.00\"\n"
              "\"Sales\",\"subtotalSales\",\"0.00\"\n"
              "\"Sales\",\"discounts\",\"0.00\"\n"
              "\"Sales\",\"tax\",\"0.00\"\n"
              "\"Sales\",\"netSales\",\"0.00\"\n"
              "\"Sales\",\"refunds\",\"0.00\"\n"
              "\"Sales\",\"costOfGoodsSold\",\"0.00\"\n"
              "\"Sales\",\"profit\",\"0.00\"\n"
              "\"Sales\",\"averageSaleValue\",\"0.00\"\n"
              "\"Sales\",\"itemCount\",\"0\"\n"
              "\"Sales\",\"transactionCount\",\"0\"");
    // From here on the documents have one row per entry, so an empty report leaves just the header
    // line.
    EXPECT_EQ(SalesReportService::buildCustomerReportCsv(empty),
              "\"customerId\",\"customerName\",\"netSales\",\"transactionCount\"");
    EXPECT_EQ(SalesReportService::buildTaxBreakdownCsv(empty),
              "\"code\",\"label\",\"ratePercent\",\"taxableSales\",\"taxAmount\",\"transactionCount\"");
    EXPECT_EQ(SalesReportService::buildPaymentBreakdownCsv(empty),
              "\"method\",\"label\",\"amount\",\"transactionCount\"");
    EXPECT_EQ(SalesReportService::buildProductPerformanceCsv(empty),
              "\"productId\",\"sku\",\"productName\",\"quantity\",\"revenue\",\"cost\",\"profit\"");
    EXPECT_EQ(SalesReportService::buildDetailedSalesCsv(empty),
              "\"receiptNumber\",\"internalSaleId\",\"createdAt\",\"customerId\",\"customerName\",\"sessionId\","
              "\"status\",\"recordType\",\"originalSaleId\",\"paymentMethods\",\"paymentBreakdown\",\"items\","
              "\"subtotalAmount\",\"discountAmount\",\"taxAmount\",\"taxBreakdown\",\"totalAmount\"");
    EXPECT_EQ(SalesReportService::buildShiftReportCsv(empty),
              "\"shiftLabel\",\"internalShiftId\",\"operatorId\",\"openedAt\",\"closedAt\",\"status\","
              "\"openingCash\",\"cashSales\",\"mobileMoneySales\",\"cardSales\",\"otherSales\",\"refunds\","
              "\"cashMovements\",\"expectedCash\",\"countedCash\",\"difference\",\"salesDuringShift\","
              "\"onAccountSales\"");
}

// Names starting with =, @ or - get an apostrophe in front so that a spreadsheet takes them as
// text, while an amount such as -30.00 stays a bare number. Quotes inside a cell are doubled. The
// rows also show the order by net sales, highest first: 100.00, 1.00, -30.00, which is not the
// order of the sales given.
TEST(SalesReportCsv, CellsAreQuotedAndFormulasGuardedButNegativeAmountsAreNot) {
    Sale named = withPayment(receiptWithLines("s1", {{"p1", 1, 100}}), PaymentMethod::cash, 100);
    named.customerId = "c1";
    named.customerName = "=SUM(A1)";
    Sale refund = withPayment(receiptWithLines("r1", {{"p1", -1, 30}}), PaymentMethod::cash, -30);
    refund.customerId = "c2";
    refund.customerName = "Say \"Hi\"";
    Sale spaced = withPayment(receiptWithLines("s2", {{"p1", 1, 1}}), PaymentMethod::cash, 1);
    spaced.customerId = "c3";
    spaced.customerName = "  @home";
    const SalesReportSummary report = reportOf({named, refund, spaced});
    EXPECT_EQ(SalesReportService::buildCustomerReportCsv(report),
              "\"customerId\",\"customerName\",\"netSales\",\"transactionCount\"\n"
              "\"c1\",\"'=SUM(A1)\",\"100.00\",\"1\"\n"
              "\"c3\",\"'@home\",\"1.00\",\"1\"\n"
              "\"c2\",\"Say \"\"Hi\"\"\",\"-30.00\",\"1\"");
    // The detailed document writes names as stored: the apostrophe goes before the leading blanks.
    EXPECT_NE(SalesReportService::buildDetailedSalesCsv(report).find(",\"'  @home\","), std::string::npos);

    // A tax label is text even when it begins like a negative number, so it is guarded too. The
    // entry is pushed into a finished report, and its rate of 0 keeps a percentage from being
    // added to the label.
    SalesReportSummary discounted = reportOf({});
    discounted.taxBreakdown.push_back(TaxBreakdown{.code = "D", .label = "-5% promo", .ratePercent = 0});
    EXPECT_NE(SalesReportService::buildSummaryCsv(discounted).find("\"Tax\",\"'-5% promo\",\"0.00\""),
              std::string::npos);
}

TEST(SalesReportCsv, RatesAreShortInLabelsAndTwoDecimalsInTheRateColumn) {
    struct Case {
        double rate;
        const char* text;
    };
    // A rate is rounded to two decimals first and loses its trailing zeros after that: 2.9999
    // becomes 3.00 and then 3, and 7.10 becomes 7.1. The value 0.125 is exact in binary, so it is
    // a true tie, and 0.13 requires rounding halves up; rounding to even would give 0.12.
    for (const Case& c : {Case{15, "15"}, Case{2.5, "2.5"}, Case{12.25, "12.25"}, Case{0, "0"}, Case{7.10, "7.1"},
                          Case{2.9999, "3"}, Case{29.999, "30"}, Case{0.125, "0.13"}}) {
        EXPECT_EQ(SalesReportService::formatRate(c.rate), c.text);
    }

    // Tax on top of the prices: lines of 100 plus 15 + 2.5 + 2.5 of tax make the total of 120, so
    // the taxable base is 120 - 20 = 100.
    Sale sale = withPayment(receiptWithLines("s1", {{"p1", 1, 100}}), PaymentMethod::cash, 120);
    sale.taxLines = {{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 15},
                     {.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 2.5},
                     {.code = "LEVY", .label = "Levy", .ratePercent = 0, .amount = 2.5}};
    sale.taxAmount = 20;
    sale.totalAmount = 120;
    const SalesReportSummary report = reportOf({sale});
    // Column 2 is ratePercent, which keeps two decimals. The rows come as Levy, NHIL, VAT, not in
    // the order the sale lists them.
    EXPECT_EQ(column(SalesReportService::buildTaxBreakdownCsv(report), 2),
              (std::vector<std::string>{"0.00", "2.50", "15.00"}));
    const Rows summary = rowsOf(SalesReportService::buildSummaryCsv(report));
    // One header, the eleven Sales rows and a row for each of the three taxes. The tax rows sit
    // directly under the Sales row for tax, at 5 to 7, and push netSales to 8.
    ASSERT_EQ(summary.size(), 1u + 11 + 3);
    // A rate of zero adds no percentage to the label, so this is Levy and not Levy (0%).
    EXPECT_EQ(summary[5], (std::vector<std::string>{"Tax", "Levy", "2.50"}));
    EXPECT_EQ(summary[6], (std::vector<std::string>{"Tax", "NHIL (2.5%)", "2.50"}));
    EXPECT_EQ(summary[7], (std::vector<std::string>{"Tax", "VAT (15%)", "15.00"}));
    EXPECT_EQ(summary[8], (std::vector<std::string>{"Sales", "netSales", "120.00"}));
    // Column 15 is taxBreakdown. Unlike the tax document, it keeps the order of the sale's own tax
    // lines.
    EXPECT_EQ(column(SalesReportService::buildDetailedSalesCsv(report), 15),
              (std::vector<std::string>{"VAT 15% on 100.00 = 15.00 | NHIL 2.5% on 100.00 = 2.50 | "
                                        "Levy on 100.00 = 2.50"}));

    // The same levies inside prices of 100.00 were charged on the 80.00 the prices held besides them.
    Sale inside = sale;
    // The lines still add up to 100, but the total is now 100 as well, so the base is 100 - 20 =
    // 80. A base taken from the line prices would wrongly stay at 100. The payment is lowered to
    // match the new total.
    inside.totalAmount = 100;
    inside.payments[0].amount = 100;
    const SalesReportSummary insideReport = reportOf({inside});
    EXPECT_EQ(column(SalesReportService::buildDetailedSalesCsv(insideReport), 15),
              (std::vector<std::string>{"VAT 15% on 80.00 = 15.00 | NHIL 2.5% on 80.00 = 2.50 | "
                                        "Levy on 80.00 = 2.50"}));
    // Column 3 is taxableSales, which must agree with the base named in the detailed text.
    EXPECT_EQ(column(SalesReportService::buildTaxBreakdownCsv(insideReport), 3),
              (std::vector<std::string>{"80.00", "80.00", "80.00"}));
}

// The detailed report and the receipts history write a receipt's tax in one text: counted lines only, over the
// receipt's taxable base, rates as the rate column rounds them.
TEST(SalesReportCsv, TaxBreakdownTextNamesTheCountedTaxLines) {
    struct Case {
        const char* name;
        std::vector<SaleTaxLine> lines;
        double tax;
        const char* text;
    };
    // Tax without tax lines is written under the plain name Tax. An amount of 0.004 would print as
    // 0.00 and is dropped, whether it is the whole tax of the receipt or one line among others.
    const std::vector<Case> cases = {
        {"no tax", {}, 0, ""},
        {"tax without lines", {}, 1.5, "Tax on 10.00 = 1.50"},
        {"dust of tax without lines", {}, 0.004, ""},
        {"a line under a pesewa is left out",
         {{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 1.5},
          {.code = "DUST", .label = "Dust", .ratePercent = 0.04, .amount = 0.004}},
         1.5, "VAT 15% on 10.00 = 1.50"},
        {"a rate just under a whole number", {{.code = "L", .label = "Levy", .ratePercent = 2.9999, .amount = 0.3}},
         0.3, "Levy 3% on 10.00 = 0.30"},
    };
    for (const Case& c : cases) {
        Sale sale = receiptWithLines("s1", {{"p1", 1, 10}});
        sale.taxLines = c.lines;
        sale.taxAmount = c.tax;
        // The total grows with the tax, so the base comes back to 10 in each case.
        sale.totalAmount = 10 + c.tax;
        EXPECT_EQ(SalesReportService::taxBreakdownText(sale), c.text) << c.name;
    }
}

// The tail is four characters, in upper case, cut from the left when longer and filled with zeros
// when shorter: 1234567 gives 4567 and 42 gives 0042. Where the id has digits the letters are left
// out, so x7 gives 0007; AB has none and gives 00AB. An id with neither still gets 0000.
TEST(SalesReportCsv, ShiftLabelsUseTheOpeningDayAndTheIdsTail) {
    struct Case {
        const char* id;
        DateTime openedAt;
        const char* label;
    };
    // Half an hour before midnight UTC, so that the local copy in the last case falls on 2 March
    // wherever local time is at least thirty minutes ahead. The label must still say 1 March. An
    // opening time at or before the epoch counts as no date and gives LOCAL.
    const DateTime day = DateTime::utc(2024, 3, 1, 23, 30);
    for (const Case& c : {Case{"shift_0042", day, "SHIFT-20240301-0042"}, Case{"shift-42", day, "SHIFT-20240301-0042"},
                          Case{"shift-1234567", day, "SHIFT-20240301-4567"}, Case{"AB", day, "SHIFT-20240301-00AB"},
                          Case{"ab-cdef", day, "SHIFT-20240301-CDEF"}, Case{"--", day, "SHIFT-20240301-0000"},
                          Case{"x7", DateTime::fromMicros(0), "SHIFT-LOCAL-0007"},
                          Case{"x7", DateTime::utc(1969, 12, 31), "SHIFT-LOCAL-0007"},
                          Case{"x7", DateTime::utc(2024, 3, 1, 23, 30).toLocal(), "SHIFT-20240301-0007"}}) {
        EXPECT_EQ(SalesReportService::shiftLabel({.sessionId = c.id, .openedAt = c.openedAt}), c.label) << c.id;
    }
}

TEST(SalesReportCsv, OpenAndClosedShiftRows) {
    SalesReportSummary report = reportOf({});
    // The totals are set by hand, so this tests the writing of the rows and not the sums behind
    // them. The five microseconds in the first opening time make it print six decimals, where
    // times of whole milliseconds print three.
    report.shiftTotals = {ShiftReportTotal{.sessionId = "local-shift-9",
                                           .operatorId = "op-1",
                                           .openedAt = DateTime::utc(2024, 3, 2, 8, 0, 0, 0, 5),
                                           .openingCash = 50,
                                           .cashSales = 20,
                                           .onAccountSales = 80,
                                           .expectedCash = 70,
                                           .salesDuringShift = 100},
                          ShiftReportTotal{.sessionId = "shift-1",
                                           .operatorId = "op-2",
                                           .openedAt = DateTime::utc(2024, 3, 1, 8),
                                           .closedAt = DateTime::utc(2024, 3, 1, 18),
                                           .refunds = 12.5,
                                           .expectedCash = 10,
                                           .countedCash = 9.5,
                                           .difference = -0.5,
                                           .cashMovements = -3}};
    const Rows rows = rowsOf(SalesReportService::buildShiftReportCsv(report));
    ASSERT_EQ(rows.size(), 3u);
    // An open shift has empty cells for closedAt, countedCash and difference. A 0.00 there would
    // read as a drawer that was counted and found empty, or that balanced.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"SHIFT-20240302-0009", "local-shift-9", "op-1",
                                                 "2024-03-02T08:00:00.000005Z", "", "open", "50.00", "20.00", "0.00",
                                                 "0.00", "0.00", "0.00", "0.00", "70.00", "", "", "100.00", "80.00"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"SHIFT-20240301-0001", "shift-1", "op-2", "2024-03-01T08:00:00.000Z",
                                                 "2024-03-01T18:00:00.000Z", "closed", "0.00", "0.00", "0.00", "0.00",
                                                 "0.00", "12.50", "-3.00", "10.00", "9.50", "-0.50", "0.00", "0.00"}));
}

TEST(SalesReportCsv, PaymentAndProductDocuments) {
    Sale sale = receiptWithLines("s1", {{"p1", 2, 10}, {"p2", 1, 3}});
    sale.lines[1].productName = "+Extra";
    // The methods are added out of order and with equal amounts, so the amounts cannot settle the
    // order of the rows, which must come out by method name. Five payments of 4.60 make the 23.00
    // of the lines.
    for (PaymentMethod method : {PaymentMethod::other, PaymentMethod::mobileMoney, PaymentMethod::cash,
                                 PaymentMethod::card, PaymentMethod::bankTransfer}) {
        sale = withPayment(sale, method, 4.6);
    }
    SalesReportSummary report = reportOf({sale});
    EXPECT_EQ(rowsOf(SalesReportService::buildPaymentBreakdownCsv(report)),
              (Rows{{"method", "label", "amount", "transactionCount"},
                    {"bankTransfer", "Bank transfer", "4.60", "1"},
                    {"card", "Card/POS", "4.60", "1"},
                    {"cash", "Cash", "4.60", "1"},
                    {"mobileMoney", "Mobile money", "4.60", "1"},
                    {"other", "Other/custom", "4.60", "1"}}));

    // The cost is changed after the report was built, so the 7.50 expected below can only come
    // from subtracting 12.50 from 20.00 while the document is written.
    report.productPerformance[0].cost = 12.5;
    EXPECT_EQ(SalesReportService::buildProductPerformanceCsv(report),
              "\"productId\",\"sku\",\"productName\",\"quantity\",\"revenue\",\"cost\",\"profit\"\n"
              "\"p1\",\"\",\"Product p1\",\"2\",\"20.00\",\"12.50\",\"7.50\"\n"
              "\"p2\",\"\",\"'+Extra\",\"1\",\"3.00\",\"0.00\",\"3.00\"");
}

// Receipts are listed newest first, so the refund made a minute later is row 1. The number in a
// receipt label is the tail of the sale id filled to six digits: refund_7 gives 000007.
TEST(SalesReportCsv, DetailedRowsDescribeEachReceipt) {
    const DateTime at = DateTime::utc(2024, 3, 1, 10, 15);
    Sale sale = receiptWithLines("sale_000123", {{"p1", 2, 10}, {"p2", 3, 0.5}}, at);
    // The reference holds the cash received and the change in hundredths: 2000 - 800 = 1200, which
    // matches the payment of 12.00, so both are printed. The next reference is trimmed and its |
    // turned into /, because | separates the payments within the cell.
    sale = withPayment(sale, PaymentMethod::cash, 12, "nelbar-cash-v1:2000:800");
    sale = withPayment(sale, PaymentMethod::mobileMoney, 25, " 0551|7788 ");
    sale = withPayment(sale, PaymentMethod::cash, 12);
    sale.discountAmount = 1;
    sale.totalAmount = 20.5;
    sale.customerName = "Ama";
    Sale refund = withPayment(receiptWithLines("refund_7", {{"p1", -1, 10}}, at.addSeconds(60)), PaymentMethod::card,
                              -10, "TRACE-1");
    refund.status = SaleStatus::refunded;
    refund.originalSaleId = "sale_000123";
    const Rows rows = rowsOf(SalesReportService::buildDetailedSalesCsv(reportOf({sale, refund})));

    ASSERT_EQ(rows.size(), 3u);
    // The refund counts its returned unit as 1, not -1; the sign shows in the amounts alone.
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"RCP-20240301-000007", "refund_7", "2024-03-01T10:16:00.000Z", "", "",
                                        "shift-1", "refunded", "refund_receipt", "sale_000123", "card",
                                        "card:-10.00 ref TRACE-1", "1", "-10.00", "0.00", "0.00", "", "-10.00"}));
    // The item count is 2 + 3 = 5 units and the subtotal 20.00 + 1.50 = 21.50, less 1.00 of
    // discount. The two cash payments stay separate entries in both payment columns. Payments are
    // written as recorded: here they add up to 49.00 against a total of 20.50.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"RCP-20240301-000123", "sale_000123", "2024-03-01T10:15:00.000Z", "",
                                                 "Ama", "shift-1", "completed", "sale", "", "cash|mobileMoney|cash",
                                                 "cash:12.00 received 20.00 change 8.00 | "
                                                 "mobileMoney:25.00 ref 0551/7788 | cash:12.00",
                                                 "5", "21.50", "1.00", "0.00", "", "20.50"}));
}

TEST(SalesReportCsv, RecordTypes) {
    struct Case {
        const char* name;
        SaleStatus status;
        double total;
        std::optional<std::string> originalSaleId;
        const char* type;
    };
    // A negative total or a link to an original sale makes a refund receipt, whatever the status.
    // The link is needed for a return worth nothing, which has no sign to go by. A link of blanks
    // counts as none, so with a positive total the refunded status decides.
    const std::vector<Case> cases{
        {"sale", SaleStatus::completed, 10, std::nullopt, "sale"},
        {"refunded sale", SaleStatus::refunded, 10, std::nullopt, "refunded_sale"},
        {"refund receipt", SaleStatus::refunded, -10, "s0", "refund_receipt"},
        {"negative without original", SaleStatus::completed, -10, std::nullopt, "refund_receipt"},
        {"zero-value return", SaleStatus::refunded, 0, " s0 ", "refund_receipt"},
        {"blank original", SaleStatus::refunded, 10, "  ", "refunded_sale"},
    };
    for (const Case& c : cases) {
        Sale sale = receiptWithLines("s", {{"p1", 1, 10}});
        sale.status = c.status;
        sale.totalAmount = c.total;
        sale.originalSaleId = c.originalSaleId;
        EXPECT_EQ(column(SalesReportService::buildDetailedSalesCsv(reportOf({sale})), 7),
                  std::vector<std::string>{c.type})
            << c.name;
    }
}

// A tender reference that does not fit its payment (a damaged or edited record) must not block the whole file.
TEST(SalesReportCsv, ACashReferenceThatDoesNotFitItsPaymentLeavesOutReceivedAndChange) {
    struct Case {
        const char* reference;
        const char* label;
    };
    // Received less change must equal the payment, and 2000 - 900 = 1100 does not equal 1200.
    // 1200:0 does fit, but with no change given there is nothing to add. The long number is beyond
    // 64 bits, and 0800 has a leading zero. These tagged references are left out entirely, while
    // till 3, which lacks the tag, is printed as an ordinary reference.
    for (const Case& c : {Case{"nelbar-cash-v1:2000:900", "cash:12.00"}, Case{"nelbar-cash-v1:1200:0", "cash:12.00"},
                          Case{"nelbar-cash-v1:99999999999999999999:1", "cash:12.00"},
                          Case{"nelbar-cash-v1:2000:0800", "cash:12.00"}, Case{"till 3", "cash:12.00 ref till 3"}}) {
        const Sale sale = withPayment(receiptWithLines("s", {{"p1", 1, 12}}), PaymentMethod::cash, 12, c.reference);
        EXPECT_EQ(column(SalesReportService::buildDetailedSalesCsv(reportOf({sale})), 10),
                  std::vector<std::string>{c.label})
            << c.reference;
    }
}

}  // namespace
}  // namespace pos
