#include "data_local/sales/filter_receipts.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/statement_log.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

struct Named {
    std::string saleId;
    std::optional<std::string> value;  // the id as stored
    std::optional<std::string> name;
    bool operator==(const Named&) const = default;
};
using NewestBy = std::map<std::string, Named>;

// Of every trimmed, non-blank id the receipts name, the first receipt of the list naming it.
NewestBy firstNaming(const std::vector<Sale>& newestFirst, bool customers) {
    NewestBy first;
    for (const Sale& sale : newestFirst) {
        const std::optional<std::string>& value = customers ? sale.customerId : sale.sessionId;
        const std::string key = text::trim(value.value_or(""));
        if (key.empty() || first.contains(key)) continue;
        first[key] = {sale.id, value, customers ? sale.customerName : std::nullopt};
    }
    return first;
}

class FilterReceipts : public ::testing::Test {
protected:
    FilterReceipts() { test::openSalesShop(store()); }
    SqliteLocalStore& store() { return fixture.store(); }
    void save(const std::string& id, DateTime at, std::optional<std::string> customerId,
              std::optional<std::string> customerName, std::optional<std::string> shiftId,
              const std::string& storeId = test::kStore) {
        Sale sale = test::cashSale(id, {{"p1", 1, 5}}, at);
        sale.customerId = std::move(customerId);
        sale.customerName = std::move(customerName);
        sale.sessionId = std::move(shiftId);
        sale.storeId = storeId;
        store().saveSaleWithPaymentReferenceGuard(sale);
    }
    test::TempStore fixture;
};

// The receipts the filters are built from are those the whole ledger's first receipt per id would give, for ids
// that differ only in blanks, receipts at one instant, blank and missing ids, another store's receipts and
// receipts the ledger cannot read; and they are found down the customer and shift indexes, never by walking the
// history.
TEST_F(FilterReceipts, TheNewestReceiptOfEachCustomerAndShiftAsTheWholeLedgerGivesIt) {
    const auto at = [](int day, int hour) { return DateTime::utc(2024, 3, day, hour); };
    save("sale_01", at(1, 8), "c1", "Ama", "shift_a");
    save("sale_02", at(1, 9), "c1", "Ama Mensah", "shift_a");
    save("sale_03", at(1, 10), "c2", "Kofi", "shift_a");
    save("sale_05", at(1, 11), "c2", "Kofi B", "shift_b");  // same instant as sale_04: the greater id is newer
    save("sale_04", at(1, 11), "c2", "Kofi A", "shift_b");
    save("sale_06", at(2, 8), std::nullopt, "Blank id", "shift_b");
    save("sale_07", at(2, 9), std::nullopt, "Walk-in name", std::nullopt);
    save("sale_08", at(2, 10), "c3", "Esi", "shift_c");
    save("sale_09", at(3, 8), "c3", "Esi (damaged time)", "shift_c");
    save("sale_10", at(3, 9), "c4", "Yaw (damaged status)", "shift_d");
    save("sale_11", at(3, 10), "c9", "Other store", "shift_z", "another_store");
    // Ids as an older register or a sync may have stored them, which the save refuses now.
    store().connection().exec("UPDATE sales SET customer_id = ' c1 ', session_id = ' shift_a' WHERE id = 'sale_02'");
    store().connection().exec("UPDATE sales SET customer_id = '   ' WHERE id = 'sale_06'");
    // A day number SQLite takes for a time but the receipt's reader does not; an unknown status.
    store().connection().exec("UPDATE sales SET created_at = '2460400.0' WHERE id = 'sale_09'");
    store().connection().exec("UPDATE sales SET status = 'lost' WHERE id = 'sale_10'");

    const std::vector<Sale> ledger = store().getAllSales(test::kTenant, test::kStore);
    test::StatementLog log(store().connection());
    const std::vector<Sale> read = readFilterReceipts(store(), test::kTenant, test::kStore);
    EXPECT_EQ(firstNaming(read, true), firstNaming(ledger, true));
    EXPECT_EQ(firstNaming(read, false), firstNaming(ledger, false));
    EXPECT_EQ(firstNaming(read, true).at("c1").saleId, "sale_02");
    EXPECT_EQ(firstNaming(read, true).at("c2").saleId, "sale_05");
    EXPECT_EQ(firstNaming(read, true).at("c3").saleId, "sale_08");
    EXPECT_FALSE(firstNaming(read, true).contains("c4"));
    EXPECT_FALSE(firstNaming(read, true).contains("c9"));
    EXPECT_EQ(firstNaming(read, false).at("shift_a").saleId, "sale_03");
    EXPECT_FALSE(firstNaming(read, false).contains("shift_z"));
    for (std::size_t i = 1; i < read.size(); ++i) {
        EXPECT_GE(read[i - 1].createdAt, read[i].createdAt) << "newest first at " << i;
    }

    ASSERT_FALSE(log.statements().empty());
    for (const std::string& sql : log.statements()) {
        std::string plan;
        for (const std::string& line : test::queryPlan(store().connection(), sql)) plan += line + "\n";
        const bool byIndex = plan.find("idx_sales_customer_receivable_scope") != std::string::npos ||
                             plan.find("idx_sales_session_scope") != std::string::npos;
        EXPECT_TRUE(byIndex) << plan << sql;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan << sql;
    }
}

TEST_F(FilterReceipts, AShopWithoutReceiptsGivesNone) {
    EXPECT_TRUE(readFilterReceipts(store(), test::kTenant, test::kStore).empty());
}

}  // namespace
}  // namespace pos
