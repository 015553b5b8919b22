/*
 * Checks the finished report files: the XLSX workbook and the stock watch CSV. Workbook tests
 * build an input from sample records, pass the bytes through readBack, which has a Python script
 * dump the sheets as text, and then search that text for typed rows. They therefore need
 * /usr/bin/python3 with openpyxl installed. The CSV test compares the whole text exactly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "reports/documents/report_workbook.h"
#include "reports/sales_report_service.h"
#include "reports/stock_risk_csv.h"
#include "test_support/ledger_records.h"
#include "test_support/report_documents.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

Product stocked(const std::string& id, std::int64_t stock, std::int64_t reorder) {
    Product product = test::shopProduct(id, stock);
    product.reorderLevel = reorder;
    product.sku = "SKU-" + id;
    return product;
}

// Reads the workbook back with a real XLSX reader; one line per sheet: name, then each row's cells as
// "type:value" joined by "|". A workbook keeps every number as a number, whole or not.
std::string readBack(const std::string& bytes) {
    test::TempDir dir;
    const auto book = dir / "report.xlsx";
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before the script opens it.
    std::ofstream(book, std::ios::binary) << bytes;
    const auto script = dir / "read.py";
    // The script tests bool before int because Python counts bool as a kind of int. Empty cells
    // become empty strings, so a blank row of two cells reads as a single |.
    std::ofstream(script) << R"(import sys, openpyxl, datetime
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print('#' + ws.title)
    for row in ws.iter_rows(values_only=True):
        cells = []
        for v in row:
            if v is None: cells.append('')
            elif isinstance(v, bool): cells.append('b:' + str(v))
            elif isinstance(v, (int, float)): cells.append('n:' + ('%g' % v))
            elif isinstance(v, datetime.datetime): cells.append('d:' + v.strftime('%Y-%m-%d %H:%M'))
            else: cells.append('s:' + str(v))
        print('|'.join(cells))
)";
    // Standard error joins the output, so a Python failure shows up in the text that the
    // assertions print.
    const std::string command = "/usr/bin/python3 " + script.string() + " " + book.string() + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The sale brings 2 x 5.00 and the refund takes back one unit: gross 10, refunds 5, net 5. Items
// come to 2 - 1 = 1 and the average to 5 / 2 = 2.5.
TEST(ReportWorkbook, SheetsInOrderWithTypedCells) {
    Sale sale = test::cashSale("r1", {{"p1", 2, 5.0}}, DateTime::utc(2024, 3, 1, 10, 15));
    // Without a customer name both receipts are expected as Walk-in.
    sale.customerName = std::nullopt;
    Sale refund = test::refundReceipt(sale, "r1-back", {{"p1", 1}}, false, DateTime::utc(2024, 3, 1, 11));
    ReportDocumentInput input = test::reportDocumentInput({sale, refund}, {stocked("p1", 0, 3)});
    input.staffNames = {{"op-1", "Esi Mensah"}};
    const auto text = readBack(buildReportWorkbook(input));

    EXPECT_NE(text.find("#Summary\ns:Nelbar POS report|s:Adom Mart\ns:Branch|s:Main branch\ns:Period|s:Today\n"
                        "s:Filters|s:All sales\ns:Generated|s:2024-03-01 12:30\n|\ns:Metric|s:Value\n"
                        "s:Net sales|n:5\ns:Gross sales|n:10\ns:Refunds|n:5\n"),
              std::string::npos)
        << text;
    // A refund receipt is a transaction of its own, as on the screen and in the CSV: net 5.00 over two receipts.
    EXPECT_NE(text.find("s:Transactions|n:2\ns:Items sold|n:1\ns:Average sale|n:2.5\n#Sales\n"), std::string::npos)
        << text;
    const auto sheets = {"#Summary", "#Sales", "#Payments", "#Items", "#Customers", "#Shifts", "#Stock"};
    std::size_t at = 0;
    // Each search starts where the last one matched, so a sheet that is present but out of order
    // fails too.
    for (const auto* sheet : sheets) {
        const auto found = text.find(sheet, at);
        ASSERT_NE(found, std::string::npos) << sheet << "\n" << text;
        at = found;
    }
    EXPECT_NE(text.find("s:Refunded|n:1|n:-5"), std::string::npos) << text;
    // Receipts by their number and staff by name, as every other screen and file shows them.
    EXPECT_NE(text.find("|s:RCP-20240301-000001|s:Esi Mensah|s:Walk-in|s:Completed|n:2|n:10"), std::string::npos)
        << text;
    EXPECT_NE(text.find("|s:RCP-20240301-R1BACK|s:Esi Mensah|s:Walk-in|s:Refunded|n:1|n:-5"), std::string::npos)
        << "returned items count as a positive number\n" << text;
    EXPECT_NE(text.find("d:2024-03-01 "), std::string::npos) << "times are date cells\n" << text;
    EXPECT_NE(text.find("s:SKU-p1|s:Product p1|n:0|n:3|n:"), std::string::npos) << text;
    EXPECT_NE(text.find("|s:Out of stock"), std::string::npos) << text;
    // An open shift: no closing time, counted cash or difference.
    EXPECT_NE(text.find("s:shift-1|s:Esi Mensah|d:2024-03-01 10:15||n:5|n:5||\n"), std::string::npos) << text;
}

// Each tender by the label the receipt and the CSV give it, not by its stored key.
TEST(ReportWorkbook, PaymentsNameEachTenderAsTheReceiptDoes) {
    // Five units at 2.00 make 10.00, shared out at 2.00 per method, so each row must show one
    // transaction and 2.
    const Sale sale = test::withEveryPaymentMethod(test::receiptWithLines("r1", {{"p1", 5, 2.0}}), 2.0);
    const auto text = readBack(buildReportWorkbook(test::reportDocumentInput({sale}, {})));
    for (PaymentMethod method : kAllPaymentMethods) {
        // The line feeds on both sides make the text match a complete row.
        EXPECT_NE(text.find("\ns:" + std::string(label(method)) + "|n:1|n:2\n"), std::string::npos)
            << label(method) << "\n"
            << text;
    }
}

// With no receipts the average must be 0 rather than the result of dividing by zero. Matching
// sheet name and header as one string shows that the header is the first row.
TEST(ReportWorkbook, EmptyReportKeepsEverySheetAndItsHeader) {
    const auto text = readBack(buildReportWorkbook(test::reportDocumentInput({}, {})));
    for (const auto* header :
         {"#Sales\ns:Date|s:Receipt|s:Operator|s:Customer|s:Status|s:Items|s:Total\n",
          "#Payments\ns:Method|s:Transactions|s:Amount\n",
          "#Items\ns:Item|s:SKU|s:Quantity|s:Revenue|s:Cost|s:Profit\n",
          "#Customers\ns:Customer|s:Transactions|s:Net sales\n",
          "#Shifts\ns:Shift|s:Operator|s:Opened|s:Closed|s:Net sales|s:Expected cash|s:Counted cash|s:Difference\n",
          "#Stock\ns:SKU|s:Item|s:On hand|s:Reorder level|s:Unit price|s:Cost price|s:Status\n"}) {
        EXPECT_NE(text.find(header), std::string::npos) << header << "\n" << text;
    }
    EXPECT_NE(text.find("s:Transactions|n:0\ns:Items sold|n:0\ns:Average sale|n:0\n"), std::string::npos) << text;
}

TEST(StockRiskCsv, HeaderStatusesOrderAndGuards) {
    // The service and the untracked item have stock 0 and would show as out_of_stock if they were
    // not filtered out.
    Product service = stocked("svc", 0, 0);
    service.unitType = ProductUnitType::service;
    Product untracked = stocked("loose", 0, 0);
    untracked.isStockTracked = false;
    Product formula = stocked("f", 5, 5);
    // Lower case a against upper case B: a plain byte comparison would put B-2 first, so this pair
    // shows that case is folded.
    formula.sku = "a-1";
    formula.name = "=SUM(A1) \"big\"";
    formula.costPrice = 2;
    formula.unitPrice = 3.5;
    formula.imageUrl = " photo.png ";
    Product negative = stocked("n", -2, 0);
    negative.sku = "B-2";
    negative.costPrice = 1.25;
    negative.unitPrice = 4;
    negative.isAvailable = false;
    negative.expiryDate = DateTime::utc(2024, 5, 1);
    const std::vector<Product> products{negative, service, formula, untracked};

    // Values are stock times price: 5 x 2 = 10.00 and 5 x 3.5 = 17.50, and below zero -2 x 1.25 =
    // -2.50. Stock equal to the reorder level still counts as low. The formula guard puts an
    // apostrophe before the name's equals sign but leaves negative numbers as they are.
    EXPECT_EQ(buildStockRiskCsv(products),
              "sku,name,stockOnHand,reorderLevel,status,costValue,sellingValue,expiryDate,imageState,availability\n"
              "\"a-1\",\"'=SUM(A1) \"\"big\"\"\",\"5\",\"5\",\"low_stock\",\"10.00\",\"17.50\",\"\",\"ready\","
              "\"available\"\n"
              "\"B-2\",\"Product n\",\"-2\",\"0\",\"out_of_stock\",\"-2.50\",\"-8.00\","
              "\"2024-05-01T00:00:00.000Z\",\"missing\",\"unavailable\"\n");
    EXPECT_EQ(buildStockRiskCsv({}),
              "sku,name,stockOnHand,reorderLevel,status,costValue,sellingValue,expiryDate,imageState,availability\n");
}

}  // namespace
}  // namespace pos
