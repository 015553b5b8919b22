#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "features/receipts/receipts_list_model.h"
#include "shop_history.h"

// The receipts page over a shop with a million receipts: opening it (the first screen of rows and the count) and
// changing a filter, beside the floor of one bare SQL query of the same rows and their count.
namespace {

using namespace pos;
using namespace pos::bench;

constexpr int kProducts = 2'000;

const fs::path& bigShop(std::int64_t receipts) {
    static std::map<std::int64_t, fs::path> shops;
    auto found = shops.find(receipts);
    if (found == shops.end()) found = shops.emplace(receipts, cachedShop(kProducts, receipts)).first;
    return found->second;
}

const DateTime kNow = DateTime::utc(2024, 6, 1, 12);

ReceiptsListModel::Source sourceOver(SqliteLocalStore& store) {
    return {.store = [&store] { return &store; },
            .scope = [] { return ScopeFilter{.storeId = "s1", .tenantId = "t1"}; },
            .failedSaleSyncIds = [] { return std::set<std::string>{}; },
            .now = [] { return kNow; }};
}

void BM_OpenReceiptsPage(benchmark::State& state) {
    SqliteLocalStore store(bigShop(state.range(0)));
    for (auto _ : state) {
        ReceiptsListModel model(sourceOver(store));
        model.setFilter({});
        benchmark::DoNotOptimize(model.matchCount());
    }
}

void BM_ChangeReceiptsFilter(benchmark::State& state) {
    SqliteLocalStore store(bigShop(state.range(0)));
    ReceiptsListModel model(sourceOver(store));
    model.setFilter({});
    const SalesHistoryFilter filters[] = {{.paymentFilter = "cash"}, {.dateFilter = "month"}, {.syncFilter = "local"}};
    int i = 0;
    for (auto _ : state) {
        model.setFilter(filters[i++ % 3]);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// A search for one receipt number: the first screen holds it; the count goes on in later turns of the loop.
void BM_SearchReceipts(benchmark::State& state) {
    SqliteLocalStore store(bigShop(state.range(0)));
    ReceiptsListModel model(sourceOver(store));
    for (auto _ : state) {
        model.setFilter({.query = "hist_1"});
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_BareSqlFirstPageAndCount(benchmark::State& state) {
    SQLite::Database db(bigShop(state.range(0)).string(), SQLite::OPEN_READONLY);
    for (auto _ : state) {
        SQLite::Statement page(db,
                               "SELECT id, created_at, total_amount FROM sales WHERE tenant_id = 't1' AND "
                               "store_id = 's1' AND status IN ('completed', 'refunded') ORDER BY created_at DESC "
                               "LIMIT 100");
        int rows = 0;
        while (page.executeStep()) ++rows;
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(db.execAndGet("SELECT COUNT(*) FROM sales WHERE tenant_id = 't1' AND store_id = "
                                               "'s1' AND status IN ('completed', 'refunded')")
                                     .getInt64());
    }
}

}  // namespace

BENCHMARK(BM_OpenReceiptsPage)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeReceiptsFilter)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchReceipts)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqlFirstPageAndCount)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
