// The sell page over a 200,000-product catalogue: opening it (its first page shown), the whole catalogue read
// and searchable beside it, one search keystroke and the refresh after a sale, beside the floor: a bare SQL LIKE
// over the same products (name, SKU or barcode, as the grid searches). Peak memory is reported at the end.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "bench_shop_config.h"
#include "config/app_config.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/search_input.h"
#include "features/sell/catalogue/barcode_entry_bar.h"
#include "features/sell/catalogue/product_grid.h"
#include "features/sell/sell_page.h"
#include "inventory/inventory_service.h"
#include "platform/data_protection.h"
#include "providers/demo_pos_controller.h"
#include "page_bench.h"
#include "shop_history.h"
#include "tests/controller_internals.h"

namespace {

constexpr int kProducts = 200'000;

pos::Product product(int i) {
    pos::Product p;
    p.id = fmt::format("product-{:06}", i);
    p.sku = fmt::format("SKU-{:06}", i);
    p.barcode = fmt::format("600{:09}", i);
    p.name = fmt::format("Item {:06} {}", (i * 7919) % kProducts, i % 7 == 0 ? "milk" : "bread");
    p.categoryId = fmt::format("category-{}", i % 40);
    p.unitPrice = 1 + (i % 500) / 4.0;
    p.stockOnHand = i % 90;
    p.isFavorite = i % 20 == 0;
    return p;
}

namespace fs = std::filesystem;

// One controller over a temporary folder with the catalogue, built on first use.
struct Shop {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop() {
        std::string path = (fs::temp_directory_path() / "pos-bench-sell-XXXXXX").string();
        if (!::mkdtemp(path.data())) std::abort();
        folder = path;
        config = std::make_unique<pos::AppConfig>(pos::bench::registerConfig(folder));
        auto protector = std::make_shared<pos::platform::UserKeyDataProtector>(folder / "keys" / "data-protection.key");
        controller = std::make_unique<pos::DemoPosController>(
            pos::ControllerOptions{.config = config.get(), .dataProtector = protector});
        pos::ControllerContext& ctx = pos::ControllerInternals::context(*controller);
        pos::ControllerInternals::seatOperator(ctx,
                                               pos::UserAccount{.id = "cashier_1", .role = pos::UserRole::cashier});
        pos::bench::saveBenchStoreProfile(*ctx.store, ctx.syncContext);
        pos::InventoryService inventory(*ctx.repository);
        std::vector<pos::Product> products;
        products.reserve(kProducts);
        for (int i = 0; i < kProducts; ++i) products.push_back(product(i));
        ctx.store->runInImmediateTransaction([&] { inventory.seed(products); });
    }
    ~Shop() {
        controller.reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::unique_ptr<pos::AppConfig> config;
    std::unique_ptr<pos::DemoPosController> controller;
};

// Runs events until the whole catalogue is read and searchable.
void waitForCatalogue(const pos::SellPage& page) {
    while (page.isCatalogueLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// A page at the till's size, shown, with its whole catalogue read.
std::unique_ptr<pos::SellPage> searchablePage(Shop& shop) {
    auto page = std::make_unique<pos::SellPage>(*shop.controller);
    page->resize(1366, 768);
    page->show();
    QCoreApplication::processEvents();
    waitForCatalogue(*page);
    return page;
}

// Opens the page on each iteration: until its first page shows, or until the whole catalogue is searchable.
void openPage(benchmark::State& state, bool untilSearchable) {
    Shop& shop = Shop::instance();
    for (auto _ : state) {
        auto page = std::make_unique<pos::SellPage>(*shop.controller);
        page->resize(1366, 768);
        page->show();
        QCoreApplication::processEvents();
        if (untilSearchable) waitForCatalogue(*page);
        benchmark::DoNotOptimize(page->productGrid()->model()->rowCount());
        // Closing the page (and stopping a read still running) is not part of opening it.
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}

void BM_OpenSellPage(benchmark::State& state) { openPage(state, false); }
BENCHMARK(BM_OpenSellPage)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// From sign-in to a search answered from the whole catalogue.
void BM_OpenUntilSearchable(benchmark::State& state) { openPage(state, true); }
BENCHMARK(BM_OpenUntilSearchable)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_SearchKeystroke(benchmark::State& state) {
    Shop& shop = Shop::instance();
    const auto shown = searchablePage(shop);
    pos::SellPage& page = *shown;
    auto* search = page.findItemBar()->searchInput();
    const QStringList queries{"m", "mi", "mil", "milk", "mil", "mi", "m", ""};
    int i = 0;
    for (auto _ : state) {
        search->setText(queries[i++ % queries.size()]);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page.productGrid()->model()->rowCount());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

// What the page does after a sale: the sold product's new stock is written, the controller tells the screens,
// and the grid shows the new stock. Each iteration writes one product and waits until the grid shows it.
void BM_SaleToGridRefreshed(benchmark::State& state) {
    Shop& shop = Shop::instance();
    const auto shown = searchablePage(shop);
    pos::SellPage& page = *shown;
    pos::bench::stockChangeUntilShown(state, pos::ControllerInternals::context(*shop.controller),
                                      *page.productGrid()->model());
}
BENCHMARK(BM_SaleToGridRefreshed)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

// Floor: the least a search can do, one LIKE over the products of the same store.
void BM_FloorSqlLike(benchmark::State& state) {
    pos::bench::floorSqlLike(state, Shop::instance().controller->databasePath(), {"%m%", "%mi%", "%mil%", "%milk%"});
}
BENCHMARK(BM_FloorSqlLike)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
