/*
 * Checks that the repository hands its positional arguments on in the right places. The first two
 * tests write shifts, categories, purchases, payments and customers through it and read them back,
 * some with the scope parts in order and some with two swapped, so a mix-up shows as a missing or
 * an unexpected row. The last test checks that a refusal reaches the caller with its message
 * intact.
 */
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// The facade takes scope ids positionally in its own order; each scope part differs so a swap shows.
class LedgerRepository : public ::testing::Test {
protected:
    test::TempStore fixture;
    // Refers into fixture, so it must stay declared after it: members are initialised in the order
    // they are declared.
    PosRepository& repository = fixture.repository();
};

TEST_F(LedgerRepository, ShiftForwardsKeepEachScopePartInItsPlace) {
    const SessionRecord opened = repository.getOrCreateOpenSession("b1", "d1", "op-1", "s1", "t1");
    EXPECT_EQ(opened.branchId, "b1");
    EXPECT_EQ(opened.deviceId, "d1");
    EXPECT_EQ(opened.operatorId, "op-1");
    EXPECT_EQ(opened.storeId, "s1");
    EXPECT_EQ(opened.tenantId, "t1");
    EXPECT_EQ(repository.getCurrentSession("d1", std::string("op-1"), "s1", "t1", std::string("b1")), opened);
    // Store and device change places here and the optional branch is left out, so the shift just
    // opened must not be found.
    EXPECT_FALSE(repository.getCurrentSession("s1", std::string("op-1"), "d1", "t1"));
    EXPECT_EQ(repository.listSessions("d1", "s1", "t1", std::string("b1")).size(), 1u);
    EXPECT_EQ(repository.getSessionById(" " + opened.id), opened);
}

TEST_F(LedgerRepository, ListForwardsKeepEachScopePartInItsPlace) {
    repository.saveCategory({.id = "drinks", .name = "Drinks", .tenantId = "t1", .storeId = "s1", .deviceId = "d1"});
    EXPECT_EQ(repository.listCategories("s1", "t1", std::string("b1"), std::string("d1")).size(), 1u);
    EXPECT_TRUE(repository.listCategories("t1", "s1").empty());

    Purchase order = test::receivedPurchase("po1", "PO-1", {test::purchaseLine("l1", "p1", 2, 10)});
    repository.upsertPurchase(order);
    // The purchase was stored as PO-1 and is found as po-1, so case does not matter. The next
    // lookup uses the same spelling with branch and store swapped, which leaves the scope as the
    // reason it fails.
    EXPECT_TRUE(repository.findPurchaseByReference("po-1", test::kBranch, test::kStore, test::kTenant));
    EXPECT_FALSE(repository.findPurchaseByReference("po-1", test::kStore, test::kBranch, test::kTenant));

    SupplierPayment barter = test::supplierPayment(order, "sp-1", SupplierPaymentMethod::other, 5);
    barter.externalReference = "Barter note 7";
    repository.saveSupplierPayment(barter);
    EXPECT_EQ(repository
                  .listSupplierPayments(test::kBranch, test::kStore, test::kTenant, std::string(test::kDevice),
                                        std::string("po1"))
                  .size(),
              1u);
    // 2 units at 10 make 20.00; less the 5.00 paid, 15.00 is left, which is 1500 in minor units.
    EXPECT_EQ(repository.supplierOutstandingMinorForPurchase(order), 1500);

    repository.upsertCustomer(Customer{.id = "c1",
                                       .tenantId = test::kTenant,
                                       .storeId = test::kStore,
                                       .branchId = test::kBranch,
                                       .deviceId = "another-device",
                                       .name = "Ama"});
    EXPECT_EQ(repository.listCustomers(test::kBranch, test::kStore, test::kTenant).size(), 1u);
    EXPECT_TRUE(repository.listCustomerPayments(test::kBranch, test::kStore, test::kTenant, std::string("c1")).empty());
}

TEST_F(LedgerRepository, StoreRefusalsReachTheCallerUnchanged) {
    try {
        repository.saveCashMovement(
            test::drawerMovement("cm-1", CashMovementType::payIn, 0, DateTime::utc(2024, 1, 1)));
        // Reached when nothing was thrown, and ends the test as failed. An exception of another
        // type passes the catch and fails the test as well.
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Cash movement amount must be greater than zero");
    }
}

}  // namespace
}  // namespace pos
