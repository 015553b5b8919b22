#include <gtest/gtest.h>

#include "inventory/customer_csv_service.h"
#include "inventory/purchase_csv_service.h"
#include "inventory/stock_csv_service.h"
#include "test_support/spreadsheet_round_trip.h"

namespace pos {
namespace {

// Every file these services write, opened in a real spreadsheet program: each cell must come back as written
// (numbers by value), so quoting holds and no guarded cell is run as a formula.
TEST(CsvFilesInASpreadsheet, EveryCellReadsAsWritten) {
    if (test::libreOfficeProgram().empty()) {
        GTEST_SKIP() << "LibreOffice is not installed (soffice not on PATH); tools/packages.txt lists it";
    }
    Product tricky{
        .sku = "=1+1", .name = "Rice, \"Jasmine\"\n5kg", .categoryId = "general", .unitPrice = 12.5, .costPrice = 15};
    tricky.barcode = "+233123";
    Product plain{.sku = "SKU-2", .name = "@mention", .categoryId = "drinks", .unitPrice = 3, .stockOnHand = 8};
    plain.expiryDate = DateTime::local(2026, 12, 31);
    const std::vector<std::string> files = {
        StockCsvService::templateCsv(),
        StockCsvService::exportProducts({tricky, plain}),
        PurchaseCsvService::templateCsv(),
        CustomerCsvService::exportCustomers({Customer{.id = "c1",
                                                      .name = "-Ama",
                                                      .phone = "+233201234567",
                                                      .email = "ama@example.com",
                                                      .notes = "=HYPERLINK(\"x\")"},
                                             Customer{.id = "c2", .name = "Kofi, Jr.", .address = "Osu\nAccra"}}),
    };
    const std::vector<test::SheetCells> sheets = test::cellsAsSpreadsheetReadsThem(files);
    ASSERT_EQ(sheets.size(), files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        EXPECT_EQ(test::cellDifferences(files[f], sheets[f]), std::vector<std::string>{}) << files[f];
    }
}

}  // namespace
}  // namespace pos
