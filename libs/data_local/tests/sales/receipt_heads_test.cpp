#include "data_local/sales/receipt_heads.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core_domain/services/receipt_numbers.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/statement_log.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

std::map<std::string, std::string> labelsById(const std::vector<Sale>& sales) {
    std::map<std::string, std::string> labels;
    for (const Sale& sale : sales) labels[sale.id] = receiptLabelFor(sale);
    return labels;
}

// Each receipt asked for is found in the store's scope whatever its branch, with the label its whole sale gives; a
// refund too; another store's receipt, an id not stored and a receipt whose time cannot be read are left out; and
// the ids are found down the primary key, in one statement.
TEST(ReceiptHeads, TheStoresReceiptsAskedForWithTheLabelsOfTheirWholeSales) {
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
    test::openSalesShop(store);
    const Sale first = test::cashSale("sale_first", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 1, 23, 59));
    Sale otherBranch = test::cashSale("sale_other_branch", {{"p1", 2, 5}}, DateTime::utc(2024, 3, 2, 8));
    otherBranch.branchId = "b2";
    Sale otherStore = test::cashSale("sale_other_store", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 2, 9));
    otherStore.storeId = "s2";
    const Sale damaged = test::cashSale("sale_damaged_time", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 2, 10));
    const Sale refund = test::refundReceipt(first, "refund_first", {{"p1", 1, 5}}, false);
    for (const Sale& sale : {first, otherBranch, otherStore, damaged, refund})
        store.saveSaleWithPaymentReferenceGuard(sale);
    store.connection().exec("UPDATE sales SET created_at = 'not a time' WHERE id = 'sale_damaged_time'");

    std::vector<Sale> whole;
    for (const char* id : {"sale_first", "sale_other_branch", "refund_first"}) {
        whole.push_back(*store.getSaleById(id, test::kStore, test::kTenant));
    }
    test::StatementLog log(store.connection());
    const std::vector<Sale> heads = readReceiptHeads(
        store, {"sale_first", "sale_other_branch", "sale_other_store", "sale_damaged_time", "refund_first", "missing"},
        test::kTenant, test::kStore);
    EXPECT_EQ(labelsById(heads), labelsById(whole));

    ASSERT_EQ(log.statements().size(), 1u);
    std::string plan;
    for (const std::string& line : test::queryPlan(store.connection(), log.statements().front())) plan += line + "\n";
    EXPECT_NE(plan.find("sqlite_autoindex_sales_1"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN sales"), std::string::npos) << plan;
}

}  // namespace
}  // namespace pos
