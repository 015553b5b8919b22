/*
 * Tests how the customer book lists, finds and searches customers, and how the sell flow relies on
 * it for the attached customer. Each test starts with a fresh fixture, adds customers that differ
 * in name, device or branch, and compares the ids that come back. Lookups by id are held to the
 * same visibility as the list.
 */
#include "providers/customers/customer_book.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::SellFixture;

// Keeps the order, so one comparison checks both who is listed and in what sequence.
std::vector<std::string> customerIdsOf(const std::vector<Customer>& customers) {
    std::vector<std::string> ids;
    for (const Customer& customer : customers) ids.push_back(customer.id);
    return ids;
}

class CustomerBookTest : public ::testing::Test {
protected:
    CustomerBook& book() { return f.controller().customerBook(); }
    SellFixture f;
};

// "Apple" and "apple" are equal once lower-cased, so the id decides: c1 before c2, although c2 was
// added first.
TEST_F(CustomerBookTest, ListsThisRegistersCustomersByLowerCasedNameThenId) {
    f.addCustomer("c3", [](Customer& c) { c.name = "banana"; });
    f.addCustomer("c2", [](Customer& c) { c.name = "Apple"; });
    f.addCustomer("c1", [](Customer& c) { c.name = "apple"; });
    f.addCustomer("shared", [](Customer& c) {
        c.name = "Ama";
        // A customer with no device id is listed here, unlike one that names another till.
        c.deviceId.reset();
    });
    f.addCustomer("other-device", [](Customer& c) { c.deviceId = "another-till"; });
    f.addCustomer("other-branch", [](Customer& c) { c.branchId = "another-branch"; });

    EXPECT_EQ(customerIdsOf(book().customers()), (std::vector<std::string>{"shared", "c1", "c2", "c3"}));
    EXPECT_EQ(book().customerById("shared")->name, "Ama");
    EXPECT_FALSE(book().customerById("other-device"));
    EXPECT_FALSE(book().customerById("other-branch"));
    EXPECT_FALSE(book().customerById("missing"));
}

TEST_F(CustomerBookTest, SearchMatchesNamePhoneOrEmailAndStopsAtTwenty) {
    f.addCustomer("kofi", [](Customer& c) {
        c.name = "Kofi Mensah";
        c.phone = "0244 123 456";
    });
    f.addCustomer("efua", [](Customer& c) {
        c.name = "Efua";
        c.email = "Efua.Owusu@Example.com";
    });
    // The cases cover surrounding blanks, letter case, a match inside a phone number or an email,
    // no match, and a blank query, which returns everyone in list order.
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    } cases[] = {
        {"  MENSAH ", {"kofi"}}, {"123 4", {"kofi"}},     {"owusu@example", {"efua"}},
        {"nobody", {}},          {" ", {"efua", "kofi"}},
    };
    for (const Case& c : cases) EXPECT_EQ(customerIdsOf(book().findCustomers(c.query)), c.ids) << "'" << c.query << "'";

    // Ids run from bulk-100 to bulk-124. Starting at 100 keeps them all three digits long, so text
    // order equals number order and the first twenty end at bulk-119.
    for (int i = 0; i < 25; ++i) f.addCustomer("bulk-" + std::to_string(100 + i));
    const auto found = book().findCustomers("customer bulk");
    ASSERT_EQ(found.size(), CustomerBook::kSearchLimit);
    EXPECT_EQ(found.front().id, "bulk-100");
    EXPECT_EQ(found.back().id, "bulk-119");
}

TEST_F(CustomerBookTest, TheSellFlowReadsTheAttachedCustomerThroughTheBook) {
    f.signInAs(UserRole::cashier);
    const Customer kept = f.addCustomer("kept");
    f.addCustomer("elsewhere", [](Customer& c) { c.deviceId = "another-till"; });
    f.sell().selectCustomer(kept);
    EXPECT_EQ(f.sell().selectedCustomer()->id, "kept");

    // Only the id is filled in, so the refusal has to come from looking the customer up. The
    // earlier selection must survive it.
    Customer other;
    other.id = "elsewhere";
    f.sell().selectCustomer(other);
    EXPECT_EQ(f.controller().statusMessage(), "Customer selection failed: customer no longer exists.");
    EXPECT_EQ(f.sell().selectedCustomerId(), "kept");

    // Deletes the row directly in the store, behind the controller's back, so the sell flow passes
    // only if it reads the customer again and does not serve a kept copy.
    SQLite::Statement remove(f.internals().store->connection(), "DELETE FROM customers WHERE id = ?");
    remove.bind(1, "kept");
    remove.exec();
    EXPECT_FALSE(f.sell().selectedCustomer()) << "a customer deleted elsewhere reads as none";
}

}  // namespace
}  // namespace pos
