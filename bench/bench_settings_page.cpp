// The Settings page over a shop of 200,000 products, in the program's window: opening it on the General tab until
// its counts are drawn (after a stock change, and after another connection wrote, when the counts read the whole
// catalogue again beside the screens), opening it on each of the other tabs, and choosing every other tab after it
// opened, each with the longest step the event loop took; a controller notification redrawing it (with and without
// a stock change before it); the sign-in alert's four lists read, with the longest step meanwhile, beside the floor:
// one pass over the catalogue for them (BackOffice::stockLoginAlerts). The page's counts read the catalogue once and
// then only the products written since. The shop is a copy of the cached shop, removed at the end.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QTabBar>
#include <benchmark/benchmark.h>

#include "bench_shop_config.h"
#include "features/setup/compact_panels.h"
#include "features/setup/settings/settings_page.h"
#include "page_bench.h"
#include "page_reader_rounds.h"
#include "page_window.h"
#include "providers/back_office/back_office.h"
#include "providers/updater/app_updater_service.h"

namespace {

struct Shop : pos::bench::ShopRegister {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister({.folderName = "pos-bench-settings",
                        .receipts = 200'000,  // the stock benchmark's cached shop
                        .signedIn = pos::UserAccount{.id = "owner_1", .role = pos::UserRole::owner}}),
          updater(*config) {
        pos::bench::restartPeakMemory();
        pos::bench::AnonymousMemoryPeak::instance().start();
    }
    pos::AppUpdaterService updater;
};

// One product's stock written (untimed): the next redraw has to take it in.
void writeStockChange(Shop& shop) { pos::bench::lowerFirstProductStock(shop.context(), 80); }

// The stock alert counts the page shows are up to the store (read beside the screens in a shop this size).
bool stockAlertsCounted(Shop& shop) { return shop.controller->backOffice().currentStockAlertCounts().has_value(); }

// The page made on `tab` and placed in the window, shown and drawn.
std::unique_ptr<pos::SettingsPage> shownPage(Shop& shop, pos::bench::PageWindow& window, int tab) {
    auto page = std::make_unique<pos::SettingsPage>(*shop.controller, shop.updater, tab, &window);
    window.place(*page);
    QCoreApplication::processEvents();
    return page;
}

// From the page made to it shown with its counts, after `untimedWrite`; then, untimed, until the counts are current.
void openRounds(benchmark::State& state, const std::function<void()>& untimedWrite) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    pos::bench::openRounds(
        state, [&] { return shownPage(shop, window, pos::SettingsPage::general); },
        [&](const pos::SettingsPage& page) {
            return page.isTabBuilt(pos::SettingsPage::general) && stockAlertsCounted(shop);
        },
        "with_stock_alerts_ms", untimedWrite);
}
// After a stock change of the till's own.
void BM_OpenSettingsPage(benchmark::State& state) {
    openRounds(state, [] { writeStockChange(Shop::instance()); });
}
BENCHMARK(BM_OpenSettingsPage)->Unit(benchmark::kMillisecond)->Iterations(3);
// After another connection wrote (a sync pull, the LAN).
void BM_OpenSettingsPageAfterAnotherConnectionWrote(benchmark::State& state) {
    openRounds(state, [] { pos::bench::writeFromAnotherConnection(Shop::instance().context()); });
}
BENCHMARK(BM_OpenSettingsPageAfterAnotherConnectionWrote)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opened on another tab (the argument), as the shell does when a page links to it: to that tab built and drawn.
void BM_OpenSettingsPageOnTab(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const int tab = static_cast<int>(state.range(0));
    pos::bench::openRounds(
        state, [&] { return shownPage(shop, window, tab); },
        [tab](const pos::SettingsPage& page) { return page.isTabBuilt(tab); }, "drawn_ms");
}
BENCHMARK(BM_OpenSettingsPageOnTab)
    ->DenseRange(1, pos::SettingsPage::kTabCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Opened on the General tab (untimed), then every other tab chosen in turn on the tab bar, each built and drawn
// before the next.
void BM_ChooseEveryOtherTab(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = shownPage(shop, window, pos::SettingsPage::general);
        pos::bench::runEventsUntil(
            [&] { return page->isTabBuilt(pos::SettingsPage::general) && stockAlertsCounted(shop); });
        QCoreApplication::processEvents();
        state.ResumeTiming();
        pos::bench::LongestEventLoopStall stall;
        for (int tab = 1; tab < pos::SettingsPage::kTabCount; ++tab) {
            page->tabBar()->setCurrentIndex(tab);
            pos::bench::runEventsUntil([&] { return page->isTabBuilt(tab); });
            QCoreApplication::processEvents();
        }
        longestStep = std::max(longestStep, stall.stop());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_ChooseEveryOtherTab)->Unit(benchmark::kMillisecond)->Iterations(3);

// A controller notification until the page has drawn itself again; with `stockChanged`, one that follows a
// stock change (a sale, a restock).
void notificationRedraw(benchmark::State& state, bool stockChanged) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    auto page = shownPage(shop, window, pos::SettingsPage::general);
    pos::bench::runEventsUntil([&] { return page->isTabBuilt(pos::SettingsPage::general); });
    pos::bench::notificationRounds(state, shop.context(),
                                   stockChanged ? std::function<void()>([&shop] { writeStockChange(shop); }) : nullptr);
    benchmark::DoNotOptimize(page->stockAlertsPanel()->details().size());
}
void BM_NotificationRedraw(benchmark::State& state) { notificationRedraw(state, false); }
BENCHMARK(BM_NotificationRedraw)->Unit(benchmark::kMillisecond)->Iterations(20);
void BM_NotificationRedrawAfterStockChange(benchmark::State& state) { notificationRedraw(state, true); }
BENCHMARK(BM_NotificationRedrawAfterStockChange)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sign-in alert's four lists, from the ask to the answer (read beside the screens in a shop this size).
void BM_StockLoginAlerts(benchmark::State& state) {
    Shop& shop = Shop::instance();
    double longestStep = 0;
    for (auto _ : state) {
        pos::bench::LongestEventLoopStall stall;
        std::optional<pos::StockLoginAlerts> read;
        shop.controller->backOffice().readStockLoginAlerts(
            [&](pos::StockLoginAlerts alerts) { read = std::move(alerts); });
        pos::bench::runEventsUntil([&] { return read.has_value(); });
        longestStep = std::max(longestStep, stall.stop());
        benchmark::DoNotOptimize(read->lowStock.size());
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_StockLoginAlerts)->Unit(benchmark::kMillisecond)->Iterations(5);

// Floor: one catalogue pass for the four stock lists.
void BM_FloorStockLoginAlerts(benchmark::State& state) {
    Shop& shop = Shop::instance();
    for (auto _ : state) {
        const pos::StockLoginAlerts alerts = shop.controller->backOffice().stockLoginAlerts();
        benchmark::DoNotOptimize(alerts.lowStock.size());
    }
}
BENCHMARK(BM_FloorStockLoginAlerts)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
