/*
 * Measures catalogue commands on a complete register and, beside them, the bare writes those
 * commands come down to. Product saves, their clash checks and their floor share one large
 * register from largeCatalogue(), while each stock import run gets a new, empty Register that is
 * built and destroyed with the timer paused. The import and its bare-statement floor both start
 * from stockListRows(): importedRows() runs one import, collects the rows it added, and the floor
 * writes those rows again. Each benchmark calls application() before it touches a register.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_event_loop.h"
#include "config/app_config.h"
#include "tests/controller_internals.h"
#include "bench_shop_config.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/catalogue_key_lookup.h"
#include "inventory/inventory_service.h"
#include "platform/data_protection.h"
#include "providers/catalogue/catalogue.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "shop_history.h"
#include "sync_engine/sync_coordinator.h"
#include "written_rows.h"

// The catalogue commands beside the store work they wrap. Goals: a product save among 200,000 products within
// 100 ms (floor: the product and its sync task upserted directly); a 50,000-row stock list within 8 s (floor:
// every row the import adds written again by bare prepared statements in one transaction; the same products,
// movements and tasks committed in one store batch are shown beside it).
namespace {

namespace fs = std::filesystem;
using namespace pos;

// Also the modulus for names in Register::product, whatever the size of the register being filled.
constexpr int kProducts = 200'000;
constexpr int kImportRows = 50'000;

using pos::bench::application;
using pos::bench::LongestEventLoopStall;
using pos::bench::settle;


// A register with an owner signed in, over its own temporary folder; optionally filled with products.
class Register {
public:
    // Builds in dependency order: configuration and protector first, then the controller that
    // takes them, then the data written through the controller's own store. The owner is seated
    // directly, without a login, so commands can run as soon as the constructor returns.
    explicit Register(int products) {
        _config = std::make_unique<AppConfig>(bench::registerConfig(_folder.path()));
        _protector = std::make_shared<platform::UserKeyDataProtector>(_folder / "keys" / "data-protection.key");
        _controller = std::make_unique<DemoPosController>(
            ControllerOptions{.config = _config.get(), .dataProtector = _protector});
        ControllerContext& ctx = ControllerInternals::context(*_controller);
        const SyncContext& scope = ctx.syncContext;
        bench::saveBenchStoreProfile(*ctx.store, scope);
        // A single transaction for the whole fill; with 0 products it writes nothing.
        ctx.store->runInImmediateTransaction([&] {
            for (int i = 0; i < products; ++i) ctx.store->upsertProduct(product(scope, i, "existing"));
        });
        ControllerInternals::seatOperator(ctx, UserAccount{.id = "bench_owner",
                                          .username = "bench",
                                          .displayName = "Bench",
                                          .role = UserRole::owner,
                                          .tenantId = scope.tenantId,
                                          .storeId = scope.storeId,
                                          .branchId = scope.branchId,
                                          .deviceId = scope.deviceId});
    }
    // The controller is disposed while the configuration, protector and folder still exist; the
    // members are destroyed only after this body.
    ~Register() { _controller->dispose(); }
    DemoPosController& controller() { return *_controller; }
    ControllerContext& context() { return ControllerInternals::context(*_controller); }

    // The kind becomes the id's prefix and selects the code ranges: "existing" gets SKU- and 600,
    // any other kind NEW- and 700. Number 7 of kind "floor" is floor-000007 with SKU NEW-000007,
    // barcode 700000000007 and name Item 055433. Two kinds other than "existing" would therefore
    // share SKUs and barcodes if they were put in the same register.
    static Product product(const SyncContext& scope, int i, const std::string& kind) {
        return Product{.id = fmt::format("{}-{:06}", kind, i),
                       .sku = fmt::format("{}-{:06}", kind == "existing" ? "SKU" : "NEW", i),
                       .name = fmt::format("Item {:06}", (i * 7919) % kProducts),
                       .categoryId = "general",
                       .tenantId = scope.tenantId,
                       .storeId = scope.storeId,
                       .branchId = scope.branchId,
                       .deviceId = scope.deviceId,
                       .unitPrice = 1 + (i % 500) / 4.0,
                       .stockOnHand = 10,
                       .barcode = fmt::format("{}{:09}", kind == "existing" ? "600" : "700", i),
                       .updatedAt = DateTime::utc(2024, 1, 1)};
    }

private:
    // The order of these members matters: they are destroyed from the last to the first, so the
    // controller goes before the configuration it holds by pointer, and the folder goes last.
    bench::BenchFolder _folder{"pos-bench-catalogue"};
    std::unique_ptr<AppConfig> _config;
    std::shared_ptr<const platform::DataProtector> _protector;
    std::unique_ptr<DemoPosController> _controller;
};

// Filled on the first call and kept until exit. Callers fetch it before their timing loop, so the
// 200,000 inserts are not measured, and products written by one benchmark remain for the next.
Register& largeCatalogue() {
    static Register shop(kProducts);
    return shop;
}

void BM_ProductUpsertFloor(benchmark::State& state) {
    application();
    ControllerContext& ctx = largeCatalogue().context();
    int i = 0;
    for (auto _ : state) {
        const Product product = Register::product(ctx.syncContext, i++, "floor");
        // Goes straight to the repository, past the catalogue command and its clash checks;
        // building the product and its task is part of the measured time.
        ScopedMutationBatch batch{.productsToUpsert = {product}};
        batch.syncTasks.push_back(
            ctx.syncCoordinator->preparePendingTask(product.id, "product", SyncOperation::create, product.toMap()));
        ctx.repository->commitScopedMutationBatch(batch);
    }
}
// The fixed count keeps the shared register close to its nominal size: 50 products are added here
// and another 50 by BM_SaveProduct.
BENCHMARK(BM_ProductUpsertFloor)->Unit(benchmark::kMillisecond)->Iterations(50);

// The save's two clash checks, each a scan of one index of the scope.
void BM_SkuAndBarcodeHolders(benchmark::State& state) {
    application();
    PosRepository& repository = *largeCatalogue().context().repository;
    const ScopeFilter scope = InventoryService(repository).scope();
    CatalogueKeyLookup lookup(repository);
    int i = 0;
    for (auto _ : state) {
        // Seeded SKUs start with SKU- or NEW- and seeded barcodes with digits, so both searches
        // end without a match, as they do when a product with new codes is saved.
        benchmark::DoNotOptimize(lookup.productWithSku(fmt::format("FREE-{}", i), scope, std::nullopt));
        benchmark::DoNotOptimize(lookup.productWithBarcode(fmt::format("free{}", i++), scope, std::nullopt));
    }
}
BENCHMARK(BM_SkuAndBarcodeHolders)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SaveProduct(benchmark::State& state) {
    application();
    Catalogue& catalogue = largeCatalogue().controller().catalogue();
    int i = 0;
    for (auto _ : state) {
        // Barcodes starting with 800 lie outside the 600 and 700 ranges of Register::product, so
        // each save brings a new one: the first is 800000000000, the last of 50 is 800000000049.
        ProductSaveInput input{.sku = "",
                               .name = fmt::format("Saved {:06}", i),
                               .categoryId = "general",
                               .unitPrice = 4.5,
                               .costPrice = 3,
                               .barcode = fmt::format("800{:09}", i)};
        ++i;
        // The command reports failure through its result and leaves the reason in the status
        // message. SkipWithError does not leave the loop by itself, hence the break.
        if (!settle(catalogue.saveOrUpdateProduct(std::move(input)))) {
            state.SkipWithError(largeCatalogue().controller().statusMessage().c_str());
            break;
        }
    }
}
BENCHMARK(BM_SaveProduct)->Unit(benchmark::kMillisecond)->Iterations(50);

// Makes the parsed rows directly, so reading CSV text is not part of any figure. SKUs and barcodes
// are unique, and the categories alternate, starting with snacks.
StockCsvImportResult stockList() {
    StockCsvImportResult result;
    for (int i = 0; i < kImportRows; ++i) {
        result.rows.push_back(StockCsvRowDraft{.sku = fmt::format("ROW-{:06}", i),
                                               .name = fmt::format("Row {:06}", i),
                                               .categoryId = i % 2 ? "general" : "snacks",
                                               .unitPrice = 2.5,
                                               .stockOnHand = 24,
                                               .barcode = fmt::format("900{:09}", i),
                                               .unitTypeName = "unit",
                                               .lineNumber = i + 2});
    }
    return result;
}

// Only the commit is timed. The batch holds 50,000 products, 50,000 movements and 100,000 sync
// tasks, all prepared while the timer is paused.
void BM_StockImportCommitFloor(benchmark::State& state) {
    application();
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<Register>(0);
        ControllerContext& ctx = shop->context();
        Catalogue& catalogue = shop->controller().catalogue();
        ScopedMutationBatch batch;
        // Fetched once and counted on locally, as the tasks are not stored until the commit. Row i
        // takes this number plus 2i for its product and the next one for its movement, so a
        // product's task precedes that of the movement naming it.
        std::int64_t sequence = ctx.syncCoordinator->nextPendingSequenceNumber();
        for (int i = 0; i < kImportRows; ++i) {
            const Product product = Register::product(ctx.syncContext, i, "row");
            const StockMovement movement = catalogue._buildStockMovement(
                "bench_owner", product.id, 0, 24, 24, "Stock CSV import line " + std::to_string(i + 2),
                StockMovementType::openingStock);
            batch.productsToUpsert.push_back(product);
            batch.stockMovements.push_back(movement);
            batch.syncTasks.push_back(ctx.syncCoordinator->preparePendingTask(
                product.id, "product", SyncOperation::create, product.toMap(), sequence++));
            batch.syncTasks.push_back(ctx.syncCoordinator->preparePendingTask(
                movement.id, "stock_movement", SyncOperation::create, movement.toMap(), sequence++));
        }
        state.ResumeTiming();
        ctx.repository->commitScopedMutationBatch(batch);
        state.PauseTiming();
        // Disposing of the register and its folder is kept out of the figure; ctx and catalogue
        // refer into it and must not be used after this.
        shop.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StockImportCommitFloor)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);

// Built once and shared, so the import and the floor derived from it work on identical rows.
const StockCsvImportResult& stockListRows() {
    static const StockCsvImportResult list = stockList();
    return list;
}

// Every row one import of the list adds to a new register's store.
const std::vector<bench::TableRows>& importedRows() {
    // Runs once, on a register of its own. A failed import throws instead of returning a partial
    // set; the static then stays uninitialised and the next call tries again.
    static const std::vector<bench::TableRows> rows = [] {
        Register shop(0);
        SQLite::Database& db = shop.context().store->connection();
        // Counted after the register is set up, so the rows its constructor wrote are not taken
        // for imported ones.
        const auto before = bench::tableRowCounts(db);
        if (!settle(shop.controller().catalogue().importStockProductsFromCsv(stockListRows(), "/nonexistent"))) {
            throw std::runtime_error(shop.controller().statusMessage());
        }
        return bench::rowsAddedSince(db, before);
    }();
    return rows;
}

// The floor: those rows, bare prepared inserts on a new register's connection, in the one transaction (and page
// cache) the store gives a write of that size.
void BM_StockImportBareStatementsFloor(benchmark::State& state) {
    application();
    // Fetched before the loop, because the first call runs a whole import.
    const std::vector<bench::TableRows>& rows = importedRows();
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<Register>(0);
        SQLite::Database& db = shop->context().store->connection();
        state.ResumeTiming();
        // db is the store's own connection, so the inserts fall inside the transaction the store
        // opens here.
        shop->context().store->runInBulkImmediateTransaction([&] { bench::writeRows(db, rows); });
        state.PauseTiming();
        shop.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(bench::rowCount(rows));
}
BENCHMARK(BM_StockImportBareStatementsFloor)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);

// The whole import, and the longest step the event loop took meanwhile.
void BM_ImportStockList(benchmark::State& state) {
    application();
    const StockCsvImportResult& list = stockListRows();
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<Register>(0);
        state.ResumeTiming();
        // Started after the register is built, so that only the import can count as a stall.
        LongestEventLoopStall stall;
        const auto summary = settle(shop->controller().catalogue().importStockProductsFromCsv(list, "/nonexistent"));
        longestStep = std::max(longestStep, stall.stop());
        state.PauseTiming();
        // The message is read from the controller, so this has to come before the register is
        // destroyed.
        if (!summary) state.SkipWithError(shop->controller().statusMessage().c_str());
        shop.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}
// Five samples with their mean, median and spread: one is too few on a goal the figure lies close to.
BENCHMARK(BM_ImportStockList)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);

}  // namespace
