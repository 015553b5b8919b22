/*
 * Checks a history read that opens its own connection from the database path and hands receipts to
 * a callback one at a time. The fixture saves through the store first; then the same query goes
 * through both the snapshot read and the store, and the results are compared field by field. The
 * callback's answer decides whether a scan goes on, and after a cancel neither a count nor a scan
 * gives a result.
 */
#include "data_local/sales/sales_history_snapshot_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// Receipts with several lines or several payments, and one of another store, read on a connection of its own.
class SalesHistorySnapshot : public ::testing::Test {
protected:
    SalesHistorySnapshot() {
        test::openSalesShop(store());
        save(test::cashSale("sale_a", {{"p2", 1, 5}, {"p1", 2, 1}, {"p3", 1, 1}}, DateTime::utc(2024, 3, 1, 8)));
        // The total of 10 is split into 4 by card and 6 by mobile money, so this receipt must come
        // back with two payments and its neighbours with one.
        Sale split = test::withPayment(test::receiptWithLines("sale_b", {{"p1", 1, 10}}, DateTime::utc(2024, 3, 1, 9)),
                                       PaymentMethod::card, 4, "CARD-9");
        save(test::withPayment(split, PaymentMethod::mobileMoney, 6, "MM-9"));
        save(test::cashSale("sale_c", {{"p2", 1, 3}}, DateTime::utc(2024, 3, 1, 10)));
        // The newest receipt of all: if the store were ignored it would come first in the scan and
        // the count would be 4.
        Sale elsewhere = test::cashSale("sale_other_store", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 1, 11));
        elsewhere.storeId = "s2";
        save(elsewhere);
    }
    void save(const Sale& sale) { store().saveSaleWithPaymentReferenceGuard(sale); }
    SqliteLocalStore& store() { return fixture.store(); }
    SalesHistoryQuery shop() const {
        return {.scope = ScopeFilter{.storeId = test::kStore, .tenantId = test::kTenant}};
    }

    test::TempStore fixture;
};

TEST_F(SalesHistorySnapshot, AScanGivesEachReceiptItsOwnLinesAndPaymentsInListOrder) {
    SalesHistorySnapshotRead read(store().databasePath());
    std::vector<Sale> seen;
    // The callback is lent a reference, so the receipt is copied into the list; returning true
    // asks for the next one.
    ASSERT_TRUE(read.scan(shop(), [&](const Sale& sale) {
        seen.push_back(sale);
        return true;
    }));
    const std::vector<Sale> whole = store().getSalesHistory(shop());
    // Stops the test on a mismatch, since the loops below use one index for both lists.
    ASSERT_EQ(seen.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(seen[i].id, whole[i].id);
        EXPECT_EQ(seen[i].createdAt, whole[i].createdAt);
        ASSERT_EQ(seen[i].lines.size(), whole[i].lines.size()) << whole[i].id;
        for (std::size_t l = 0; l < whole[i].lines.size(); ++l) {
            EXPECT_EQ(seen[i].lines[l].productName, whole[i].lines[l].productName) << whole[i].id;
        }
        ASSERT_EQ(seen[i].payments.size(), whole[i].payments.size()) << whole[i].id;
        for (std::size_t p = 0; p < whole[i].payments.size(); ++p) {
            EXPECT_EQ(seen[i].payments[p].method, whole[i].payments[p].method) << whole[i].id;
            EXPECT_EQ(seen[i].payments[p].amount, whole[i].payments[p].amount) << whole[i].id;
            EXPECT_EQ(seen[i].payments[p].reference, whole[i].payments[p].reference) << whole[i].id;
        }
    }
    EXPECT_EQ(read.count(shop()), 3);
}

TEST_F(SalesHistorySnapshot, AScanStopsWhenAskedAndACancelledReadAnswersNothing) {
    SalesHistorySnapshotRead read(store().databasePath());
    int visited = 0;
    // The second visit returns false, so the third receipt is not reached. A scan ended by its
    // callback still reports true; false is what a cancelled one gives.
    EXPECT_TRUE(read.scan(shop(), [&](const Sale&) { return ++visited < 2; }));
    EXPECT_EQ(visited, 2);
    read.cancel();
    EXPECT_FALSE(read.count(shop()));
    EXPECT_FALSE(read.scan(shop(), [](const Sale&) { return true; }));
    // The read object is still in scope here, so its connection must be closed without waiting for
    // the destructor.
    EXPECT_EQ(SnapshotConnection::openConnections(), 0);
}

}  // namespace
}  // namespace pos
