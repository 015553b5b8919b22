// The Catalog and Staff pages over a shop of 200,000 products and 200,000 receipts: opening each (also after another
// connection wrote) and a controller notification redrawing it, with the longest step the event loop took
// meanwhile. The shop is a copy of the cached shop, removed at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <memory>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "features/setup/staff/staff_page.h"
#include "features/stock/category_management_page.h"
#include "page_bench.h"
#include "page_reader_rounds.h"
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
std::unique_ptr<Page> shownPage(pos::bench::PageWindow& window) {
    auto page = std::make_unique<Page>(*Shop::instance().controller, &window);
    window.place(*page);
    QCoreApplication::processEvents();
    return page;
}

// What the Catalog page shows is complete once its item counts arrived (counted beside it in a shop this size).
bool countsShown(const pos::CategoryManagementPage& page) { return !page.isLoading(); }
// The Staff page is complete once its Roles and Access tabs are built, a turn after the page.
bool staffShown(const pos::StaffPage& page) { return page.isComplete(); }

void writeFromAnotherConnection() { pos::bench::writeFromAnotherConnection(Shop::instance().context()); }

template <class Page>
void openRounds(benchmark::State& state, bool (*shown)(const Page&), const std::function<void()>& untimedWrite) {
    Shop::instance();  // made before the rounds
    pos::bench::PageWindow window;
    pos::bench::openRounds(
        state, [&] { return shownPage<Page>(window); }, shown, "until_shown_ms", untimedWrite);
}
void BM_OpenCatalogPage(benchmark::State& state) { openRounds(state, countsShown, nullptr); }
BENCHMARK(BM_OpenCatalogPage)->Unit(benchmark::kMillisecond)->Iterations(5);
// After another connection wrote (a sync pull, the LAN): the item counts the store kept are stale.
void BM_OpenCatalogPageAfterAnotherConnectionWrote(benchmark::State& state) {
    openRounds(state, countsShown, writeFromAnotherConnection);
}
BENCHMARK(BM_OpenCatalogPageAfterAnotherConnectionWrote)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_OpenStaffPage(benchmark::State& state) { openRounds(state, staffShown, nullptr); }
BENCHMARK(BM_OpenStaffPage)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_OpenStaffPageAfterAnotherConnectionWrote(benchmark::State& state) {
    openRounds(state, staffShown, writeFromAnotherConnection);
}
BENCHMARK(BM_OpenStaffPageAfterAnotherConnectionWrote)->Unit(benchmark::kMillisecond)->Iterations(5);

// Notifications to a page complete with what it read (an earlier round's write leaves its counts to read first).
template <class Page>
void notificationRounds(benchmark::State& state, bool (*shown)(const Page&)) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    auto page = shownPage<Page>(window);
    pos::bench::runEventsUntil([&] { return shown(*page); });
    pos::bench::notificationRounds(state, shop.context());
}
void BM_CatalogNotification(benchmark::State& state) { notificationRounds(state, countsShown); }
BENCHMARK(BM_CatalogNotification)->Unit(benchmark::kMillisecond)->Iterations(10);
void BM_StaffNotification(benchmark::State& state) { notificationRounds(state, staffShown); }
BENCHMARK(BM_StaffNotification)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
