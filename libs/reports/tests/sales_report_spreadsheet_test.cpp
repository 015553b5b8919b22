/*
 * Has a real spreadsheet program open the report documents and checks that it reads each cell as
 * it was written. awkwardReport builds one summary full of troublesome values, the test writes the
 * seven documents from it, and the test support returns the cells the program saw for comparison.
 * The test is skipped where LibreOffice is not found.
 */
#include <gtest/gtest.h>

#include "reports/sales_report_service.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_builders.h"
#include "test_support/spreadsheet_round_trip.h"

namespace pos {
namespace {

using test::receiptWithLines;
using test::withPayment;

// Receipts whose names, references and amounts are the cells spreadsheets misread: formulas, negative amounts,
// quotes, commas, leading blanks.
SalesReportSummary awkwardReport() {
    // The figures agree with each other: lines of 100 + 17.50 = 117.50, of which 15% is 17.63 and
    // 2.5% is 2.94, give a total of 138.07. The second line has no product id.
    Sale sale = receiptWithLines("sale_0042", {{"p1", 2, 50}, {"", 1, 17.5}}, DateTime::utc(2024, 3, 1, 9, 30));
    sale.lines[1].productName = "-5% promo, \"loose\"";
    sale.taxLines = {{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 17.63},
                     {.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 2.94}};
    sale.taxAmount = 20.57;
    sale.discountAmount = 0;
    sale.totalAmount = 138.07;
    sale.customerId = "=cust";
    sale.customerName = "=SUM(A1)";
    // 12000 less 1993 is 10007, the payment of 100.07 in hundredths, so the detailed document
    // prints received and change. With the 38 below, the total is covered.
    sale = withPayment(sale, PaymentMethod::cash, 100.07, "nelbar-cash-v1:12000:1993");
    sale = withPayment(sale, PaymentMethod::mobileMoney, 38, "  @0551|7788");

    // Made from the finished sale, after its payments were added. It brings negative amounts into
    // the documents.
    Sale refund = test::refundReceipt(sale, "refund_7", {{"p1", 1, 0}}, false, DateTime::utc(2024, 3, 2, 11));
    refund.customerName = "Mensah, Ama";

    Sale credit = test::creditSale("credit-1", {{"p2", 3, 4.5}}, 13.5, "+233", 30, DateTime::utc(2024, 3, 3, 12));
    credit.customerName = "  +233 24 000 0000";

    std::vector<Product> products{test::shopProduct("p1"), test::shopProduct("p2")};
    products[0].costPrice = 31.25;
    products[1].sku = "@SKU";
    // The id is the shift the built receipts belong to, and the opening hours cover the times of
    // the three receipts and of the expense below.
    const std::vector<SessionRecord> sessions{SessionRecord{.id = "shift-1",
                                                            .operatorId = "op-1",
                                                            .openedAt = DateTime::utc(2024, 3, 1, 8),
                                                            .closedAt = DateTime::utc(2024, 3, 3, 18),
                                                            .openingFloat = 50,
                                                            .closingCash = 98.5,
                                                            .expectedCash = 100.07}};
    const std::vector<CashMovement> movements{
        test::drawerMovement("m1", CashMovementType::expense, 12.5, DateTime::utc(2024, 3, 2, 9))};
    return SalesReportService::buildSalesReport(
        {.sales = {sale, refund, credit}, .products = products, .sessions = sessions, .cashMovements = movements},
        {.start = DateTime::utc(2024, 2, 28), .end = DateTime::utc(2024, 3, 31)});
}

TEST(SalesReportInASpreadsheet, EveryDocumentReadsAsWritten) {
    if (test::libreOfficeProgram().empty()) {
        GTEST_SKIP() << "LibreOffice is not installed (soffice not on PATH); tools/packages.txt lists it";
    }
    const SalesReportSummary report = awkwardReport();
    const std::vector<std::pair<const char*, std::string>> documents{
        {"summary", SalesReportService::buildSummaryCsv(report)},
        {"shifts", SalesReportService::buildShiftReportCsv(report)},
        {"customers", SalesReportService::buildCustomerReportCsv(report)},
        {"tax", SalesReportService::buildTaxBreakdownCsv(report)},
        {"payments", SalesReportService::buildPaymentBreakdownCsv(report)},
        {"products", SalesReportService::buildProductPerformanceCsv(report)},
        {"detailed", SalesReportService::buildDetailedSalesCsv(report)}};
    std::vector<std::string> texts;
    // Gathered in the order of documents, so that result i can be matched to document i.
    for (const auto& [name, text] : documents) texts.push_back(text);

    const std::vector<test::SheetCells> read = test::cellsAsSpreadsheetReadsThem(texts);

    // Must hold before the loop, which reads both lists with one index.
    ASSERT_EQ(read.size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        // Comparing with an empty list, and not just asking whether there are differences, makes a
        // failure print the cells that differ.
        EXPECT_EQ(test::cellDifferences(documents[i].second, read[i]), std::vector<std::string>{})
            << documents[i].first;
    }
}

}  // namespace
}  // namespace pos
