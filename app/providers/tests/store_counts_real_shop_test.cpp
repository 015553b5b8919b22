// The store's kept counts and paged outbox reads over a shop made by onboarding: ids of hundreds of characters, a
// moving clock, the tasks its own commands queued.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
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
}

}  // namespace
}  // namespace pos
