// The store's kept counts, paged outbox reads and catalogue reads over a shop made by onboarding: ids of hundreds of characters, a
// moving clock, the tasks its own commands queued.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "data_local/outbox/live_sync_task_reads.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/inventory_service.h"
#include "providers/catalogue/catalogue.h"
#include "providers/controller_context.h"
#include "test_support/statement_log.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

using test::RealShop;

std::vector<std::string> idsOf(const std::vector<SyncTask>& tasks) {
    std::vector<std::string> ids;
    for (const SyncTask& task : tasks) ids.push_back(task.id);
    return ids;
}

ScopeFilter scopeOf(const ControllerContext& ctx) {
    const SyncContext& sync = ctx.syncContext;
    return {.branchId = sync.branchId, .deviceId = sync.deviceId, .storeId = sync.storeId, .tenantId = sync.tenantId};
}

// A delivery run's pages, of any size, list the due tasks the whole list gives; the failed list is the whole
// list's failed tasks; the counts count them.
TEST(StoreReadsInARealShop, TheOutboxReadInPagesAndByStateIsTheWholeQueue) {
    RealShop shop;
    ControllerContext& ctx = shop.internals();
    SqliteLocalStore& store = *ctx.store;
    ASSERT_TRUE(shop.sellForCash("Adwoa Palm Oil 1L", 25.0, "6001234500011"));
    ASSERT_TRUE(shop.sellScannedForCash("6001234500011"));
    const ScopeFilter scope = scopeOf(ctx);
    const std::vector<SyncTask> whole = store.getAllSyncTasks(scope);
    ASSERT_GE(whole.size(), 6u);
    ASSERT_GT(whole.back().id.size(), 60u) << "the ids are the id factory's";

    // Two of them failed, one with a retry time still ahead.
    for (const std::size_t at : {std::size_t{1}, whole.size() - 2}) {
        SyncTask failed = whole[at];
        failed.state = SyncState::failed;
        failed.retryCount = 1;
        failed.lastError = "offline";
        if (at == 1) failed.nextAttemptAt = ctx.clock.nowUtc().addSeconds(3'600);
        store.updateTask(failed);
    }
    std::vector<std::string> failed;
    for (const SyncTask& task : store.getAllSyncTasks(scope)) {
        if (task.state == SyncState::failed) failed.push_back(task.id);
    }
    EXPECT_EQ(idsOf(store.getFailedSyncTasks(scope)), failed);
    EXPECT_EQ(store.countLiveSyncTasks(scope).failed, 2);
    EXPECT_EQ(store.countLiveSyncTasks(scope).all, static_cast<std::int64_t>(whole.size()));
    // The screens' first look: over as many tasks as the queue holds it is the count; over fewer, no figure is
    // over the count.
    const LiveSyncTaskCounts counted = store.countLiveSyncTasks(scope);
    const std::int64_t size = counted.all;
    for (const std::int64_t limit : {size, size - 2}) {
        const LiveSyncTaskCounts look = readFirstLiveSyncTaskCounts(store.connection(), scope, limit);
        EXPECT_EQ(look.all, limit);
        EXPECT_LE(look.failed, counted.failed);
        EXPECT_LE(look.queued, counted.queued);
        if (limit == size) {
            EXPECT_EQ(look.failed, counted.failed);
            EXPECT_EQ(look.queued, counted.queued);
        }
    }

    const std::vector<std::string> due = idsOf(store.getRetryableTasks(scope));
    EXPECT_EQ(due.size(), whole.size() - 1) << "the task waiting for its retry time is not due";
    for (const int limit : {1, 3}) {
        std::vector<SyncTask> paged;
        std::optional<std::int64_t> after;
        for (int pages = 0; pages < 100; ++pages) {
            SqliteLocalStore::RetryableTaskPage page =
                store.getRetryableTaskPage(scope, after, std::numeric_limits<std::int64_t>::max(), limit);
            paged.insert(paged.end(), page.tasks.begin(), page.tasks.end());
            after = page.next;
            if (!after) break;
        }
        EXPECT_EQ(idsOf(paged), due) << "pages of " << limit;
    }
    // A run's bound, the highest number when it started, leaves out what was numbered after it.
    const std::int64_t bound = *whole[whole.size() / 2].sequenceNumber;
    std::vector<std::string> upToBound;
    for (const SyncTask& task : store.getRetryableTasks(scope)) {
        if (!task.sequenceNumber || *task.sequenceNumber <= bound) upToBound.push_back(task.id);
    }
    std::vector<SyncTask> paged;
    std::optional<std::int64_t> after;
    for (int pages = 0; pages < 100; ++pages) {
        SqliteLocalStore::RetryableTaskPage page = store.getRetryableTaskPage(scope, after, bound, 2);
        paged.insert(paged.end(), page.tasks.begin(), page.tasks.end());
        after = page.next;
        if (!after) break;
    }
    EXPECT_EQ(idsOf(paged), upToBound);
}

// The failed list trusts a kept count of none; a task failed by another connection after that count is read.
TEST(StoreReadsInARealShop, ATaskFailedByAnotherConnectionIsReadAfterACountOfNone) {
    RealShop shop;
    ControllerContext& ctx = shop.internals();
    SqliteLocalStore& store = *ctx.store;
    const ScopeFilter scope = scopeOf(ctx);
    ASSERT_TRUE(shop.sellForCash("Adwoa Palm Oil 1L", 25.0, "6001234500011"));
    EXPECT_EQ(store.countLiveSyncTasks(scope).failed, 0);
    EXPECT_TRUE(store.getFailedSyncTasks(scope).empty());
    const SyncTask last = store.getAllSyncTasks(scope).back();
    {
        SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement fail(other,
                               "UPDATE sync_tasks SET state = 'failed', retry_count = 1, last_error = 'offline' "
                               "WHERE id = ?");
        fail.bind(1, last.id);
        ASSERT_EQ(fail.exec(), 1);
    }
    EXPECT_EQ(idsOf(store.getFailedSyncTasks(scope)), std::vector<std::string>{last.id});
    EXPECT_EQ(store.countLiveSyncTasks(scope).failed, 1);
}

// The stock page's movement count, kept and moved on by the rows added since, equals a count from scratch after
// every kind of write a shop makes.
TEST(StoreReadsInARealShop, TheKeptMovementCountIsACountFromScratch) {
    RealShop shop;
    ControllerContext& ctx = shop.internals();
    SqliteLocalStore& store = *ctx.store;
    const ScopeFilter scope{.storeId = ctx.syncContext.storeId, .tenantId = ctx.syncContext.tenantId};
    const auto fromScratch = [&] {
        SQLite::Statement count(store.connection(),
                                "SELECT COUNT(*) FROM stock_movements WHERE tenant_id = ? AND store_id = ?");
        count.bind(1, *scope.tenantId);
        count.bind(2, *scope.storeId);
        count.executeStep();
        return count.getColumn(0).getInt64();
    };
    EXPECT_EQ(store.countStockMovements(scope), fromScratch());
    shop.addProduct("Kofi Gari 1kg", 12.0, 40, std::string("6001234500028"));
    EXPECT_EQ(store.countStockMovements(scope), fromScratch());
    ASSERT_TRUE(shop.sellScannedForCash("6001234500028"));
    ASSERT_TRUE(shop.sellForCash("Ama Sugar 1kg", 15.0, "6001234500035"));
    EXPECT_EQ(store.countStockMovements(scope), fromScratch());
    EXPECT_GE(fromScratch(), 4);
    // Rows counted inside a transaction that then rolled back are gone, and the next rows take their rowids.
    const StockMovement written = store.getStockMovements(scope).front();
    {
        SqliteLocalStore::HeldTransaction held(store);
        for (int i = 0; i < 3; ++i) {
            StockMovement copy = written;
            copy.id = written.id + "-held-" + std::to_string(i);
            store.recordStockMovement(copy);
        }
        EXPECT_EQ(store.countStockMovements(scope), fromScratch());
        held.rollBack();
    }
    EXPECT_EQ(store.countStockMovements(scope), fromScratch());
    ASSERT_TRUE(shop.sellScannedForCash("6001234500028"));
    EXPECT_EQ(store.countStockMovements(scope), fromScratch());
}

// The catalogue's kept counts, the whole scope's and per category and unit, equal counts from scratch after the
// product command, a sale, another connection's write and a rolled-back transaction.
TEST(StoreReadsInARealShop, TheKeptProductCountsAreCountsFromScratch) {
    RealShop shop;
    ControllerContext& ctx = shop.internals();
    SqliteLocalStore& store = *ctx.store;
    Catalogue& catalogue = shop.controller().catalogue();
    const ScopeFilter scope = InventoryService(*ctx.repository).scope();
    const auto fromScratch = [&](const std::optional<std::string>& categoryId) {
        std::string sql = "SELECT COUNT(*) FROM products WHERE tenant_id = ? AND store_id = ?";
        if (categoryId) sql += " AND category_id = ?";
        SQLite::Statement count(store.connection(), sql);
        count.bind(1, *scope.tenantId);
        count.bind(2, *scope.storeId);
        if (categoryId) count.bind(3, *categoryId);
        count.executeStep();
        return count.getColumn(0).getInt64();
    };
    const auto agree = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(store.countProducts(scope), fromScratch(std::nullopt));
        EXPECT_EQ(catalogue.productCountForCategory("groceries"), fromScratch(std::string("groceries")));
    };
    const Product gari = shop.addProduct("Kofi Gari 1kg", 12.0, 40, std::string("6001234500028"));
    ASSERT_GT(gari.id.size(), 60u) << "the ids are the id factory's";
    agree("a product saved");
    shop.addProduct("Ama Sugar 1kg", 15.0, 30, std::string("6001234500035"));
    agree("another");
    ASSERT_TRUE(shop.sellScannedForCash("6001234500028"));
    agree("a sale");
    {
        SqliteLocalStore::HeldTransaction held(store);
        Product copy = gari;
        copy.id = gari.id + "-held";
        copy.sku = "HELD-1";
        copy.barcode = std::nullopt;
        store.upsertProduct(copy);
        agree("inside a transaction");
        held.rollBack();
    }
    agree("after its rollback");
    {
        SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
        SQLite::Statement move(other, "UPDATE products SET category_id = 'general' WHERE id = ?");
        move.bind(1, gari.id);
        ASSERT_EQ(move.exec(), 1);
    }
    agree("another connection moved a product");
    EXPECT_EQ(catalogue.productCountForCategory("general"), fromScratch(std::string("general")));
}

// The catalogue reads this change tuned, over the shop's own ids: products by id are each found by key, and the
// counts per category and unit come from their index alone.
TEST(StoreReadsInARealShop, TheCatalogueReadsTakeTheirIndexesWithTheShopsIds) {
    RealShop shop;
    ControllerContext& ctx = shop.internals();
    SqliteLocalStore& store = *ctx.store;
    const ScopeFilter scope = InventoryService(*ctx.repository).scope();
    std::vector<std::string> ids;
    for (const char* name : {"Kofi Gari 1kg", "Ama Sugar 1kg", "Yaw Rice 5kg"}) {
        ids.push_back(shop.addProduct(name, 10.0, 20).id);
    }
    test::StatementLog log(store.connection());
    EXPECT_EQ(store.getProductsByIds(ids, scope).size(), ids.size());
    EXPECT_FALSE(store.countProductsByCategoryAndUnit(scope).empty());
    int reads = 0;
    for (const std::string& sql : log.statements()) {
        if (sql.find("FROM products") == std::string::npos) continue;
        ++reads;
        const std::vector<std::string> plan = test::queryPlan(store.connection(), sql);
        const bool grouped = sql.find("GROUP BY") != std::string::npos;
        const std::string wanted =
            grouped ? "USING COVERING INDEX idx_products_category_unit_scope (tenant_id=? AND store_id=?" : "(id=?)";
        EXPECT_TRUE(std::any_of(plan.begin(), plan.end(),
                                [&](const std::string& line) { return line.find(wanted) != std::string::npos; }))
            << sql;
        for (const std::string& line : plan) EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql;
    }
    EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace pos
