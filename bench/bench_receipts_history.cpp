#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_event_loop.h"
#include "features/receipts/receipts_list_model.h"
#include "shop_history.h"

// The receipts page over a shop with a million receipts: opening it (the first screen of rows), changing a filter,
// and the count and a search run to their end with the event loop turning, timing each turn of the loop; beside
// the floor of one bare SQL COUNT of the same rows.
namespace {

using namespace pos;
using namespace pos::bench;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = 200'000;  // the shop the other store benchmarks share

const fs::path& bigShop(std::int64_t receipts) {
    static std::map<std::int64_t, fs::path> shops;
    auto found = shops.find(receipts);
    if (found == shops.end()) found = shops.emplace(receipts, cachedShop(kProducts, receipts)).first;
    return found->second;
}

using pos::bench::application;

const DateTime kNow = DateTime::utc(2024, 6, 1, 12);

ReceiptsListModel::Source sourceOver(SqliteLocalStore& store) {
    return {.store = [&store] { return &store; },
            .scope = [] { return ScopeFilter{.storeId = "s1", .tenantId = "t1"}; },
            .failedSaleSyncIds = [] { return std::set<std::string>{}; },
            .now = [] { return kNow; },
            .startWorker = [&store](SalesHistoryQuery query, SalesHistoryWorker::Match match, QObject* context,
                                    SalesHistoryWorker::Reported reported) {
                return std::make_unique<SalesHistoryWorker>(store.databasePath(), std::move(query), std::move(match),
                                                            context, std::move(reported));
            }};
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sets the filter and turns the event loop until the count or search ends. The longest UI-thread step counts the
// filter change itself and every turn of the loop; `firstRow` is when the first row showed.
struct DeskRun {
    double total = 0;
    double firstRow = -1;
    double longestStep = 0;
    std::int64_t matches = 0;
};

DeskRun runDesk(ReceiptsListModel& model, const SalesHistoryFilter& filter) {
    DeskRun run;
    const Clock::time_point start = Clock::now();
    model.setFilter(filter);
    run.longestStep = millisSince(start);
    if (model.rowCount() > 0) run.firstRow = run.longestStep;
    const Clock::time_point deadline = start + std::chrono::minutes(5);
    while (model.isCounting() && Clock::now() < deadline) {
        const Clock::time_point step = Clock::now();
        QCoreApplication::processEvents();
        run.longestStep = std::max(run.longestStep, millisSince(step));
        if (run.firstRow < 0 && model.rowCount() > 0) run.firstRow = millisSince(start);
        std::this_thread::yield();
    }
    run.total = millisSince(start);
    run.matches = model.matchCount();
    return run;
}

// The median run's total and first row, and the longest UI-thread step of every run.
void report(benchmark::State& state, std::vector<DeskRun> runs) {
    if (runs.empty()) return;
    double longest = 0;
    for (const DeskRun& run : runs) longest = std::max(longest, run.longestStep);
    std::sort(runs.begin(), runs.end(), [](const DeskRun& a, const DeskRun& b) { return a.total < b.total; });
    const DeskRun& median = runs[runs.size() / 2];
    state.counters["median_total_ms"] = median.total;
    state.counters["median_first_row_ms"] = median.firstRow;
    state.counters["longest_ui_step_ms"] = longest;
    state.counters["matches"] = static_cast<double>(median.matches);
}

const SalesHistoryFilter kCountFilters[] = {{}, {.paymentFilter = "cash"}};

void BM_OpenReceiptsPage(benchmark::State& state) {
    SqliteLocalStore store(bigShop(state.range(0)));
    for (auto _ : state) {
        ReceiptsListModel model(sourceOver(store));
        model.setFilter({});
        benchmark::DoNotOptimize(model.rowCount());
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

// The count of a filter on the worker, the event loop turning meanwhile (arg 1: 0 every receipt, 1 cash).
void BM_ReceiptsDeskCount(benchmark::State& state) {
    application();
    SqliteLocalStore store(bigShop(state.range(0)));
    ReceiptsListModel model(sourceOver(store));
    std::vector<DeskRun> runs;
    for (auto _ : state) runs.push_back(runDesk(model, kCountFilters[state.range(1)]));
    report(state, std::move(runs));
}

// A search for "hist_1" over the whole history: its first match lies 800,000 receipts deep.
void BM_ReceiptsDeskSearch(benchmark::State& state) {
    application();
    SqliteLocalStore store(bigShop(state.range(0)));
    ReceiptsListModel model(sourceOver(store));
    std::vector<DeskRun> runs;
    for (auto _ : state) runs.push_back(runDesk(model, {.query = "hist_1"}));
    report(state, std::move(runs));
}

// The floor: one bare COUNT of the same rows (arg 1 as above).
void BM_BareCount(benchmark::State& state) {
    SQLite::Database db(bigShop(state.range(0)).string(), SQLite::OPEN_READONLY);
    const std::string sql = std::string(
                                "SELECT COUNT(*) FROM sales WHERE tenant_id = 't1' AND store_id = 's1' AND status IN "
                                "('completed', 'refunded')") +
                            (state.range(1) == 1 ? " AND EXISTS (SELECT 1 FROM payments WHERE payments.sale_id = "
                                                   "sales.id AND +payments.method = 'cash')"
                                                 : "");
    for (auto _ : state) benchmark::DoNotOptimize(db.execAndGet(sql).getInt64());
}

// The floor of the first page: the same 100 rows in the store's order, which its history index holds, by bare SQL.
void BM_BareSqlFirstPage(benchmark::State& state) {
    SQLite::Database db(bigShop(state.range(0)).string(), SQLite::OPEN_READONLY);
    for (auto _ : state) {
        SQLite::Statement page(db,
                               "SELECT id, created_at, total_amount FROM sales WHERE tenant_id = 't1' AND "
                               "store_id = 's1' AND status IN ('completed', 'refunded') ORDER BY "
                               "julianday(created_at) DESC, rtrim(created_at, 'Z') DESC, id DESC LIMIT 100");
        int rows = 0;
        while (page.executeStep()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}

}  // namespace

BENCHMARK(BM_OpenReceiptsPage)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeReceiptsFilter)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqlFirstPage)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsDeskCount)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareCount)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReceiptsDeskSearch)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
