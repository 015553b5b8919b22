// The Settings page over a shop of 200,000 products: opening it until every tab is drawn, and a controller
// notification redrawing it, beside the floor: one pass over the catalogue for the four stock counts
// (BackOffice::stockLoginAlerts), which every redraw of the stock alerts panel needs. The shop is a copy of the
// cached shop, removed at the end.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "bench_shop_config.h"
#include "config/app_config.h"
#include "features/setup/compact_panels.h"
#include "features/setup/settings_page.h"
#include "platform/data_protection.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "providers/updater/app_updater_service.h"
#include "shop_history.h"
#include "tests/controller_internals.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProducts = 200'000;
constexpr std::int64_t kReceipts = 200'000;  // the stock benchmark's cached shop

struct Shop {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop() : folder("pos-bench-settings") {
        config = std::make_unique<pos::AppConfig>(pos::bench::registerConfig(folder.path()));
        database = fs::path(config->resolvedDataDirectory()) / pos::SqliteLocalStore::kDatabaseFileName;
        fs::create_directories(database.parent_path());
        fs::copy_file(pos::bench::cachedShop(kProducts, kReceipts), database);
        auto protector =
            std::make_shared<pos::platform::UserKeyDataProtector>(folder.path() / "keys" / "data-protection.key");
        controller = std::make_unique<pos::DemoPosController>(
            pos::ControllerOptions{.config = config.get(), .dataProtector = protector});
        pos::ControllerContext& ctx = pos::ControllerInternals::context(*controller);
        pos::ControllerInternals::seatOperator(ctx, pos::UserAccount{.id = "owner_1", .role = pos::UserRole::owner});
        pos::bench::saveBenchStoreProfile(*ctx.store, ctx.syncContext);
        updater = std::make_unique<pos::AppUpdaterService>(*config);
    }
    ~Shop() {
        updater.reset();
        controller.reset();
    }
    pos::bench::BenchFolder folder;
    fs::path database;
    std::unique_ptr<pos::AppConfig> config;
    std::unique_ptr<pos::DemoPosController> controller;
    std::unique_ptr<pos::AppUpdaterService> updater;
};

// From the page made to it shown with its counts.
void BM_OpenSettingsPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    for (auto _ : state) {
        auto page = std::make_unique<pos::SettingsPage>(*shop.controller, *shop.updater);
        page->resize(1920, 1080);
        page->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page->stockAlertsPanel()->details().size());
        state.PauseTiming();
        page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenSettingsPage)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// A controller notification until the page has drawn itself again.
void BM_NotificationRedraw(benchmark::State& state) {
    Shop& shop = Shop::instance();
    auto page = std::make_unique<pos::SettingsPage>(*shop.controller, *shop.updater);
    page->resize(1920, 1080);
    page->show();
    QCoreApplication::processEvents();
    pos::ControllerContext& ctx = pos::ControllerInternals::context(*shop.controller);
    for (auto _ : state) {
        ctx.notify();
        QCoreApplication::processEvents();
    }
    benchmark::DoNotOptimize(page->stockAlertsPanel()->details().size());
}
BENCHMARK(BM_NotificationRedraw)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

// Floor: the one catalogue pass behind the four stock counts.
void BM_FloorStockLoginAlerts(benchmark::State& state) {
    Shop& shop = Shop::instance();
    for (auto _ : state) {
        const pos::StockLoginAlerts alerts = shop.controller->backOffice().stockLoginAlerts();
        benchmark::DoNotOptimize(alerts.lowStock.size());
    }
}
BENCHMARK(BM_FloorStockLoginAlerts)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
