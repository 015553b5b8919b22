#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"
#include "large_shop.h"
#include "providers/demo_pos_controller.h"

// Controller construction and start-up load over a large shop, beside the floor: opening the same store alone.
namespace {

using namespace pos;
using bench::LargeShop;

constexpr int kProducts = 200'000;
constexpr int kReceipts = 100'000;

LargeShop& largeShop() {
    static LargeShop shop(kProducts, kReceipts);
    return shop;
}

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bench_controller_start";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The floor: the store's own opening (schema step included) over the same file.
void BM_OpenStoreAlone(benchmark::State& state) {
    const LargeShop& shop = largeShop();
    for (auto _ : state) {
        SqliteLocalStore store(shop.databasePath());
        benchmark::DoNotOptimize(store.isDisposed());
    }
}
BENCHMARK(BM_OpenStoreAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ControllerConstructionAndStartupLoad(benchmark::State& state) {
    application();
    const LargeShop& shop = largeShop();
    { DemoPosController first({.config = &shop.config(), .dataProtector = shop.protector()}); }  // seeds once
    for (auto _ : state) {
        DemoPosController controller({.config = &shop.config(), .dataProtector = shop.protector()});
        benchmark::DoNotOptimize(controller.statusMessage().data());
        controller.dispose();
    }
}
BENCHMARK(BM_ControllerConstructionAndStartupLoad)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
