/*
 * Checks that the value from changeStampOf stays equal across product reads and differs after a
 * commit, whether that commit came through the store's own connection or a second one, with stamps
 * compared for equality alone.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/store_change_stamp.h"
#include "test_support/ledger_records.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

Product stampedProduct(const std::string& id, double price) {
    Product product = test::shopProduct(id, 5);
    product.unitPrice = price;
    return product;
}

TEST(StoreChangeStamp, StaysForReadsAndMovesForEveryWriteFromAnyConnection) {
    test::TempStore temp;
    SqliteLocalStore& store = temp.store();
    temp.repository().upsertProduct(stampedProduct("p1", 2.5));
    const StoreChangeStamp start = changeStampOf(store);

    temp.repository().listProducts();
    temp.repository().findProductByBarcode("SKU-p1");
    EXPECT_EQ(changeStampOf(store), start) << "reads leave the stamp";

    temp.repository().upsertProduct(stampedProduct("p1", 3.0));
    const StoreChangeStamp afterOwnWrite = changeStampOf(store);
    EXPECT_NE(afterOwnWrite, start);

    {
        // No explicit transaction is open here, so the UPDATE commits by itself when exec returns.
        // The inner scope then closes this connection before the stamp is read again.
        SQLite::Database other(temp.databasePath().string(), SQLite::OPEN_READWRITE);
        other.exec("UPDATE products SET unit_price = 4.0 WHERE id = 'p1'");
    }
    EXPECT_NE(changeStampOf(store), afterOwnWrite) << "another connection's commit moves it too";
}

}  // namespace
}  // namespace pos
