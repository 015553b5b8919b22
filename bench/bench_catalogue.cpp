/*
 * Times single-code look-ups, a full listing and paged reads of products in SqliteLocalStore, with
 * one bare SELECT as the lower bound. The benchmarks share one Catalogue, filled by whichever of
 * them runs first, and fetch it before their timing loop so that the fill is not measured. They
 * only read from it, so their order does not change the data. The codes meant to be found are
 * literals that match what product() gives number 123457, so a change to its formats must be
 * carried over to them.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_folder.h"
#include "data_local/store/sqlite_local_store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProducts = 200'000;

// One catalogue of kProducts products in a temporary folder, built on first use and removed at exit.
class Catalogue {
public:
    static Catalogue& instance() {
        static Catalogue catalogue;
        return catalogue;
    }
    pos::SqliteLocalStore& store() { return *_store; }
    const pos::ScopeFilter& shop() const { return _shop; }

private:
    Catalogue() {
        _store = std::make_unique<pos::SqliteLocalStore>(_folder / pos::SqliteLocalStore::kDatabaseFileName);
        // One transaction around the whole fill, so SQLite does not commit each product by itself.
        _store->runInImmediateTransaction([&] {
            for (int i = 0; i < kProducts; ++i) _store->upsertProduct(product(i));
        });
    }

    // Every product has a SKU and a barcode; one in ten is shared by every branch, one in twenty is a favourite.
    static pos::Product product(int i) {
        pos::Product p;
        p.id = fmt::format("product-{:06}", i);
        p.sku = fmt::format("SKU-{:06}", i);
        p.barcode = fmt::format("600{:09}", i);
        // 7919 shares no factor with 200,000, so names stay distinct but run in another order than
        // the ids: 1 gives Item 007919, 26 gives Item 005894. The largest product, 199,999 * 7919
        // = 1,583,792,081, still fits a 32-bit int.
        p.name = fmt::format("Item {:06}", (i * 7919) % kProducts);
        p.categoryId = fmt::format("category-{}", i % 40);
        p.tenantId = "tenant-1";
        p.storeId = "store-1";
        // Multiples of ten keep no branch; the shop filter must still return them, as
        // BM_ListProducts expects the full count.
        if (i % 10 != 0) p.branchId = "branch-1";
        p.deviceId = "device-1";
        p.unitPrice = 1 + (i % 500) / 4.0;
        p.stockOnHand = i % 90;
        p.isFavorite = i % 20 == 0;
        p.updatedAt = pos::DateTime::utc(2024, 1, 1);
        return p;
    }

    // Declared before the store so that it is destroyed after it: the database is closed before
    // its folder goes.
    pos::bench::BenchFolder _folder{"pos-bench-catalogue"};
    std::unique_ptr<pos::SqliteLocalStore> _store;
    pos::ScopeFilter _shop{.branchId = "branch-1", .deviceId = "device-1", .storeId = "store-1", .tenantId = "tenant-1"};
};

void BM_FindProductByBarcode(benchmark::State& state) {
    Catalogue& catalogue = Catalogue::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalogue.store().findProductByBarcode("600000123457", catalogue.shop()));
    }
}
BENCHMARK(BM_FindProductByBarcode)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FindProductBySku(benchmark::State& state) {
    Catalogue& catalogue = Catalogue::instance();
    for (auto _ : state) {
        // No barcode starts with SKU-, so the same method can match this code only through the
        // SKU.
        benchmark::DoNotOptimize(catalogue.store().findProductByBarcode("SKU-123457", catalogue.shop()));
    }
}
BENCHMARK(BM_FindProductBySku)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FindUnknownCode(benchmark::State& state) {
    Catalogue& catalogue = Catalogue::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalogue.store().findProductByBarcode("999999999999", catalogue.shop()));
    }
}
BENCHMARK(BM_FindUnknownCode)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor of a scan: the same indexed SELECT, prepared once, its row read by position.
void BM_RawIndexedBarcodeSelect(benchmark::State& state) {
    Catalogue& catalogue = Catalogue::instance();
    // An equality on branch_id cannot match a product without a branch; number 123457 has one, as
    // it is not a multiple of ten.
    SQLite::Statement query(catalogue.store().connection(),
                            "SELECT * FROM products WHERE tenant_id = ? AND store_id = ? AND branch_id = ? "
                            "AND barcode = ? LIMIT 1");
    for (auto _ : state) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        query.reset();
        query.bind(1, "tenant-1");
        query.bind(2, "store-1");
        query.bind(3, "branch-1");
        query.bind(4, "600000123457");
        if (!query.executeStep()) state.SkipWithError("not found");
        benchmark::DoNotOptimize(query.getColumn(0).getText());
    }
}
BENCHMARK(BM_RawIndexedBarcodeSelect)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ListProducts(benchmark::State& state) {
    Catalogue& catalogue = Catalogue::instance();
    for (auto _ : state) {
        const auto products = catalogue.store().getAllProducts(catalogue.shop());
        if (products.size() != static_cast<std::size_t>(kProducts)) state.SkipWithError("catalogue incomplete");
        benchmark::DoNotOptimize(products.data());
    }
}
BENCHMARK(BM_ListProducts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A screen's page of 100 products: the first one, and one a thousand pages in (reached once, untimed).
void BM_ProductPage(benchmark::State& state) {
    Catalogue& catalogue = Catalogue::instance();
    std::optional<pos::ProductPageCursor> start;
    // The cursor is the last row before the wanted page: offset 100,000 takes row 99,999 of the
    // full listing, so the listing and the pages must sort alike. The row is copied because the
    // listing is a temporary.
    if (state.range(0) > 0) {
        const auto before =
            catalogue.store().getAllProducts(catalogue.shop())[static_cast<std::size_t>(state.range(0) - 1)];
        start = pos::ProductPageCursor{before.isFavorite ? 1 : 0, before.name, before.id};
    }
    for (auto _ : state) {
        const auto page = catalogue.store().getProductPage(catalogue.shop(), start, 100);
        if (page.products.size() != 100) state.SkipWithError("short page");
        benchmark::DoNotOptimize(page.products.data());
    }
}
BENCHMARK(BM_ProductPage)
    ->ArgName("offset")
    ->Arg(0)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
