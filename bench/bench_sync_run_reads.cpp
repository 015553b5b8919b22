// The reads a sync pass and the status bar make on the UI thread, over a shop of 50,000 products
// that was offline for weeks: 100,002 live tasks of its scope, none failed. A delivery run's first page beside the
// whole due list it read before; the failed tasks a pass checks beside every live task read and filtered, as it did
// before; and the live counts after a write, counted on the UI thread as before, and as the status bar has them now.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdint>
#include <limits>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/shown_sync_counts.h"

namespace {

using namespace pos;

constexpr int kProducts = 50'000;
// Six live tasks each (a sale and its five stock movements): 100,002 tasks.
constexpr std::int64_t kQueuedReceipts = 16'667;

struct Shop : bench::ShopRegister {
    static Shop& instance() {
        bench::application();
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister(
              {.folderName = "pos-bench-sync-run-reads", .products = kProducts, .prepare = [](SqliteLocalStore& store) {
                   bench::growHistory(store, 0, kQueuedReceipts, kProducts, false);
               }}) {}
    SqliteLocalStore& store() { return *context().store; }
    ScopeFilter scope() {
        const SyncContext& sync = context().syncContext;
        return {
            .branchId = sync.branchId, .deviceId = sync.deviceId, .storeId = sync.storeId, .tenantId = sync.tenantId};
    }
};

// A row written: the store's change stamp moves as after a sale.
void touch(Shop& shop) {
    shop.store().connection().exec(
        "CREATE TEMP TABLE IF NOT EXISTS bench_touch (x); INSERT INTO bench_touch VALUES (1)");
}

// What a delivery run read before its first delivery: every due task of the scope.
void BM_RunStartWholeDueList(benchmark::State& state) {
    Shop& shop = Shop::instance();
    std::size_t due = 0;
    for (auto _ : state) due = shop.store().getRetryableTasks(shop.scope()).size();
    state.counters["tasks"] = static_cast<double>(due);
}
BENCHMARK(BM_RunStartWholeDueList)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// What it reads now: the unnumbered tasks and the first page of numbered ones.
void BM_RunStartFirstPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    std::size_t due = 0;
    for (auto _ : state) {
        const std::int64_t upTo = shop.store().nextSyncSequenceNumber() - 1;
        const auto unnumbered = shop.store().getRetryableTaskPage(shop.scope(), std::nullopt, upTo, 200);
        due = unnumbered.tasks.size() +
              shop.store().getRetryableTaskPage(shop.scope(), unnumbered.next, upTo, 200).tasks.size();
    }
    state.counters["tasks"] = static_cast<double>(due);
}
BENCHMARK(BM_RunStartFirstPage)->Unit(benchmark::kMillisecond)->Repetitions(3);

// A pass's failed-task checks as they were: every live task read, the failed ones kept.
void BM_FailedTasksFromTheWholeQueue(benchmark::State& state) {
    Shop& shop = Shop::instance();
    std::size_t failed = 0;
    for (auto _ : state) {
        failed = 0;
        for (const SyncTask& task : shop.store().getAllSyncTasks(shop.scope()))
            failed += task.state == SyncState::failed;
    }
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_FailedTasksFromTheWholeQueue)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Now, with the counts kept since the last write, and read again after one (a sale rung up since).
void BM_FailedTasks(benchmark::State& state) {
    Shop& shop = Shop::instance();
    const bool afterAWrite = state.range(0) != 0;
    std::size_t failed = 0;
    for (auto _ : state) {
        if (afterAWrite) {
            state.PauseTiming();
            touch(shop);
            state.ResumeTiming();
        }
        failed = shop.store().getFailedSyncTasks(shop.scope()).size();
    }
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_FailedTasks)->ArgName("after_a_write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The counts the status bar shows, after a write: counted on the UI thread, as before, and now (the last counts
// shown while they are counted beside it; the count waited for, untimed, before the next write).
void BM_StatusCountsAfterAWrite(benchmark::State& state) {
    Shop& shop = Shop::instance();
    const bool shown = state.range(0) != 0;
    ShownSyncCounts counts(shop.context());
    counts.counts(shop.scope());
    std::int64_t all = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (counts.isCounting()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        touch(shop);
        state.ResumeTiming();
        all = shown ? counts.counts(shop.scope()).all : shop.store().countLiveSyncTasks(shop.scope()).all;
    }
    state.counters["tasks"] = static_cast<double>(all);
}
BENCHMARK(BM_StatusCountsAfterAWrite)
    ->ArgName("shown")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3);

}  // namespace
