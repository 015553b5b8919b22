// The Catalog and Staff pages over a shop of 200,000 products and 200,000 receipts: opening each and a controller
// notification redrawing it, with the longest step the event loop took meanwhile. The shop is a copy of the cached
// shop, removed at the end.
#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "features/setup/staff/staff_page.h"
#include "features/stock/category_management_page.h"
#include "page_bench.h"
#include "page_window.h"
#include "providers/controller_context.h"

namespace {

struct Shop : pos::bench::ShopRegister {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister({.folderName = "pos-bench-catalog-staff",
                        .receipts = 200'000,
                        .signedIn = pos::UserAccount{.id = "owner_1", .role = pos::UserRole::owner}}) {}
};

template <class Page>
void openRounds(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    double longest = 0;
    for (auto _ : state) {
        pos::bench::LongestEventLoopStall stall;
        auto page = std::make_unique<Page>(*shop.controller);
        window.place(*page);
        QCoreApplication::processEvents();
        longest = std::max(longest, stall.stop());
        state.PauseTiming();
        page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_ui_step_ms"] = longest;
}
void BM_OpenCatalogPage(benchmark::State& state) { openRounds<pos::CategoryManagementPage>(state); }
BENCHMARK(BM_OpenCatalogPage)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_OpenStaffPage(benchmark::State& state) { openRounds<pos::StaffPage>(state); }
BENCHMARK(BM_OpenStaffPage)->Unit(benchmark::kMillisecond)->Iterations(5);

template <class Page>
void notificationRounds(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    auto page = std::make_unique<Page>(*shop.controller);
    window.place(*page);
    QCoreApplication::processEvents();
    pos::bench::notificationRounds(state, shop.context());
}
void BM_CatalogNotification(benchmark::State& state) { notificationRounds<pos::CategoryManagementPage>(state); }
BENCHMARK(BM_CatalogNotification)->Unit(benchmark::kMillisecond)->Iterations(10);
void BM_StaffNotification(benchmark::State& state) { notificationRounds<pos::StaffPage>(state); }
BENCHMARK(BM_StaffNotification)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
