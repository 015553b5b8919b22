// Saving a customer through the controller: the field and credit rules, who may change credit authority, and
// what a save writes (the record, its sync task, its audit event).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::SellFixture;

// Limits that a simple sign check handles badly: a comparison such as limit <= 0 is false for NaN,
// and infinity is greater than zero, so both need a test for a finite number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Leaves the credit fields at their defaults. Aimed at an existing credit customer, such a draft
// is therefore a request to switch credit off, not a plain contact edit.
CustomerDraft contactDraft(const std::string& name) { return {.name = name}; }

// Terms may be left out: for a new customer that is refused, while for a stored credit customer it
// keeps the terms already there.
CustomerDraft creditDraft(double limit, std::optional<int> terms, const std::string& name = "Credit Buyer") {
    return {.name = name, .creditEnabled = true, .creditLimitAmount = limit, .creditTermsDays = terms};
}

// A save takes a draft and an edit target. An empty target creates; an id with the version last
// seen updates. The result comes back as a CustomerSaveOutcome holding either the customer or the
// failure text, and the tests compare it with the store, the sync tasks and the audits.
class CustomerSave : public ::testing::Test {
protected:
    // Two stored customers, one without credit and one with a limit of 500 and 30 days. Moving the
    // clock on gives later saves a time different from that of these records.
    void SetUp() override {
        f.signInAs(UserRole::manager);
        f.addCustomer("plain", [](Customer& c) { c.name = "Plain Buyer"; });
        f.addCustomer("credit", [](Customer& c) {
            c.name = "Credit Buyer";
            c.creditEnabled = true;
            c.creditLimitAmount = 500;
            c.creditTermsDays = 30;
        });
        f.clock().advanceSeconds(300);
    }
    CustomerBook& book() { return f.controller().customerBook(); }
    // The stored record's version, as an editor that opened it would hand it back.
    CustomerEditTarget editing(const std::string& id) {
        // The id must exist, since the lookup is dereferenced unchecked. Call it right before the
        // save it is meant for: after another save of the same customer the version it returned is
        // out of date.
        return {.id = id, .expectedUpdatedAt = book().customerById(id)->updatedAt};
    }
    std::vector<SyncTask> customerTasks() {
        // Reads the tasks without a filter and drops those of other entities, so a sale or product
        // made by a test does not disturb the counts.
        auto tasks = f.internals().repository->listSyncTasks(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        std::erase_if(tasks, [](const SyncTask& task) { return task.entityType != "customer"; });
        return tasks;
    }
    SellFixture f;
};

TEST_F(CustomerSave, RefusalsNameTheirRuleAndWriteNothing) {
    // Kept so that one case can offer a version exactly one microsecond newer, which must be
    // refused as well: versions are compared for equality, not for age.
    const DateTime opened = book().customerById("plain")->updatedAt;
    // The edit targets are read while the table is built and stay valid through the loop only
    // because no case writes to the customers.
    struct Case {
        std::string label;
        UserRole role;
        CustomerDraft draft;
        CustomerEditTarget target;
        std::string message;
    } cases[] = {
        {"blank name", UserRole::manager, contactDraft("   "), {}, "Customer name is required."},
        {"e-mail with a blank",
         UserRole::manager,
         {.name = "Ama", .email = "ama @example.com"},
         {},
         "Email must contain @ and no spaces."},
        {"unknown id",
         UserRole::manager,
         contactDraft("Ama"),
         {.id = "missing"},
         "Customer no longer exists. Refresh Customers before saving."},
        {"no version",
         UserRole::manager,
         contactDraft("Ama"),
         {.id = " plain "},
         "Customer edit requires the current record version. Refresh Customers before saving."},
        {"other version",
         UserRole::manager,
         contactDraft("Ama"),
         {.id = "plain", .expectedUpdatedAt = DateTime::fromMicros(opened.microsecondsSinceEpoch() + 1)},
         "Customer changed while the editor was open. Refresh Customers before saving."},
        {"cashier, new credit customer",
         UserRole::cashier,
         creditDraft(100, 30),
         {},
         "Only a manager, admin, or owner may change customer credit authority."},
        {"cashier, invalid terms on a credit customer", UserRole::cashier, creditDraft(500, 3651), editing("credit"),
         "Only a manager, admin, or owner may change customer credit authority."},
        {"cashier, other limit", UserRole::cashier, creditDraft(500.01, 30), editing("credit"),
         "Only a manager, admin, or owner may change customer credit authority."},
        {"cashier, credit off", UserRole::cashier, contactDraft("Credit Buyer"), editing("credit"),
         "Only a manager, admin, or owner may change customer credit authority."},
        {"new credit customer without terms",
         UserRole::manager,
         creditDraft(100, std::nullopt),
         {},
         "Enabled customer credit requires a positive limit and terms from 0 to 3650 days."},
        {"terms 3651",
         UserRole::manager,
         creditDraft(100, 3651),
         {},
         "Enabled customer credit requires a positive limit and terms from 0 to 3650 days."},
        {"terms -1",
         UserRole::manager,
         creditDraft(100, -1),
         {},
         "Enabled customer credit requires a positive limit and terms from 0 to 3650 days."},
        {"limit 0",
         UserRole::manager,
         creditDraft(0, 30),
         {},
         "Enabled customer credit requires a positive limit and terms from 0 to 3650 days."},
        {"limit not a number",
         UserRole::manager,
         creditDraft(kNaN, 30),
         {},
         "Enabled customer credit requires a positive limit and terms from 0 to 3650 days."},
        {"limit infinite",
         UserRole::manager,
         creditDraft(kInfinity, 30),
         {},
         "Enabled customer credit requires a positive limit and terms from 0 to 3650 days."},
        {"credit off with a limit",
         UserRole::manager,
         {.name = "Ama", .creditLimitAmount = 5},
         {},
         "Disabled customer credit must not retain a limit or payment terms."},
        {"three decimals (the store refuses)",
         UserRole::manager,
         creditDraft(10.005, 30),
         {},
         "Customer credit limit must use supported two-decimal currency"},
        {"below a pesewa (the store refuses)",
         UserRole::manager,
         creditDraft(0.004, 30),
         {},
         "Customer credit limit must use supported two-decimal currency"},
    };
    // Taken before the loop, since the fixture has already stored customers and the list is not
    // empty.
    const std::size_t before = book().customers().size();
    for (const Case& c : cases) {
        // The role changes from case to case. A cashier sending 3651 days gets the authority
        // message and not the one about terms, so the right to change credit is checked before the
        // values.
        f.signInAs(c.role);
        // The status is set to a known text, because an ordinary refusal is returned in the
        // outcome and must leave the status line alone.
        f.internals().setStatus("Ready");
        const CustomerSaveOutcome outcome = book().upsertCustomer(c.draft, c.target);
        EXPECT_FALSE(outcome.customer) << c.label;
        // The id " plain " is trimmed and found, so its failure is the missing version, not an
        // unknown customer. A limit of 0.004 is positive and passes the first credit rule; the
        // store then refuses it for its decimals.
        EXPECT_EQ(outcome.failure, "Bad state: " + c.message) << c.label;
        EXPECT_EQ(f.controller().statusMessage(), "Ready") << c.label;
    }
    EXPECT_EQ(book().customers().size(), before);
    // The stored limit is still 500 although several cases tried to change it.
    EXPECT_EQ(book().customerById("credit")->creditLimitAmount, 500);
    EXPECT_TRUE(customerTasks().empty());
    EXPECT_TRUE(f.auditEventsOf("customer.created").empty());
}

TEST_F(CustomerSave, ABusyRegisterRefusesAndSaysSo) {
    f.internals().setBusy(true);
    // Unlike the refusals in the table, a busy register is reported in both places: in the
    // outcome, and as the status message without the prefix.
    const CustomerSaveOutcome outcome = book().upsertCustomer(contactDraft("Ama"));
    EXPECT_EQ(outcome.failure, "Bad state: Customer save paused while another action finishes.");
    EXPECT_EQ(f.controller().statusMessage(), "Customer save paused while another action finishes.");
    EXPECT_TRUE(book().findCustomers("ama").empty());
}

TEST_F(CustomerSave, ACashierCreatesAContactThatIsStoredQueuedAndAudited) {
    f.signInAs(UserRole::cashier);
    // An id of blanks counts as no id, so this creates. Name and phone are trimmed, and the line
    // break in the notes is accepted here.
    const CustomerSaveOutcome outcome = book().upsertCustomer(
        {.name = "  Ama Owusu ", .phone = " 024 111 ", .email = "  ", .notes = "Line one\nline two"}, {.id = "   "});
    ASSERT_TRUE(outcome.customer) << outcome.failure;
    const Customer& ama = *outcome.customer;
    EXPECT_TRUE(text::startsWith(ama.id, "cust_")) << ama.id;
    EXPECT_EQ(ama.name, "Ama Owusu");
    EXPECT_EQ(ama.phone, "024 111");
    EXPECT_FALSE(ama.email) << "a blank e-mail is stored as none";
    EXPECT_EQ(ama.notes, "Line one\nline two");
    EXPECT_FALSE(ama.creditEnabled);
    EXPECT_EQ(ama.createdAt, f.clock().nowUtc());
    // The record handed back equals the stored one in full, so a caller can go on with it without
    // reading again.
    EXPECT_EQ(book().customerById(ama.id), ama);
    EXPECT_EQ(f.controller().statusMessage(), "Customer created: Ama Owusu");

    const auto tasks = customerTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].entityId, ama.id);
    EXPECT_EQ(tasks[0].operation, SyncOperation::create);
    const auto payload = nlohmann::json::parse(tasks[0].payloadJson);
    EXPECT_EQ(payload["name"], "Ama Owusu");
    // The payload gives the limit in minor units and includes it even for a contact without
    // credit.
    EXPECT_EQ(payload["creditLimitMinor"], 0);

    const auto audits = f.auditEventsOf("customer.created");
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].entityId, ama.id);
    EXPECT_EQ(audits[0].entityType, "customer");
}

TEST_F(CustomerSave, ACashierKeepsContactDetailsOfACreditCustomerWithoutTouchingCredit) {
    f.signInAs(UserRole::cashier);
    // The draft repeats the stored limit and terms, so credit does not change and a cashier may
    // save the new name and phone. The credit fields have to be sent: leaving them out would mean
    // switching credit off.
    CustomerDraft same = creditDraft(500.00, 30, "Credit Buyer Jnr");
    same.phone = "020 555";
    const CustomerSaveOutcome edited = book().upsertCustomer(same, editing("credit"));
    ASSERT_TRUE(edited.customer) << edited.failure;
    EXPECT_EQ(edited.customer->phone, "020 555");
    EXPECT_EQ(f.controller().statusMessage(), "Customer updated: Credit Buyer Jnr");

    // Puts the second edit at a later moment than the first, so the two versions of the record
    // differ.
    f.clock().advanceSeconds(1);
    // The target is read again because the first save changed the version. Leaving the terms out
    // is not a credit change either, which is why the cashier is not refused.
    const CustomerSaveOutcome keptTerms = book().upsertCustomer(creditDraft(500, std::nullopt), editing("credit"));
    ASSERT_TRUE(keptTerms.customer) << keptTerms.failure;
    EXPECT_EQ(keptTerms.customer->creditTermsDays, 30) << "no terms given keeps the stored ones";
    EXPECT_EQ(keptTerms.customer->createdAt, book().customerById("credit")->createdAt);
}

TEST_F(CustomerSave, AManagerSetsTermsAtTheirBoundsAndSwitchesCreditOff) {
    // Both ends of the permitted range are valid themselves; the refusal table covers -1 and 3651,
    // just outside.
    for (const int terms : {0, 3650}) {
        const auto outcome = book().upsertCustomer(creditDraft(250.5, terms, "Edge " + std::to_string(terms)));
        ASSERT_TRUE(outcome.customer) << terms << ": " << outcome.failure;
        EXPECT_EQ(outcome.customer->creditTermsDays, terms);
        EXPECT_EQ(outcome.customer->creditLimitAmount, 250.5);
    }
    // The draft still carries the old 30 days, as an editor might send them, but no limit. The
    // save goes through and drops the terms, whereas a remaining limit is refused in the table
    // above.
    const CustomerSaveOutcome off =
        book().upsertCustomer({.name = "Credit Buyer", .creditTermsDays = 30}, editing("credit"));
    ASSERT_TRUE(off.customer) << off.failure;
    EXPECT_FALSE(off.customer->creditEnabled);
    EXPECT_EQ(off.customer->creditLimitAmount, 0);
    EXPECT_FALSE(off.customer->creditTermsDays) << "terms are dropped with credit off";

    const auto audits = f.auditEventsOf("customer.updated");
    // The two customers created in the loop are audited as creations, so this edit is the only
    // update.
    ASSERT_EQ(audits.size(), 1u);
    // Absent details become an empty object, so the comparison below fails with a readable
    // difference instead of reading an empty optional.
    const auto details = nlohmann::json::parse(audits[0].detailJson.value_or("{}"));
    const nlohmann::json expected{
        {"name", "Credit Buyer"}, {"creditEnabled", false}, {"creditLimitMinor", 0}, {"creditTermsDays", nullptr}};
    // Compares the whole object, so a field added to the audit has to be added here too. Dropped
    // terms appear as null.
    EXPECT_EQ(details, expected);
    const auto tasks = customerTasks();
    EXPECT_EQ(std::count_if(tasks.begin(), tasks.end(),
                            [](const SyncTask& t) { return t.operation == SyncOperation::update; }),
              1);
}

TEST_F(CustomerSave, TheLimitCannotDropBelowWhatTheCustomerOwes) {
    // Without tax and default discount the sale comes to exactly the product's price, which the
    // limits below depend on.
    f.changeSettings([](SystemSettings& s) {
        s.taxMode = TaxMode::off;
        s.defaultDiscountRate = 0;
    });
    f.addProduct("rice", 50.0, 10, "100");
    f.sell().handleBarcode("100");
    f.sell().selectCustomer(book().customerById("credit"));
    f.sell().selectSaleDiscount("none");
    ASSERT_TRUE(SellFixture::settle(f.sell().completeCreditSale())) << f.controller().statusMessage();
    // Makes sure the debt is really 5000 before the limit is tried against it; otherwise the
    // refusal below could have another cause.
    ASSERT_EQ(book().customerOutstandingMinor(*book().customerById("credit")), 5000);

    // 49.99 is 4999 minor units, one less than the debt of 5000. A limit of 50 equals the debt and
    // is accepted below.
    const auto below = book().upsertCustomer(creditDraft(49.99, 30), editing("credit"));
    EXPECT_EQ(below.failure,
              "Bad state: Customer credit limit cannot be reduced below the current outstanding balance.");
    const auto equal = book().upsertCustomer(creditDraft(50, 30), editing("credit"));
    ASSERT_TRUE(equal.customer) << equal.failure;
    f.clock().advanceSeconds(1);
    // Switching off sets the limit to 0, which is also below the debt, yet the rule does not apply
    // here: new credit ends while the old debt stays open.
    const auto off = book().upsertCustomer(contactDraft("Credit Buyer"), editing("credit"));
    EXPECT_TRUE(off.customer) << "credit may be switched off while a debt is open: " << off.failure;
}

}  // namespace
}  // namespace pos
