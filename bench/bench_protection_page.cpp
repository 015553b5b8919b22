// The Backup & Sync page over a shop of 50,000 products that never went online, with 100,002 live outbox tasks of
// its scope: opening it (to its first screen, then until the outbox facts read beside it are shown), a notification
// with nothing written, one after a write and one after a sale, each with the longest step the event loop took;
// beside the outbox facts read whole on the UI thread, as every open and every notification read them before.
// The shop is a copy of the cached 50,000-product shop with the tasks added, removed at the end.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_shop_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "features/protection/protection_page.h"
#include "page_bench.h"
#include "page_reader_rounds.h"
#include "page_window.h"
#include "providers/demo_pos_controller.h"
#include "providers/protection/protection_queue.h"
#include "providers/protection/support_bundles.h"
#include "tests/controller_internals.h"

namespace {

constexpr int kProducts = 50'000;
// Six live tasks each (a sale and its five stock movements): 100,002 tasks.
constexpr std::int64_t kQueuedReceipts = 16'667;

// One controller over a copy of the cached shop with the tasks, made on first use.
struct Shop : pos::bench::ShopRegister {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister({.folderName = "pos-bench-protection",
                        .products = kProducts,
                        .signedIn = pos::UserAccount{.id = "manager_1", .role = pos::UserRole::manager},
                        .prepare = [](pos::SqliteLocalStore& store) {
                            pos::bench::growHistory(store, 0, kQueuedReceipts, kProducts, false);
                        }}) {
        pos::bench::restartPeakMemory();
        pos::bench::AnonymousMemoryPeak::instance().start();
    }
    pos::ProtectionQueue& queue() const { return controller->supportBundles().queue(); }
};

// Shown in the window, and its outbox facts read (on the page's worker) and drawn.
std::unique_ptr<pos::ProtectionPage> shownPage(Shop& shop, pos::bench::PageWindow& window) {
    auto page = std::make_unique<pos::ProtectionPage>(*shop.controller, &window);
    window.place(*page);
    QCoreApplication::processEvents();
    return page;
}

std::unique_ptr<pos::ProtectionPage> shownWithFacts(Shop& shop, pos::bench::PageWindow& window) {
    auto page = shownPage(shop, window);
    pos::bench::readerAnswered(*page);
    return page;
}

// From the page made to its first screen drawn; then, untimed, until the outbox facts read on the page's worker
// are shown, as a counter.
void BM_OpenProtectionPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    pos::bench::openRounds(
        state, [&] { return shownPage(shop, window); }, pos::bench::notLoading<pos::ProtectionPage>, "with_facts_ms");
}
BENCHMARK(BM_OpenProtectionPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// A notification with nothing written, the page open with its facts: the page redraws from what it read.
void BM_NotificationNothingWritten(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto page = shownWithFacts(shop, window);
    pos::bench::nothingWrittenRounds(state, shop.context(), *page);
}
BENCHMARK(BM_NotificationNothingWritten)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A product's stock written (untimed) and notified: the page redraws at once, its queue areas saying they are
// read, and shows the facts of the new read; timed until they are shown.
void BM_NotificationAfterAWrite(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto page = shownWithFacts(shop, window);
    pos::bench::afterAWriteRounds(state, shop.context(), *page,
                                  [&] { pos::bench::lowerFirstProductStock(shop.context(), 80); });
}
BENCHMARK(BM_NotificationAfterAWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// What each open and each notification of the page did on the UI thread before: every live task of the scope
// read, the report built and the failed and latest tasks picked.
void BM_OutboxFactsReadWhole(benchmark::State& state) {
    Shop& shop = Shop::instance();
    std::int64_t total = 0;
    for (auto _ : state) total = shop.queue().pageFacts().report.totalTasks;
    if (total != kQueuedReceipts * 6) state.SkipWithError("the outbox does not hold the shop's tasks");
    state.counters["tasks"] = static_cast<double>(total);
}
BENCHMARK(BM_OutboxFactsReadWhole)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Last, as it grows the outbox the others count: a sale rung up (untimed: its receipt, five stock movements and
// their six outbox tasks written) and notified; the page reads the outbox again beside the screen and redraws the
// tab on screen with the new figures. Timed until they are shown.
void BM_NotificationAfterASale(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto page = shownWithFacts(shop, window);
    static std::int64_t sale = kQueuedReceipts;
    pos::bench::afterAWriteRounds(state, shop.context(), *page, [&] {
        pos::bench::growHistory(*shop.context().store, sale, sale + 1, kProducts, false);
        ++sale;
    });
}
BENCHMARK(BM_NotificationAfterASale)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
