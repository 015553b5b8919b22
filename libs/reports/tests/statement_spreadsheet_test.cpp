/*
 * Builds a customer's receivable statement, writes it as CSV, lets LibreOffice open the file and
 * compares the cells it reads with the file's own text. A fixed clock keeps the statement
 * independent of the day of the run, and the test is skipped where LibreOffice is not found.
 */
#include <gtest/gtest.h>

#include "reports/customer_receivable_statement_service.h"
#include "test_support/fixed_clock.h"
#include "test_support/spreadsheet_round_trip.h"

namespace pos {
namespace {

// The statement is handed to customers: opened in a spreadsheet, every cell must read as written and a
// reference or name that looks like a formula must stay text.
TEST(StatementInASpreadsheet, EveryCellReadsAsWritten) {
    if (test::libreOfficeProgram().empty()) {
        GTEST_SKIP() << "LibreOffice is not installed (soffice not on PATH); tools/packages.txt lists it";
    }
    const test::FixedClock clock(DateTime::utc(2026, 6, 15, 10));
    // The comma and the quotes in the name need CSV quoting, and an id that starts with an equals
    // sign would be read as a formula if written bare.
    const Customer customer{.id = "=c1", .storeId = "s1", .name = "Mensah, \"Ama\""};
    const Sale sale{.id = "sale-7",
                    .storeId = "s1",
                    .totalAmount = 120.5,
                    .receivableAmount = 120.5,
                    .dueDate = DateTime::utc(2026, 5, 1),
                    .createdAt = DateTime::utc(2026, 4, 1, 9, 30),
                    .customerId = "=c1"};
    const CustomerPayment payment{.id = "p1",
                                  .saleId = "sale-7",
                                  .customerId = "=c1",
                                  .method = CustomerPaymentMethod::card,
                                  .amount = 20.25,
                                  .occurredAt = DateTime::utc(2026, 6, 1, 8, 0, 0, 0, 5),
                                  .externalReference = "@SUM(1+1)"};
    const auto statement = CustomerReceivableStatementService(clock).build(customer, {payment}, {sale});
    const std::string file = CustomerReceivableStatementService::toCsv(statement);

    // An empty list means no cell differs; on failure the differing cells are printed.
    EXPECT_EQ(test::cellDifferences(file, test::cellsAsSpreadsheetReadsThem({file}).at(0)), std::vector<std::string>{});
}

}  // namespace
}  // namespace pos
