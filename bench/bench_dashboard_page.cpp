// The Dashboard over a shop of 200,000 products and 200,000 receipts: opening it (also after another connection
// wrote, when the stock alert tally reads the whole catalogue again) and a controller notification redrawing it,
// with and without a stock change before it, each open with the longest step the event loop took. Beside them, the
// floor: counting the catalogue on its index, the least a "Total products" card can cost. The shop is a copy of the
// cached shop, removed at the end.
#include <cstdint>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "bench_shop_config.h"
#include "features/dashboard/dashboard_page.h"
#include "page_bench.h"
#include "page_reader_rounds.h"
#include "page_window.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"

namespace {

struct Shop : pos::bench::ShopRegister {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister({.folderName = "pos-bench-dashboard",
                        .receipts = 200'000,
                        .signedIn = pos::UserAccount{.id = "owner_1", .role = pos::UserRole::owner}}) {
        pos::bench::restartPeakMemory();
        pos::bench::AnonymousMemoryPeak::instance().start();
    }
};

// One product's stock written (untimed): the next redraw has to take it in.
void writeStockChange(Shop& shop) { pos::bench::lowerFirstProductStock(shop.context(), 8); }

std::unique_ptr<pos::DashboardPage> shownPage(Shop& shop, pos::bench::PageWindow& window) {
    auto page = std::make_unique<pos::DashboardPage>(*shop.controller, pos::DashboardCallbacks{}, &window);
    window.place(*page);
    QCoreApplication::processEvents();
    return page;
}

// The stock alert counts the page shows are up to the store (read beside the screens in a shop this size).
bool stockAlertsCounted(Shop& shop) { return shop.controller->backOffice().currentStockAlertCounts().has_value(); }

// From the page made to it shown; then, untimed, until the stock alert counts it shows are current.
void openRounds(benchmark::State& state, const std::function<void()>& untimedWrite) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    pos::bench::openRounds(
        state, [&] { return shownPage(shop, window); },
        [&](const pos::DashboardPage&) { return stockAlertsCounted(shop); }, "with_stock_alerts_ms", untimedWrite);
}
void BM_OpenDashboard(benchmark::State& state) { openRounds(state, nullptr); }
BENCHMARK(BM_OpenDashboard)->Unit(benchmark::kMillisecond)->Iterations(5);
// After another connection wrote (a sync pull, the LAN): the stock alert tally reads the whole catalogue again.
void BM_OpenDashboardAfterAnotherConnectionWrote(benchmark::State& state) {
    openRounds(state, [] { pos::bench::writeFromAnotherConnection(Shop::instance().context()); });
}
BENCHMARK(BM_OpenDashboardAfterAnotherConnectionWrote)->Unit(benchmark::kMillisecond)->Iterations(5);

void notificationRedraw(benchmark::State& state, bool stockChanged) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    auto page = shownPage(shop, window);
    pos::bench::notificationRounds(state, shop.context(),
                                   stockChanged ? std::function<void()>([&shop] { writeStockChange(shop); }) : nullptr);
}
void BM_DashboardRedraw(benchmark::State& state) { notificationRedraw(state, false); }
BENCHMARK(BM_DashboardRedraw)->Unit(benchmark::kMillisecond)->Iterations(10);
void BM_DashboardRedrawAfterStockChange(benchmark::State& state) { notificationRedraw(state, true); }
BENCHMARK(BM_DashboardRedrawAfterStockChange)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FloorCountProducts(benchmark::State& state) {
    Shop& shop = Shop::instance();
    for (auto _ : state) benchmark::DoNotOptimize(shop.context().store->countProducts());
}
BENCHMARK(BM_FloorCountProducts)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
