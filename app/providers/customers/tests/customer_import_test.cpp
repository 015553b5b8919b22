// Importing a parsed customer list through the controller: the whole file or nothing, new customers without
// credit, their tasks and audits in row order.
#include <gtest/gtest.h>

#include "inventory/customer_csv_service.h"
#include "providers/controller_context.h"
#include "providers/customers/tests/credit_shop.h"
#include "tests/controller_internals.h"

namespace pos {
namespace {

// Opens the status text of the import refusals in this file, apart from the one for a busy
// controller, which is a sentence of its own without this prefix.
constexpr std::string_view kImportFailed = "Customer import failed: Bad state: ";

// Runs an import the way the app does: the parser turns text into drafts and errors, the customer
// book decides on the whole result, and the outcome shows in the optional summary, the status
// message and the stored tasks and audits. Tests that need a result the parser would not give
// build it by hand and skip import().
class CustomerImport : public ::testing::Test {
protected:
    std::optional<CustomerCsvImportSummary> import(const std::string& csv) {
        return f.book().importCustomersFromCsv(CustomerCsvService::parseCustomers(csv));
    }
    const std::string& status() { return f.controller().statusMessage(); }
    // Cuts the template after its first newline, so the rows appended by a test start on a line of
    // their own and the column order follows the service's own template.
    std::string header() {
        return CustomerCsvService::templateCsv().substr(0, CustomerCsvService::templateCsv().find('\n') + 1);
    }

    test::CreditShop f;
};

TEST_F(CustomerImport, EveryRowBecomesANewCustomerWithoutCreditInRowOrder) {
    // Both rows share name and phone on purpose: the import does not match rows against each
    // other, so two customers result.
    const auto summary = import(header() +
                                "\"Ama Owusu\",\"0244 000 111\",\"\",\"Kejetia\",\"\"\n"
                                "\"Ama Owusu\",\"0244 000 111\",\"ama@example.com\",\"\",\"second shop\"\n");
    ASSERT_TRUE(summary) << status();
    EXPECT_EQ(status(), "Imported 2 customer(s).");
    EXPECT_FALSE(f.internals().isBusy());

    const auto tasks = f.tasksOf("customer");
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(summary->firstCustomerId, tasks[0].entityId);
    EXPECT_NE(tasks[0].entityId, tasks[1].entityId);
    // The sync tasks take neighbouring sequence numbers, which keeps the file's order when they
    // are read back by number.
    EXPECT_EQ(*tasks[1].sequenceNumber, *tasks[0].sequenceNumber + 1);
    const auto first = f.book().customerById(tasks[0].entityId);
    const auto second = f.book().customerById(tasks[1].entityId);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->phone, "0244 000 111");
    EXPECT_FALSE(first->email) << "a blank e-mail is none";
    EXPECT_EQ(second->email, "ama@example.com");
    // Rows of one import are stamped one microsecond apart, so sorting by creation time still
    // gives the order of the file.
    EXPECT_EQ(second->createdAt.microsecondsSinceEpoch(), first->createdAt.microsecondsSinceEpoch() + 1);
    for (const auto& customer : {*first, *second}) {
        EXPECT_FALSE(customer.creditEnabled);
        EXPECT_EQ(customer.creditLimitAmount, 0);
        EXPECT_FALSE(customer.creditTermsDays);
    }

    auto audits = f.audits("customer.imported");
    ASSERT_EQ(audits.size(), 2u);
    // Sorting by time makes the check independent of the order in which the audits are listed; it
    // works because the events do not share a timestamp.
    std::sort(audits.begin(), audits.end(),
              [](const AuditEvent& a, const AuditEvent& b) { return a.occurredAt < b.occurredAt; });
    EXPECT_EQ(audits[0].entityId, tasks[0].entityId);
    EXPECT_EQ(audits[1].entityId, tasks[1].entityId);
    EXPECT_EQ(test::CreditShop::details(audits[0])["name"], "Ama Owusu");
    EXPECT_EQ(audits[0].actorUserId, f.internals().currentOperator()->id);

    // A later import into the filled store succeeds, and its message counts its own single row,
    // not the three customers now stored.
    ASSERT_TRUE(import(header() + "\"Kojo Asante\",\"\",\"\",\"\",\"\"\n"));
    EXPECT_EQ(status(), "Imported 1 customer(s).");
}

TEST_F(CustomerImport, AnyRefusedRowImportsNothing) {
    struct Case {
        CustomerCsvImportResult result;
        std::string reason;
    } cases[] = {
        {{.drafts = {{.name = "Ama"}}, .errors = {"Row 3: Email must contain @ and no spaces."}},
         "Customer import contains invalid rows."},
        {{}, "Customer import contains no customer rows."},
        {{.drafts = {{.name = "Ama"}, {.name = "   "}}}, "Customer row 3: Customer name is required."},
        {{.drafts = {{.name = "Ama", .email = "ama.example.com"}}},
         "Customer row 2: Email must contain @ and no spaces."},
    };
    // These results reach the book without the parser, so its own checks answer. A single error
    // rejects the good draft beside it. Row numbers count the header as row 1, so the draft at
    // index 1 is reported as row 3.
    for (const Case& c : cases) {
        EXPECT_FALSE(f.book().importCustomersFromCsv(c.result)) << c.reason;
        EXPECT_EQ(status(), std::string(kImportFailed) + c.reason);
    }
    // The same rule with parsed text: the valid first row is not kept when the second has a bad
    // e-mail.
    EXPECT_FALSE(import(header() + "\"Ama\",\"\",\"\",\"\",\"\"\n\"Kojo\",\"\",\"not-an-email\",\"\",\"\"\n"));
    EXPECT_EQ(status(), std::string(kImportFailed) + "Customer import contains invalid rows.");
    // Checked once after all five refusals, so a row written by one of them before it failed would
    // show here.
    EXPECT_TRUE(f.book().customers().empty());
    EXPECT_TRUE(f.tasksOf("customer").empty());
    EXPECT_TRUE(f.audits("customer.imported").empty());
}

TEST_F(CustomerImport, TheImportNeedsASignedInOperatorAndAFreeController) {
    const CustomerCsvImportResult rows{.drafts = {{.name = "Ama"}}};
    ControllerInternals::seatOperator(f.internals(), std::nullopt);
    EXPECT_FALSE(f.book().importCustomersFromCsv(rows));
    EXPECT_EQ(status(), std::string(kImportFailed) + "Sign in before importing customers.");

    f.signInAs(UserRole::cashier);
    f.internals().setBusy(true);
    EXPECT_FALSE(f.book().importCustomersFromCsv(rows));
    EXPECT_EQ(status(), "Customer import paused while another action finishes.");
    f.internals().setBusy(false);
    EXPECT_TRUE(f.book().customers().empty());

    // No staff permission is needed: a cashier may bring in a contact list.
    EXPECT_TRUE(f.book().importCustomersFromCsv(rows));
    // Exactly one customer shows that the two refused attempts with the same rows left nothing
    // behind.
    EXPECT_EQ(f.book().customers().size(), 1u);
}

}  // namespace
}  // namespace pos
