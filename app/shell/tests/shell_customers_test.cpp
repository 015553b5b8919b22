// The shell's Customers page and its use-for-sale action: the customer goes into the basket and the cashier to Sell,
// unless selling is blocked now.
#include <gtest/gtest.h>

#include <QTest>

#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/snack_bar.h"
#include "features/customers/customers_page.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/sell/sell_flow.h"
#include "shell/shell_navigation.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Signs in a manager, stores one customer and opens the Customers page, so each test starts with
// somebody to attach.
class ShellCustomersTest : public ::testing::Test {
protected:
    ShellCustomersTest() {
        harness.show({1366, 768});
        harness.signIn(UserRole::manager);
        const SyncContext& scope = harness.controller().syncContext();
        // Uses the controller's own tenant, store and branch so that the customer belongs to the
        // register's scope. The customer is stored before the page is opened.
        harness.internals().store->upsertCustomer(Customer{.id = "cust-efua",
                                                           .tenantId = scope.tenantId,
                                                           .storeId = scope.storeId,
                                                           .branchId = scope.branchId,
                                                           .name = "Efua Sarpong"});
        workspace().selectShellDestination(destination::customers);
        test::settleEvents();
    }
    ShellWorkspace& workspace() { return *harness.shell().workspace(); }
    // Gives null when the current page is not the customers page, so the tests assert it before
    // use. It is looked up each time because attaching a customer can change the page.
    CustomersPage* page() { return qobject_cast<CustomersPage*>(workspace().page()); }

    test::ShellHarness harness;
};

TEST_F(ShellCustomersTest, UseForSaleAttachesTheCustomerAndGoesToSell) {
    ASSERT_TRUE(page()) << "the Customers destination shows the customers page";
    // Copied out of the book, so the value stays usable after the page changes. The dereference
    // relies on the customer stored by the fixture.
    const Customer efua = *harness.controller().customerBook().customerById("cust-efua");
    // Calls the page's action directly, then checks its three effects: the basket's customer, the
    // selected destination and the message.
    page()->attachCustomerToSale(efua);
    test::settleEvents();
    EXPECT_EQ(harness.controller().sellFlow().selectedCustomerId(), "cust-efua");
    EXPECT_EQ(workspace().visibleSelectedIndex(), destination::sell);
    EXPECT_EQ(test::visibleSnack(&harness.shell()), "Efua Sarpong added to the current sale.");
}

TEST_F(ShellCustomersTest, WhileACommandRunsTheCustomerStaysOutOfTheSale) {
    ASSERT_TRUE(page());
    const Customer efua = *harness.controller().customerBook().customerById("cust-efua");
    // Busy is set after the page is open and the customer is read, so the attach action is the one
    // step that meets it.
    harness.internals().setBusy(true);
    page()->attachCustomerToSale(efua);
    test::settleEvents();
    // Busy ends before the checks, which shows that the refused customer is not attached
    // afterwards.
    harness.internals().setBusy(false);
    EXPECT_FALSE(harness.controller().sellFlow().selectedCustomerId());
    EXPECT_EQ(workspace().visibleSelectedIndex(), destination::customers);
    // The cashier must be told something; the wording is left open here.
    EXPECT_FALSE(test::visibleSnack(&harness.shell()).isEmpty());
}

}  // namespace
}  // namespace pos
