// Receivable statements through the controller: the text line by line, the due labels of a credit sale, printing
// to a network printer with its audit trail, and the audit of a CSV export.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/customers/tests/credit_shop.h"
#include "providers/receipts/receipt_printing.h"
#include "test_support/fake_esc_pos_printer.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

// Splits at each newline and keeps empty lines, since the tests address lines by position.
// Whatever follows the last newline is added as well, so "a\n\nb" gives "a", "" and "b", a text
// ending in a newline gives an empty last line, and an empty text gives one empty line.
std::vector<std::string> statementLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The condition assigns end before it is read, and the step moves start past the newline just
    // found.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

// A std::string and not a string_view, because it stands in braced lists of std::string, where a
// view would not convert by itself.
const std::string kClosing = "This statement is derived from immutable credit-sale, return and settlement evidence.";

// The tests take a statement from the book, or fill one in by hand, and compare its text. For
// printing they run the controller's task against a fake network printer and read the status, the
// received jobs and the audits. The clock moves only when a test moves it, so a statement made
// twice in a row carries the same time.
class ReceivableStatements : public ::testing::Test {
protected:
    void SetUp() override {
        // Set in mixed case, because the statement prints the shop's name in capitals.
        f.internals().storeProfile.name = "Adom Provisions";
        ama = f.creditCustomer("ama", "Ama Owusu");
    }
    const std::string& status() { return f.controller().statusMessage(); }
    std::string render(const CustomerReceivableStatement& statement) {
        return f.book().renderCustomerReceivableStatementText(statement);
    }
    // Needs a printer that already exists, since host and port are taken from it. A failed ASSERT
    // leaves only this helper; the calling test is marked as failed but runs on.
    void usePrinter(const test::FakeEscPosPrinter& printer) {
        ASSERT_TRUE(f.controller().receiptPrinting().updateReceiptPrinterSettings({.archiveFallback = false,
                                                                                   .connectionType = "ethernet",
                                                                                   .host = printer.host(),
                                                                                   .mode = "escpos_network",
                                                                                   .port = printer.port()}))
            << status();
    }
    // Runs the print task to its end. It gives nothing back to the test, so success or refusal is
    // read from the status and the audits.
    void print(const Customer& customer) { test::runTask(f.book().printCustomerReceivableStatement(customer)); }

    test::CreditShop f;
    Customer ama;
};

TEST_F(ReceivableStatements, ACustomerWithoutCreditActivityPrintsTheBareStatement) {
    const CustomerReceivableStatement statement = f.book().customerReceivableStatement(ama);
    const std::vector<std::string> expected{
        "ADOM PROVISIONS",
        "CUSTOMER RECEIVABLE STATEMENT",
        "Customer: Ama Owusu",
        "Generated: " + f.clock().nowUtc().toIso8601(),
        "Outstanding: GHS 0.00",
        "Overdue: GHS 0.00",
        "Oldest overdue: None",
        "",
        "AGING",
        "Current       GHS 0.00",
        "1-30 overdue  GHS 0.00",
        "31-60 overdue GHS 0.00",
        "61-90 overdue GHS 0.00",
        "90+ overdue   GHS 0.00",
        "",
        "LEDGER",
        "No receivable activity recorded.",
        "",
        kClosing,
    };
    // Compares the complete text, so the order and the blank lines count too. The aging list has
    // no line for debt without terms when there is none.
    EXPECT_EQ(statementLines(render(statement)), expected);
}

TEST_F(ReceivableStatements, TheLedgerShowsSalesReturnsAndPaymentsWithTheirRunningBalance) {
    // Five units for 50.00 with 30 days from 2024-03-01 fall due on 2024-03-31. Returning one unit
    // credits 10.00 and the payment 20.00, so the balance runs 50, 40, 20.
    const Sale sale = f.creditSale("credit-1", ama, 5, 50, 30);
    f.refund("refund-1", sale, 1);
    ASSERT_TRUE(f.pay("credit-1", 20, CustomerPaymentMethod::mobileMoney, "MM-1")) << status();
    const CustomerReceivableStatement statement = f.book().customerReceivableStatement(ama);
    const std::vector<std::string> lines = statementLines(render(statement));
    const auto ledger = std::find(lines.begin(), lines.end(), "LEDGER");
    ASSERT_NE(ledger, lines.end());
    // Stops the test before the entries are indexed below, where a shorter list would be read past
    // its end.
    ASSERT_EQ(statement.entries.size(), 3u);
    const std::vector<std::string> expected{
        "2024-03-01 " + statement.entries[0].description,
        "  Debit  GHS 50.00  Balance GHS 50.00",
        "  Due 2024-03-31",
        "2024-03-01 " + statement.entries[1].description,
        "  Credit GHS 10.00  Balance GHS 40.00",
        "2024-03-01 Payment \u00b7 Mobile money",
        "  Credit GHS 20.00  Balance GHS 20.00",
        "  Reference MM-1",
        "",
        kClosing,
    };
    EXPECT_EQ(std::vector<std::string>(ledger + 1, lines.end()), expected);
    // Positions 4 and 9 are fixed, because the lines above the ledger do not depend on the number
    // of entries.
    EXPECT_EQ(lines[4], "Outstanding: GHS 20.00");
    EXPECT_EQ(lines[9], "Current       GHS 20.00");
}

// A receivable without terms (an older record) and overdue debt, rendered from a statement as the service gives it.
TEST_F(ReceivableStatements, NoTermsDebtHasItsOwnLineAndNoDueLine) {
    // Filled in by hand, so only the rendering is tested: the balances and aging figures have to
    // agree here because nothing computes them.
    CustomerReceivableStatement statement{.customer = ama, .generatedAt = DateTime::utc(2024, 5, 1, 8)};
    statement.entries = {
        {.saleId = "s1",
         .occurredAt = DateTime::utc(2024, 1, 5, 10),
         .description = "Credit sale RCP-1",
         .debitMinor = 1500,
         .balanceMinor = 1500},
        {.saleId = "s2",
         .occurredAt = DateTime::utc(2024, 2, 1, 10),
         .description = "Credit sale RCP-2",
         .debitMinor = 2500,
         .balanceMinor = 4000,
         .dueDate = DateTime::utc(2024, 3, 2)},
        {.saleId = "s2",
         .occurredAt = DateTime::utc(2024, 2, 2, 10),
         .type = CustomerStatementEntryType::payment,
         .description = "Payment \u00b7 Cash",
         .creditMinor = 500,
         .balanceMinor = 3500,
         .reference = "   "},
    };
    // The second sale was due on 2024-03-02, which is 60 days before the statement, the last day
    // of the 31-60 group. Its 2500 less the payment of 500 leaves 2000. Together with 1500 without
    // terms this makes the 3500 outstanding, while the overdue total counts only the 2000.
    statement.aging = {.overdue31To60Minor = 2000, .noTermsMinor = 1500, .oldestOverdueDays = 60};
    const std::vector<std::string> lines = statementLines(render(statement));
    // Twelve lines from the outstanding total to the blank line before the ledger. The extra line
    // for debt without terms moves the ledger heading to position 16.
    const std::vector<std::string> head(lines.begin() + 4, lines.begin() + 16);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Outstanding: GHS 35.00", "Overdue: GHS 20.00", "Oldest overdue: 60 day(s)", "", "AGING",
                        "Current       GHS 0.00", "1-30 overdue  GHS 0.00", "31-60 overdue GHS 20.00",
                        "61-90 overdue GHS 0.00", "90+ overdue   GHS 0.00", "No terms      GHS 15.00", ""}));
    // Starts after the heading. The first sale has no due line, and the payment's reference of
    // blanks prints no reference line.
    const std::vector<std::string> ledger(lines.begin() + 17, lines.end());
    EXPECT_EQ(ledger, (std::vector<std::string>{"2024-01-05 Credit sale RCP-1", "  Debit  GHS 15.00  Balance GHS 15.00",
                                                "2024-02-01 Credit sale RCP-2", "  Debit  GHS 25.00  Balance GHS 40.00",
                                                "  Due 2024-03-02", "2024-02-02 Payment \u00b7 Cash",
                                                "  Credit GHS 5.00  Balance GHS 35.00", "", kClosing}));
}

TEST_F(ReceivableStatements, DueLabelsCountWholeDaysFromToday) {
    // Midnight at the start of the day the fixture's clock shows, so the offsets below can be read
    // as hours and days from today.
    const DateTime today = DateTime::utc(2024, 3, 1);
    // Builds a sale that exists only in memory, with just the fields the label needs, so each case
    // can choose its debt and due date freely.
    const auto labelFor = [&](double receivable, std::optional<DateTime> due) {
        return f.book().customerReceivableAgingLabel(Sale{.id = "sale-label",
                                                          .storeId = f.internals().syncContext.storeId,
                                                          .receivableAmount = receivable,
                                                          .dueDate = due});
    };
    struct Case {
        double receivable;
        std::optional<DateTime> due;
        std::string label;
    } cases[] = {
        {50, today.addSeconds(23 * 3600), "Due today"},
        {50, today.addSeconds(-1), "Overdue 1 day"},
        {50, today.addSeconds(-40 * 86400), "Overdue 40 days"},
        {50, today.addSeconds(86400), "Due tomorrow"},
        {50, today.addSeconds(2 * 86400), "Due in 2 days"},
        {50, std::nullopt, "Terms not set"},
        {0, today.addSeconds(-40 * 86400), "Paid"},
    };
    // Calendar days count, not spans of 24 hours: 23 hours after midnight is still today, while
    // one second before it is yesterday and already one day overdue. No debt beats the date, so
    // the last case is paid although its date is 40 days back.
    for (const Case& c : cases) EXPECT_EQ(labelFor(c.receivable, c.due), c.label);

    const Sale sale = f.creditSale("credit-paid", ama, 1, 10);
    ASSERT_TRUE(f.pay("credit-paid", 10, CustomerPaymentMethod::card, "C-1"));
    f.clock().advanceSeconds(40 * 86400);
    // The Sale object dates from before the payment and still shows its debt, so the label has to
    // take recorded payments into account.
    EXPECT_EQ(f.book().customerReceivableAgingLabel(sale), "Paid");
}

TEST_F(ReceivableStatements, PrintingSendsTheTextAndAuditsItsDigestBeforeAndAfter) {
    test::FakeEscPosPrinter printer;
    usePrinter(printer);
    // Rendered before printing. It matches the printed text only because the clock stands still
    // between the two and both carry the same time.
    const std::string text = render(f.book().customerReceivableStatement(ama));
    print(ama);
    EXPECT_EQ(status(), "Customer receivable statement sent to the receipt printer.");
    EXPECT_FALSE(f.internals().isBusy());
    // Waits for the job to arrive, so that reading the first job below is valid.
    ASSERT_TRUE(printer.waitForJobs(1));
    // Searches inside the job, since printer commands may surround the text.
    EXPECT_NE(printer.jobs()[0].find(text), std::string::npos);

    const auto requested = f.audits("customer.receivable_statement_print_requested");
    const auto printed = f.audits("customer.receivable_statement_printed");
    ASSERT_EQ(requested.size(), 1u);
    ASSERT_EQ(printed.size(), 1u);
    const JsonMap before = test::CreditShop::details(requested[0]);
    const JsonMap after = test::CreditShop::details(printed[0]);
    // Both audits carry the digest of the exact text and the same statement id, so a request can
    // be matched with its completion.
    EXPECT_EQ(before["artifactSha256"], crypto::sha256Hex(text));
    EXPECT_EQ(after["artifactSha256"], crypto::sha256Hex(text));
    EXPECT_EQ(before["statementId"], after["statementId"]);
    EXPECT_EQ(after["entryCount"], 0);
    // A statement without entries has no latest evidence to name, so the field is null.
    EXPECT_TRUE(after["evidenceCutoffAt"].is_null());
    EXPECT_EQ(printed[0].entityId, "ama");

    // A second print is a statement of its own: its id, and through its time, its digest.
    f.clock().advanceSeconds(60);
    print(ama);
    ASSERT_TRUE(printer.waitForJobs(2));
    const auto reprinted = f.audits("customer.receivable_statement_printed");
    // Audits add up over the test, so the second print brings the count to two.
    ASSERT_EQ(reprinted.size(), 2u);
    const JsonMap a = test::CreditShop::details(reprinted[0]);
    const JsonMap b = test::CreditShop::details(reprinted[1]);
    EXPECT_NE(a["statementId"], b["statementId"]);
    EXPECT_NE(a["artifactSha256"], b["artifactSha256"]);
}

TEST_F(ReceivableStatements, APrinterThatRefusesLeavesTheRequestAndNoPrintedRecord) {
    test::FakeEscPosPrinter printer;
    printer.refuse();
    usePrinter(printer);
    print(ama);
    EXPECT_EQ(status().rfind("Customer statement failed: ", 0), 0u) << status();
    // The request is written before anything is sent and survives the failure. A request without a
    // printed record therefore marks an attempt that did not finish.
    EXPECT_EQ(f.audits("customer.receivable_statement_print_requested").size(), 1u);
    EXPECT_TRUE(f.audits("customer.receivable_statement_printed").empty());
    // The failed print must release the controller too, or later commands would be turned away as
    // busy.
    EXPECT_FALSE(f.internals().isBusy());
}

TEST_F(ReceivableStatements, PrintRefusalsWriteNoStatementAudit) {
    test::FakeEscPosPrinter printer;
    usePrinter(printer);
    // Removes the row behind the controller's back while the fixture keeps its copy, so the print
    // has to look the customer up again to notice.
    SQLite::Statement remove(f.internals().store->connection(), "DELETE FROM customers WHERE id = 'ama'");
    remove.exec();
    print(ama);
    EXPECT_EQ(status().rfind("Customer statement failed: ", 0), 0u) << status();
    EXPECT_NE(status().find("Customer no longer exists."), std::string::npos) << status();

    f.signInAs(UserRole::cashier);
    // A newly stored customer, so a missing record cannot be the reason and the refusal comes from
    // the permission.
    print(f.creditCustomer("kojo", "Kojo Asante"));
    EXPECT_NE(status().find("Customer receivable statement requires Reports permission"), std::string::npos)
        << status();
    EXPECT_TRUE(f.audits("customer.receivable_statement_print_requested").empty());
    EXPECT_EQ(f.audits("access.denied").size(), 1u);

    f.internals().setBusy(true);
    // The operator is still the cashier and the customer is still deleted, yet the busy message
    // appears, so that check comes first.
    print(ama);
    EXPECT_EQ(status(), "Customer statement paused while another action finishes.");
    f.internals().setBusy(false);
    EXPECT_TRUE(printer.jobs().empty());
}

TEST_F(ReceivableStatements, AnExportIsCheckedBeforeTheFileAndAuditedWithTheDigestOfItsText) {
    const CustomerReceivableStatement statement = f.book().customerReceivableStatement(ama);
    const std::string csv = "customer,Ama Owusu\n";
    // Asked before a file is written, so an operator without the permission is stopped before
    // anything is saved.
    EXPECT_TRUE(f.book().beginCustomerReceivableStatementExport());
    // The text is passed in as it was exported, and the digest is taken from it and not from a new
    // rendering. The short sample shows this, as it is no real statement.
    f.book().recordCustomerReceivableStatementExport(ama, statement, csv);
    const auto exported = f.audits("customer.receivable_statement_exported");
    ASSERT_EQ(exported.size(), 1u);
    const JsonMap details = test::CreditShop::details(exported[0]);
    EXPECT_EQ(details["format"], "csv");
    EXPECT_EQ(details["artifactSha256"], crypto::sha256Hex(csv));
    // The time comes from the statement handed over, which ties the audit to the exported figures.
    EXPECT_EQ(details["generatedAt"], statement.generatedAt.toIso8601());

    f.signInAs(UserRole::cashier);
    EXPECT_FALSE(f.book().beginCustomerReceivableStatementExport());
    EXPECT_EQ(status(),
              "Customer receivable statement export failed: Bad state: Customer receivable statement export "
              "requires Reports permission");
    // Recording checks the permission again and throws instead of setting the status, so it cannot
    // be used to get round the first step. Each of the two refusals leaves its own denied entry.
    EXPECT_THROW(f.book().recordCustomerReceivableStatementExport(ama, statement, csv), StateError);
    EXPECT_EQ(f.audits("access.denied").size(), 2u);
    EXPECT_EQ(f.audits("customer.receivable_statement_exported").size(), 1u);
}

}  // namespace
}  // namespace pos
