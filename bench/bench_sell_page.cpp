// The sell page over a 200,000-product catalogue: opening it (its first page shown), the whole catalogue read
// and searchable beside it, one search keystroke and the refresh after a sale, beside the floor: a bare SQL LIKE
// over the same products (name, SKU or barcode, as the grid searches). Peak memory is reported at the end.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "config/app_config.h"
#include "core_domain/entities/catalogue_entry.h"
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
#include "page_window.h"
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
        config = std::make_unique<pos::AppConfig>(pos::bench::registerConfig(folder.path()));
        auto protector = std::make_shared<pos::platform::UserKeyDataProtector>(folder / "keys" / "data-protection.key");
        controller = std::make_unique<pos::DemoPosController>(
            pos::ControllerOptions{.config = config.get(), .dataProtector = protector});
        pos::ControllerContext& ctx = pos::ControllerInternals::context(*controller);
        pos::ControllerInternals::seatOperator(ctx,
                                               pos::UserAccount{.id = "cashier_1", .role = pos::UserRole::cashier});
        pos::bench::saveBenchStoreProfile(*ctx.store, ctx.syncContext);
        pos::InventoryService inventory(*ctx.repository);
        {
            std::vector<pos::Product> products;
            products.reserve(kProducts);
            for (int i = 0; i < kProducts; ++i) products.push_back(product(i));
            ctx.store->runInImmediateTransaction([&] { inventory.seed(products); });
        }
        pos::bench::restartPeakMemory();
        pos::bench::AnonymousMemoryPeak::instance().start();
    }
    ~Shop() { controller.reset(); }
    pos::bench::BenchFolder folder{"pos-bench-sell"};
    std::unique_ptr<pos::AppConfig> config;
    std::unique_ptr<pos::DemoPosController> controller;
};

// Runs events until the whole catalogue is read and searchable.
void waitForCatalogue(const pos::SellPage& page) {
    pos::bench::runEventsUntil([&] { return !page.isCatalogueLoading(); });
}

// A page in the till's window, shown, with its whole catalogue read.
std::unique_ptr<pos::SellPage> searchablePage(Shop& shop, pos::bench::PageWindow& window) {
    auto page = std::make_unique<pos::SellPage>(*shop.controller, std::function<void(const std::string&)>{}, &window);
    window.place(*page);
    QCoreApplication::processEvents();
    waitForCatalogue(*page);
    return page;
}

// Opens the page on each iteration: until its first page shows, or until the whole catalogue is searchable. The
// longest step the event loop took over the open, and over closing the page (a read may still run when the first
// page shows), as counters.
void openPage(benchmark::State& state, bool untilSearchable) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    double longestStep = 0;
    double longestCloseStep = 0;
    for (auto _ : state) {
        pos::bench::LongestEventLoopStall stall;
        auto page =
            std::make_unique<pos::SellPage>(*shop.controller, std::function<void(const std::string&)>{}, &window);
        window.place(*page);
        QCoreApplication::processEvents();
        if (untilSearchable) waitForCatalogue(*page);
        benchmark::DoNotOptimize(page->productGrid()->model()->rowCount());
        longestStep = std::max(longestStep, stall.stop());
        // Closing the page (and stopping a read still running) is not part of opening it.
        state.PauseTiming();
        pos::bench::LongestEventLoopStall closing;
        page.reset();
        QCoreApplication::processEvents();
        longestCloseStep = std::max(longestCloseStep, closing.stop());
        state.ResumeTiming();
    }
    state.counters["longest_ui_step_ms"] = longestStep;
    state.counters["longest_close_step_ms"] = longestCloseStep;
}

void BM_OpenSellPage(benchmark::State& state) { openPage(state, false); }
BENCHMARK(BM_OpenSellPage)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// From sign-in to a search answered from the whole catalogue.
void BM_OpenUntilSearchable(benchmark::State& state) { openPage(state, true); }
BENCHMARK(BM_OpenUntilSearchable)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SearchKeystroke(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto shown = searchablePage(shop, window);
    pos::SellPage& page = *shown;
    auto* search = page.findItemBar()->searchInput();
    const QStringList queries{"m", "mi", "mil", "milk", "mil", "mi", "m", ""};
    int i = 0;
    double longestStep = 0;
    for (auto _ : state) {
        pos::bench::LongestEventLoopStall stall;
        search->setText(queries[i++ % queries.size()]);
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
        benchmark::DoNotOptimize(page.productGrid()->model()->rowCount());
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);

// What the page does after a sale: the sold product's new stock is written, the controller tells the screens,
// and the grid shows the new stock. Each iteration writes one product and waits until the grid shows it.
void BM_SaleToGridRefreshed(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto shown = searchablePage(shop, window);
    pos::SellPage& page = *shown;
    pos::bench::stockChangeUntilShown(state, pos::ControllerInternals::context(*shop.controller),
                                      *page.productGrid()->model());
}
BENCHMARK(BM_SaleToGridRefreshed)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

// Floor: the least a search can do, one LIKE over the products of the same store.
void BM_FloorSqlLike(benchmark::State& state) {
    pos::bench::floorSqlLike(state, Shop::instance().controller->databasePath(), {"%m%", "%mi%", "%mil%", "%milk%"});
}
BENCHMARK(BM_FloorSqlLike)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);

// Floor of a searchable catalogue: the same rows read by raw SQL into the entries the search holds, in table
// order (no list order, no search keys).
void BM_FloorRawCatalogueRead(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(Shop::instance().controller->databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, sku, name, category_id, barcode, image_url, unit_price, cost_price, "
                       "stock_on_hand, reorder_level, is_available, unit_type, is_favorite, pos_color, "
                       "is_stock_tracked, expiry_date FROM products NOT INDEXED WHERE tenant_id = 't1' AND store_id = 's1'",
                       -1, &statement, nullptr);
    const auto text = [statement](int column) {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return chars ? std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                     : std::string();
    };
    const auto optionalText = [&](int column) {
        return sqlite3_column_type(statement, column) == SQLITE_NULL ? std::nullopt
                                                                      : std::optional<std::string>(text(column));
    };
    for (auto _ : state) {
        std::vector<pos::CatalogueEntry> entries;
        entries.reserve(kProducts);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            pos::CatalogueEntry& e = entries.emplace_back();
            e.id = text(0);
            e.sku = text(1);
            e.name = text(2);
            e.categoryId = text(3);
            e.barcode = optionalText(4);
            e.imageUrl = optionalText(5);
            e.unitPrice = sqlite3_column_double(statement, 6);
            e.costPrice = sqlite3_column_double(statement, 7);
            e.stockOnHand = sqlite3_column_int64(statement, 8);
            e.reorderLevel = sqlite3_column_int64(statement, 9);
            e.isAvailable = sqlite3_column_int64(statement, 10) == 1;
            e.customUnitTypeName = optionalText(11);
            e.isFavorite = sqlite3_column_int64(statement, 12) == 1;
            e.posColor = optionalText(13);
            e.isStockTracked = sqlite3_column_int64(statement, 14) == 1;
            if (const auto expiry = optionalText(15)) e.expiryDate = pos::DateTime::parse(*expiry);
        }
        sqlite3_reset(statement);
        if (entries.size() != static_cast<std::size_t>(kProducts)) state.SkipWithError("not every product read");
        benchmark::DoNotOptimize(entries.data());
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_FloorRawCatalogueRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
