/*
 * Writes a shop of products and receipts to a temporary database once, then times opening it in
 * two ways: the bare store, and a whole controller built from the shop's configuration. Both
 * benchmarks share one LargeShop, filled by whichever asks for it first. They ask before their
 * timed loops, so the filling never counts. The database path comes from the same configuration
 * the controller is given.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "config/app_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"
#include "providers/demo_pos_controller.h"

// Controller construction and start-up load over a large shop, beside the floor: opening the same store alone.
namespace {

namespace fs = std::filesystem;
using namespace pos;

constexpr int kProducts = 200'000;
// Fewer than the products, so receipt i sells product i and the products from 100,000 upwards have
// no sales.
constexpr int kReceipts = 100'000;

class LargeShop {
public:
    // A function-local static: the first call pays for the whole fill, later calls return the same
    // shop, and it lives until the program exits.
    static LargeShop& instance() {
        static LargeShop shop;
        return shop;
    }
    const AppConfig& config() const { return *_config; }
    const fs::path& databasePath() const { return _databasePath; }
    const std::shared_ptr<const platform::DataProtector>& protector() const { return _protector; }

private:
    // The order matters: the path is derived from the configuration's data directory, and fill()
    // opens the store at that path.
    LargeShop() {
        _config = std::make_unique<AppConfig>(bench::registerConfig(_folder.path()));
        _protector = std::make_shared<platform::UserKeyDataProtector>(_folder / "keys" / "data-protection.key");
        _databasePath = fs::path(_config->resolvedDataDirectory()) / SqliteLocalStore::kDatabaseFileName;
        fill();
    }

    // One transaction covers all the rows; without it each insert would commit by itself and
    // filling would take far longer. The store is local, so it is closed again before any
    // benchmark opens the file.
    void fill() {
        SqliteLocalStore store(_databasePath);
        store.runInImmediateTransaction([&] {
            for (int i = 0; i < kProducts; ++i) {
                // Since 7919 shares no factor with 200,000, each name number occurs once but out
                // of id order: product 1 is "Item 007919" and product 26 is "Item 005894". The
                // largest product, about 1.58 billion, still fits an int. Prices run from 1.00 to
                // 125.75.
                store.upsertProduct(Product{.id = fmt::format("product-{:06}", i),
                                            .sku = fmt::format("SKU-{:06}", i),
                                            .name = fmt::format("Item {:06}", (i * 7919) % kProducts),
                                            .categoryId = fmt::format("category-{}", i % 40),
                                            .tenantId = "t1",
                                            .storeId = "s1",
                                            .branchId = "b1",
                                            .deviceId = "d1",
                                            .unitPrice = 1 + (i % 500) / 4.0,
                                            .stockOnHand = i % 90,
                                            .barcode = fmt::format("600{:09}", i),
                                            .updatedAt = DateTime::utc(2024, 1, 1)});
            }
            // Receipts as rows: one line and one cash payment each, two years of trading.
            SQLite::Database& db = store.connection();
            // The statements are prepared once on the store's own connection, so their rows join
            // the transaction already open.
            SQLite::Statement sale(db,
                                   "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, "
                                   "subtotal_amount, total_amount, status, created_at) "
                                   "VALUES (?, 't1', 's1', 'b1', 'd1', 'own_001', ?, ?, 'completed', ?)");
            SQLite::Statement line(db,
                                   "INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price) "
                                   "VALUES (?, ?, ?, 'Item', 1, ?)");
            SQLite::Statement payment(db,
                                      "INSERT INTO payments (id, sale_id, method, amount, received_at) "
                                      "VALUES (?, ?, 'cash', ?, ?)");
            for (int i = 0; i < kReceipts; ++i) {
                const std::string id = fmt::format("sale-{:07}", i);
                // The same formula as the product's unit price, so a receipt agrees with the
                // product it sells: number 10 costs 1 + 10 / 4 = 3.50.
                const double amount = 1 + (i % 500) / 4.0;
                // Receipts are 630 seconds apart, so 100,000 of them span about 729 days.
                const std::string at = DateTime::utc(2023, 1, 1).addSeconds(i * 630LL).toIso8601();
                sale.bind(1, id), sale.bind(2, amount), sale.bind(3, amount), sale.bind(4, at);
                // SQLite refuses new bindings on a statement that has run until it is reset, so
                // each row ends with a reset.
                sale.exec(), sale.reset();
                line.bind(1, id + "-1"), line.bind(2, id), line.bind(3, fmt::format("product-{:06}", i % kProducts));
                line.bind(4, amount), line.exec(), line.reset();
                payment.bind(1, id + "-p"), payment.bind(2, id), payment.bind(3, amount), payment.bind(4, at);
                payment.exec(), payment.reset();
            }
        });
        // Placed after the transaction because a checkpoint cannot run while the write is still
        // open.
        store.checkpoint();
    }

    // Declared first so that it is there for the constructor body and is destroyed after the other
    // members.
    bench::BenchFolder _folder{"pos-bench-controller"};
    fs::path _databasePath;
    std::unique_ptr<AppConfig> _config;
    std::shared_ptr<const platform::DataProtector> _protector;
};

using pos::bench::application;

// The floor: the store's own opening (schema step included) over the same file.
void BM_OpenStoreAlone(benchmark::State& state) {
    // Fetched before the loop to keep the first-use fill out of the timing. Each iteration then
    // both opens and closes the store, so closing is part of the floor.
    const LargeShop& shop = LargeShop::instance();
    for (auto _ : state) {
        SqliteLocalStore store(shop.databasePath());
        benchmark::DoNotOptimize(store.isDisposed());
    }
}
BENCHMARK(BM_OpenStoreAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ControllerConstructionAndStartupLoad(benchmark::State& state) {
    application();
    const LargeShop& shop = LargeShop::instance();
    { DemoPosController first({.config = &shop.config(), .dataProtector = shop.protector()}); }  // seeds once
    // Only the status message is read between construction and dispose(), so the figure is what
    // the constructor does itself, plus the teardown.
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
