#include <algorithm>
#include <set>
#include <string>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/statement_log.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

// The till's statements find their rows through indexes, so their cost stays the same after years of receipts.
namespace pos {
namespace {

// Tables that grow with every sale; a look-up that scans one gets slower with the shop's history.
const std::set<std::string> kGrowingTables = {"sales",
                                              "sale",
                                              "sale_lines",
                                              "payments",
                                              "payment",
                                              "stock_movements",
                                              "sync_tasks",
                                              "synced_sync_tasks",
                                              "resolved_sync_tasks",
                                              "sync_lease_attempt_reservations",
                                              "lan_sync_journal",
                                              "customer_payments",
                                              "audit_events",
                                              "products"};

// A SCAN line, or a SEARCH line with no index: the form a MIN or MAX takes when it cannot read an index end.
std::string scannedTable(const std::string& planLine) {
    const bool scan = planLine.rfind("SCAN ", 0) == 0;
    const bool unindexedSearch = planLine.rfind("SEARCH ", 0) == 0 && planLine.find(" USING ") == std::string::npos;
    if (!scan && !unindexedSearch) return "";
    const std::string rest = planLine.substr(scan ? 5 : 7);
    return rest.substr(0, rest.find(' '));
}

class QueryPlans : public ::testing::Test {
protected:
    QueryPlans() {
        test::openSalesShop(store());
        for (int i = 0; i < 3; ++i) {
            Product favourite = test::shopProduct("fav" + std::to_string(i));
            favourite.isFavorite = true;
            store().upsertProduct(favourite);
        }
    }
    SqliteLocalStore& store() { return fixture.store(); }
    SQLite::Database& db() { return store().connection(); }

    test::TempStore fixture;
    const ScopeFilter shop{
        .branchId = test::kBranch, .deviceId = test::kDevice, .storeId = test::kStore, .tenantId = test::kTenant};
};

TEST_F(QueryPlans, CheckoutReceiptReadsAndTheOutboxRoadLookRowsUpByIndex) {
    const Sale sale = test::withPayment(test::receiptWithLines("sale_1", {{"p1", 1, 5}, {"p2", 1, 3}}),
                                        PaymentMethod::mobileMoney, 8, "MOMO-REF-1");
    std::vector<std::string> statements;
    {
        test::StatementLog log(db());
        test::checkoutBatch(sale, test::shopStock(store()), 1).commitTo(store());
        const Sale cash = test::cashSale("sale_2", {{"p1", 2, 5}});
        test::checkoutBatch(cash, test::shopStock(store()), 10).commitTo(store());
        const Sale refund = test::refundReceipt(cash, "refund_1", {{"p1", 1}}, false);
        test::refundBatch(cash, refund, test::shopStock(store()), false, 20).commitTo(store());
        ASSERT_TRUE(store().getSaleById("sale_1", test::kStore, test::kTenant));
        ASSERT_TRUE(store().findSaleByPaymentReference(PaymentMethod::mobileMoney, " momo-ref-1 ", test::kStore,
                                                       test::kTenant));
        store().getStockMovementsForSale("sale_1", test::kStore, test::kTenant, StockMovementType::sale);
        ASSERT_TRUE(store().findProductByBarcode("SKU-p1", shop));
        EXPECT_GT(store().nextSyncSequenceNumber(), 1);
        statements = log.statements();
    }
    const SyncTask queued = store().getAllSyncTasks().front();  // a whole-list read, left out
    {
        test::StatementLog log(db());
        const DateTime now = DateTime::utc(2024, 3, 3, 9);
        const SyncTask leased = *store().claimSyncTaskAttempt(now, queued, queued);
        store().finalizeSuccessfulSyncTask(
            {.remoteOutcome = "APPLIED", .remoteStatusCode = 200, .syncedAt = now.addSeconds(1), .task = leased});
        statements.insert(statements.end(), log.statements().begin(), log.statements().end());
    }

    for (const std::string& sql : statements) {
        for (const std::string& line : test::queryPlan(db(), sql)) {
            EXPECT_EQ(kGrowingTables.count(scannedTable(line)), 0u) << line << "\n  in " << sql;
        }
    }
    EXPECT_GT(statements.size(), 40u);
}

TEST_F(QueryPlans, AScannedCodeSeeksTheWholeScopedKeyOfTheBarcodeOrSkuIndex) {
    test::StatementLog log(db());
    ASSERT_TRUE(store().findProductByBarcode("SKU-p1", shop));
    int seeks = 0;
    for (const std::string& sql : log.statements()) {
        for (const std::string& line : test::queryPlan(db(), sql)) {
            if (line.find(" products ") == std::string::npos) continue;
            ++seeks;
            const bool wholeKey = line.find("branch_id=? AND barcode=?)") != std::string::npos ||
                                  line.find("branch_id=? AND sku=?)") != std::string::npos;
            EXPECT_TRUE(wholeKey) << line << "\n  in " << sql;
        }
    }
    EXPECT_EQ(seeks, 4);
}

TEST_F(QueryPlans, CataloguePagesSeekInListOrderWithoutSorting) {
    test::StatementLog log(db());
    const ProductPage first = store().getProductPage(shop, std::nullopt, 2);
    ASSERT_TRUE(first.next);
    const ProductPage second = store().getProductPage(shop, first.next, 2);
    ASSERT_TRUE(second.next);
    store().getProductPage(shop, second.next, 10);

    int pageQueries = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("FROM products") == std::string::npos) continue;
        ++pageQueries;
        const auto plan = test::queryPlan(db(), sql);
        const bool seeks = std::any_of(plan.begin(), plan.end(), [](const std::string& line) {
            return line.find("USING INDEX idx_products_list_order (tenant_id=? AND store_id=?") != std::string::npos;
        });
        EXPECT_TRUE(seeks) << sql;
        for (const std::string& line : plan) EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql;
    }
    EXPECT_EQ(pageQueries, 3);  // the first page, then within a favourite value, then past it
}

// The Catalog page counts on every redraw: from the index alone, already in group order.
TEST_F(QueryPlans, ProductsPerCategoryAndUnitAreCountedFromTheirIndexWithoutSorting) {
    test::StatementLog log(db());
    const auto uses = store().countProductsByCategoryAndUnit(shop);
    ASSERT_FALSE(uses.empty());
    int counts = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("FROM products") == std::string::npos) continue;
        ++counts;
        const auto plan = test::queryPlan(db(), sql);
        const bool covered = std::any_of(plan.begin(), plan.end(), [](const std::string& line) {
            return line.find("USING COVERING INDEX idx_products_category_unit_scope (tenant_id=? AND store_id=?") !=
                   std::string::npos;
        });
        EXPECT_TRUE(covered) << sql;
        for (const std::string& line : plan) EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql;
    }
    EXPECT_EQ(counts, 1);
}

// Many ids at once (an order's lines) are each found by key, never by walking the scope's catalogue.
TEST_F(QueryPlans, ProductsReadByIdAreFoundByTheirKey) {
    test::StatementLog log(db());
    EXPECT_EQ(store().getProductsByIds({"p1", "fav0", "fav1", "fav2"}, shop).size(), 4U);
    int reads = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("FROM products") == std::string::npos) continue;
        ++reads;
        for (const std::string& line : test::queryPlan(db(), sql)) {
            if (line.find(" products ") == std::string::npos) continue;
            EXPECT_NE(line.find("(id=?)"), std::string::npos) << line << "\n  in " << sql;
        }
    }
    EXPECT_EQ(reads, 1);
}

// Whether some line of the statement's plan reads through the index with exactly these leading terms.
bool seeks(SQLite::Database& db, const std::string& sql, const std::string& indexUse) {
    const auto plan = test::queryPlan(db, sql);
    return std::any_of(plan.begin(), plan.end(),
                       [&](const std::string& line) { return line.find(indexUse) != std::string::npos; });
}

// Closing a shift reads its receipts, their lines and payments, however many receipts other shifts left.
TEST_F(QueryPlans, AShiftsReceiptsAreReadThroughTheShiftIndexInListOrder) {
    test::checkoutBatch(test::cashSale("sale_1", {{"p1", 1, 5}}), test::shopStock(store()), 1).commitTo(store());
    const SalesHistoryQuery shift{
        .scope = {.storeId = test::kStore, .tenantId = test::kTenant},
        .statuses = {SaleStatus::draft, SaleStatus::completed, SaleStatus::voided, SaleStatus::refunded},
        .sessionId = test::kShift};
    test::StatementLog log(db());
    ASSERT_EQ(store().getSalesHistory(shift).size(), 1u);
    EXPECT_EQ(store().countSalesHistory(shift), 1);

    int shiftReads = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("FROM sales") == std::string::npos) continue;
        ++shiftReads;
        EXPECT_TRUE(seeks(db(), sql, "USING INDEX idx_sales_session_scope (session_id=? AND tenant_id=? AND store_id=?)"))
            << sql;
        for (const std::string& line : test::queryPlan(db(), sql)) EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql;
    }
    EXPECT_EQ(shiftReads, 4);  // receipts, lines, payments, count
}

// The sync pass lists the live queue in delivery order by walking the sequence index; only tasks sharing a
// number (the unnumbered ones) are sorted among themselves, not the whole queue.
TEST_F(QueryPlans, TheQueueIsListedInSequenceOrderWithoutSortingIt) {
    store().enqueue(test::pendingSyncTask("task_1", store().nextSyncSequenceNumber()));
    test::StatementLog log(db());
    ASSERT_FALSE(store().getAllSyncTasks().empty());
    ASSERT_EQ(log.statements().size(), 1u);
    const std::string& sql = log.statements().front();
    EXPECT_TRUE(seeks(db(), sql, "USING INDEX idx_sync_tasks_sequence")) << sql;
    for (const std::string& line : test::queryPlan(db(), sql)) {
        EXPECT_EQ(line.find("TEMP B-TREE FOR ORDER BY"), std::string::npos) << line;
    }
}

// A change to a record looks up the record's queued tasks to supersede them: a seek by the record, not a pass
// over a queue that can hold tens of thousands of unsent tasks.
TEST_F(QueryPlans, ARecordsQueuedTasksAreFoundByTheRecord) {
    store().enqueue(test::pendingSyncTask("task_1", store().nextSyncSequenceNumber()));
    test::StatementLog log(db());
    store().getLiveSyncTasksForEntity({.entityType = "product", .entityId = "p1", .tenantId = "t1", .storeId = "s1"});
    ASSERT_EQ(log.statements().size(), 1u);
    const std::string& sql = log.statements().front();
    EXPECT_TRUE(seeks(db(), sql, "USING INDEX idx_sync_tasks_entity")) << sql;
}

// Every stock-movement task asks whether verified conflict evidence lists its movement; the events read are only
// the verified adjustments, not every conflict the shop ever recorded.
TEST_F(QueryPlans, TheVerifiedEvidenceCheckReadsOnlyVerifiedAdjustments) {
    SyncTask task = test::pendingSyncTask("task_mv_1", 1);
    task.entityType = "stock_movement";
    task.entityId = "mv_1";
    test::StatementLog log(db());
    store().enqueue(task);

    int checks = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("FROM stock_reconciliation_events") == std::string::npos) continue;
        ++checks;
        EXPECT_TRUE(seeks(db(), sql, "USING INDEX idx_stock_reconciliation_events_verified_adjustments")) << sql;
    }
    EXPECT_EQ(checks, 1);
}

// A customer's statement reads that customer's receipts through the customer index, and the receipts that name a
// customer without an id through their own partial index: never the walk-in receipts of the whole history.
TEST_F(QueryPlans, ACustomersReceiptsAreReadThroughTheCustomerIndexes) {
    store().upsertCustomer(Customer{.id = "cust_1",
                                    .tenantId = test::kTenant,
                                    .storeId = test::kStore,
                                    .branchId = test::kBranch,
                                    .name = "Ama Owusu",
                                    .creditEnabled = true,
                                    .creditLimitAmount = 100,
                                    .creditTermsDays = 30});
    test::checkoutBatch(test::creditSale("credit_1", {{"p1", 1, 5}}, 5, "cust_1"), test::shopStock(store()), 1)
        .commitTo(store());
    Sale named = test::cashSale("named_1", {{"p1", 1, 5}});
    named.customerName = "Ama Owusu";
    test::checkoutBatch(named, test::shopStock(store()), 10).commitTo(store());
    test::checkoutBatch(test::cashSale("walk_in_1", {{"p1", 1, 5}}), test::shopStock(store()), 20).commitTo(store());
    const ScopeFilter wholeShop{.storeId = test::kStore, .tenantId = test::kTenant};

    test::StatementLog log(db());
    const auto receipts = store().getSalesHistory({.scope = wholeShop, .customerId = "cust_1"});
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].id, "credit_1");
    const auto unlinked = store().unlinkedCustomerReceipts(wholeShop);
    ASSERT_EQ(unlinked.size(), 1u);
    EXPECT_EQ(unlinked[0].saleId, "named_1");
    EXPECT_EQ(unlinked[0].customerName, "Ama Owusu");

    int reads = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("FROM sales") == std::string::npos) continue;
        ++reads;
        const bool byCustomer = seeks(db(), sql, "INDEX idx_sales_customer_receivable_scope (customer_id=?)");
        const bool byName = seeks(db(), sql, "INDEX idx_sales_unlinked_customer_name (tenant_id=? AND store_id=?");
        EXPECT_TRUE(byCustomer || byName) << sql;
    }
    EXPECT_EQ(reads, 5);  // the count, receipts, lines and payments of the customer, then the unlinked names
}

}  // namespace
}  // namespace pos

namespace pos {
namespace {

// A return dialog reads an order's supplier returns among millions of sale movements: only the returns are read.
TEST_F(QueryPlans, SupplierReturnsAreReadThroughTheirPartialIndex) {
    test::StatementLog log(db());
    EXPECT_TRUE(store().getSupplierReturnMovements(shop, "fav0").empty());
    EXPECT_TRUE(store().getSupplierReturnMovements(shop).empty());

    int reads = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("type = 'supplierReturn'") == std::string::npos) continue;
        ++reads;
        EXPECT_TRUE(seeks(db(), sql, "USING INDEX idx_stock_movements_supplier_returns")) << sql;
    }
    EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace pos

namespace pos {
namespace {

// The sync status line reads a register's latest receipt sync time at every screen rebuild: one step down its
// index, however many receipts the shop holds.
TEST_F(QueryPlans, TheLatestSaleSyncTimeIsOneIndexStep) {
    for (int i = 1; i <= 3; ++i) {
        test::checkoutBatch(test::cashSale("sale_" + std::to_string(i), {{"p1", 1, 5}}), test::shopStock(store()),
                            i * 10)
            .commitTo(store());
    }
    EXPECT_FALSE(store().latestSaleSyncedAt(shop).has_value()) << "no receipt synced yet";
    store().markSaleSynced("sale_2", DateTime::utc(2026, 3, 1, 10, 0, 0, 500), shop);
    store().markSaleSynced("sale_1", DateTime::utc(2026, 3, 1, 9), shop);
    test::StatementLog log(db());
    EXPECT_EQ(store().latestSaleSyncedAt(shop), DateTime::utc(2026, 3, 1, 10, 0, 0, 500));
    ScopeFilter otherRegister = shop;
    otherRegister.deviceId = "another_till";
    EXPECT_FALSE(store().latestSaleSyncedAt(otherRegister).has_value());
    ASSERT_FALSE(log.statements().empty());
    const std::string& sql = log.statements().front();
    EXPECT_TRUE(seeks(db(), sql,
                      "USING INDEX idx_sales_synced_scope (tenant_id=? AND store_id=? AND branch_id=? AND device_id=?)"))
        << sql;
    for (const std::string& line : test::queryPlan(db(), sql)) EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos);
}

}  // namespace
}  // namespace pos
