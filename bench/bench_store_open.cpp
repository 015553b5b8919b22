#include <chrono>
#include <map>
#include <cstdint>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include "data_local/store/open_progress.h"
#include "shop_history.h"

// Opening the store of a shop with 200,000 products and a million receipts (outbox drained). An ordinary start
// checks the file's verification stamp and moves nothing; the whole schema step with its pre-checks and row
// audits runs only for a new, upgraded, changed or restored file (BM_OpenRestoredStore shows what that costs).
// The floor opens the same file raw and runs one SELECT.
namespace {

using namespace pos;
using namespace pos::bench;

constexpr int kProducts = 200'000;

const fs::path& bigShop(std::int64_t receipts) {
    static std::map<std::int64_t, fs::path> shops;
    auto found = shops.find(receipts);
    if (found == shops.end()) found = shops.emplace(receipts, cachedShop(kProducts, receipts)).first;
    return found->second;
}

void BM_OpenStore(benchmark::State& state) {
    const fs::path& path = bigShop(state.range(0));
    for (auto _ : state) {
        SqliteLocalStore store(path);
        benchmark::DoNotOptimize(store.isDisposed());
    }
}

void BM_OpenRawAndSelectOnce(benchmark::State& state) {
    const fs::path& path = bigShop(state.range(0));
    for (auto _ : state) {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = WAL;");
        benchmark::DoNotOptimize(db.execAndGet("SELECT id FROM sales LIMIT 1").getString());
    }
}

// The floor of the restored opening: SQLite's own check of every page, row and index entry of the same file, over a
// plain connection.
void BM_IntegrityCheck(benchmark::State& state) {
    const fs::path& path = bigShop(state.range(0));
    for (auto _ : state) {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode = WAL;");
        const std::string result = db.execAndGet("PRAGMA integrity_check").getString();
        if (result != "ok") state.SkipWithError(result.c_str());
    }
}

// What an upgrade or a restore costs once: the whole step over every stored row.
void BM_OpenRestoredStore(benchmark::State& state) {
    const fs::path& path = bigShop(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
            SqliteLocalStore::_clearSchemaVerification(db);
        }
        state.ResumeTiming();
        std::int64_t reports = 0;
        const StoreOpenProgressScope progress([&](const StoreOpenProgress&) { ++reports; });
        SqliteLocalStore store(path);
        benchmark::DoNotOptimize(store.isDisposed());
        state.counters["progress_reports"] = static_cast<double>(reports);
    }
}

// One receipt deep in the history, with its lines and payment, as a receipt reprint or a refund reads it.
void BM_ReadOneReceipt(benchmark::State& state) {
    SqliteLocalStore store(bigShop(state.range(0)));
    std::int64_t n = 0;
    for (auto _ : state) {
        const std::string id = "hist_" + std::to_string((n++ * 7919) % state.range(0));
        benchmark::DoNotOptimize(store.getSaleById(id, std::string("s1"), std::string("t1")));
    }
}

BENCHMARK(BM_OpenStore)
    ->Arg(1'000'000)
    ->ArgName("receipts")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenRawAndSelectOnce)
    ->Arg(1'000'000)
    ->ArgName("receipts")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadOneReceipt)
    ->Arg(1'000'000)
    ->ArgName("receipts")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Each whole check runs once per repetition: it takes about a minute on the million receipts.
void oncePerRepetition(benchmark::internal::Benchmark* bench) {
    bench->Arg(1'000'000)->ArgName("receipts")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
    bench->ReportAggregatesOnly(true);
}

BENCHMARK(BM_IntegrityCheck)->Apply(oncePerRepetition);
BENCHMARK(BM_OpenRestoredStore)->Apply(oncePerRepetition);

}  // namespace
