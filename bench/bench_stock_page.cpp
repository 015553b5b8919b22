// The stock page over a shop of 200,000 products and 1,000,000 stock movements (200,000 receipts of five lines):
// opening it until the whole catalogue is read and searchable, one search keystroke, and a controller notification
// after a stock change, each beside its floor, the least work that gives the same answer: the shop's products and
// the first product's latest movements by bare SQL; the same search over the names, SKUs and barcodes already in
// memory; the changed product's row and its latest movements by bare SQL. The shop is a copy of the cached shop,
// removed at the end. Then a 50,000-line stock list imported again over a shop of 50,000 products with the page
// open: the longest UI-thread step of the import, and of the page's reload after it until it shows the new stock.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/repository/pos_repository.h"
#include "design_system/components/search_input.h"
#include "features/stock/page/stock_filter_bar.h"
#include "features/stock/page/stock_page.h"
#include "features/stock/page/stock_table.h"
#include "page_bench.h"
#include "providers/catalogue/catalogue.h"
#include "providers/demo_pos_controller.h"
#include "tests/controller_internals.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProducts = 200'000;
constexpr std::int64_t kReceipts = 200'000;  // five movements each

// One controller over a copy of the cached shop, made on first use.
struct Shop : pos::bench::ShopRegister {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister({.folderName = "pos-bench-stock",
                        .products = kProducts,
                        .receipts = kReceipts,
                        .signedIn = pos::UserAccount{.id = "manager_1", .role = pos::UserRole::manager}}) {
        pos::bench::restartPeakMemory();
        pos::bench::AnonymousMemoryPeak::instance().start();
    }
};

// Until the page holds the whole catalogue and its movement count (read beside the screens in a shop this large).
void waitForCatalogue(const pos::StockPage& page, pos::DemoPosController& controller) {
    pos::bench::runEventsUntil(
        [&] { return !page.isCatalogueLoading() && !controller.catalogue().isCountingStockMovements(); });
    QCoreApplication::processEvents();
}

std::unique_ptr<pos::StockPage> shownPage(Shop& shop) {
    auto page = std::make_unique<pos::StockPage>(*shop.controller);
    page->resize(1920, 1080);
    page->show();
    QCoreApplication::processEvents();
    waitForCatalogue(*page, *shop.controller);
    return page;
}

// From the page made to the whole catalogue shown, counted and searchable. The longest step the event loop took
// over the open, and over closing the page, as counters.
void BM_OpenStockPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    int rows = 0;
    double longestStep = 0;
    double longestCloseStep = 0;
    for (auto _ : state) {
        pos::bench::LongestEventLoopStall stall;
        auto page = shownPage(shop);
        rows = page->table()->model()->rowCount();
        longestStep = std::max(longestStep, stall.stop());
        state.PauseTiming();
        pos::bench::LongestEventLoopStall closing;
        page.reset();
        QCoreApplication::processEvents();
        longestCloseStep = std::max(longestCloseStep, closing.stop());
        state.ResumeTiming();
    }
    if (rows != kProducts) state.SkipWithError("the page did not list every product");
    state.counters["longest_ui_step_ms"] = longestStep;
    state.counters["longest_close_step_ms"] = longestCloseStep;
}
BENCHMARK(BM_OpenStockPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// One key typed into (or erased from) the search field until the table holds the new rows: "i", "it", "ite",
// "item" and back.
void BM_SearchKeystroke(benchmark::State& state) {
    Shop& shop = Shop::instance();
    const auto page = shownPage(shop);
    pos::SearchInput* search = page->filterBar()->searchField();
    const auto type = [search](int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &release);
    };
    const std::pair<int, const char*> keys[] = {{Qt::Key_I, "i"},          {Qt::Key_T, "t"},
                                                {Qt::Key_E, "e"},          {Qt::Key_M, "m"},
                                                {Qt::Key_Backspace, ""},   {Qt::Key_Backspace, ""},
                                                {Qt::Key_Backspace, ""},   {Qt::Key_Backspace, ""}};
    int i = 0;
    double longestStep = 0;
    for (auto _ : state) {
        const auto& [key, text] = keys[i++ % 8];
        pos::bench::LongestEventLoopStall stall;
        type(key, QString::fromLatin1(text));
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
        benchmark::DoNotOptimize(page->table()->model()->rowCount());
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);

// A stock change written and the controller's notification, until the table shows the new stock.
void BM_NotificationRefresh(benchmark::State& state) {
    Shop& shop = Shop::instance();
    const auto page = shownPage(shop);
    pos::bench::stockChangeUntilShown(state, pos::ControllerInternals::context(*shop.controller),
                                      *page->table()->model());
}
BENCHMARK(BM_NotificationRefresh)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

// A notification with nothing written (a scan, a sync pass that found nothing): the page keeps its rows.
void BM_NotificationNothingWritten(benchmark::State& state) {
    Shop& shop = Shop::instance();
    const auto page = shownPage(shop);
    pos::bench::notificationRounds(state, pos::ControllerInternals::context(*shop.controller));
}
BENCHMARK(BM_NotificationNothingWritten)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Runs the statement to its end, each value read in the type it is stored in (text for a number would cost a
// conversion the page never pays), then resets it; the rows read.
int stepAll(sqlite3_stmt* statement) {
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            switch (sqlite3_column_type(statement, c)) {
                case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(statement, c)); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(statement, c)); break;
                case SQLITE_NULL: break;
                default: benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            }
        }
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

struct BareShop {
    explicit BareShop(const fs::path& database) {
        sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~BareShop() {
        for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        statements.push_back(statement);
        return statement;
    }
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> statements;
};

constexpr const char* kLatestMovements =
    "SELECT * FROM stock_movements WHERE product_id = ? AND tenant_id = 't1' AND store_id = 's1' AND branch_id = 'b1' "
    "ORDER BY occurred_at DESC LIMIT 5";

// Floor of opening: the columns of every product the page reads, in one walk of the table as the store reads them
// (through the scope's index, each row would be a page fetched out of order), and the latest movements of the
// first, by bare SQL.
void BM_FloorOpenBySql(benchmark::State& state) {
    BareShop shop(Shop::instance().database);
    sqlite3_stmt* products = shop.prepare(
        "SELECT id, sku, name, category_id, barcode, image_url, unit_price, cost_price, stock_on_hand, reorder_level, "
        "is_available, unit_type, is_favorite, pos_color, is_stock_tracked, expiry_date, rowid FROM products "
        "NOT INDEXED WHERE tenant_id = 't1' AND store_id = 's1'");
    sqlite3_stmt* movements = shop.prepare(kLatestMovements);
    sqlite3_bind_text(movements, 1, "product-000000", -1, SQLITE_STATIC);
    for (auto _ : state) {
        const int rows = stepAll(products);
        if (rows != kProducts) state.SkipWithError("the floor did not read every product");
        benchmark::DoNotOptimize(stepAll(movements));
    }
}
BENCHMARK(BM_FloorOpenBySql)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// Floor of a keystroke: the same queries over the names, SKUs and barcodes the page holds, lower-cased beforehand.
void BM_FloorSearchInMemory(benchmark::State& state) {
    std::vector<std::string> keys;
    keys.reserve(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        const pos::Product product = pos::bench::catalogueProduct(i);
        std::string key = product.name + '\x1f' + product.sku + '\x1f' + product.barcode.value_or("");
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        keys.push_back(std::move(key));
    }
    const char* queries[] = {"i", "it", "ite", "item", "ite", "it", "i", ""};
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string_view query = queries[i++ % 8];
        int shown = 0;
        for (const std::string& key : keys) shown += key.find(query) != std::string::npos;
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_FloorSearchInMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Floor of a notification: the changed product's row and its latest movements, by bare SQL.
void BM_FloorChangedProductBySql(benchmark::State& state) {
    BareShop shop(Shop::instance().database);
    sqlite3_stmt* product =
        shop.prepare("SELECT * FROM products WHERE id = ? AND tenant_id = 't1' AND store_id = 's1'");
    sqlite3_stmt* movements = shop.prepare(kLatestMovements);
    sqlite3_bind_text(product, 1, "product-000000", -1, SQLITE_STATIC);
    sqlite3_bind_text(movements, 1, "product-000000", -1, SQLITE_STATIC);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stepAll(product));
        benchmark::DoNotOptimize(stepAll(movements));
    }
}
BENCHMARK(BM_FloorChangedProductBySql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

constexpr int kImportShopProducts = 50'000;
constexpr std::int64_t kImportShopReceipts = 100'000;

// Every product of the import shop again, each with `stock` on hand.
pos::StockCsvImportResult reimportList(std::int64_t stock) {
    pos::StockCsvImportResult list;
    list.rows.reserve(kImportShopProducts);
    for (int i = 0; i < kImportShopProducts; ++i) {
        const pos::Product product = pos::bench::catalogueProduct(i);
        list.rows.push_back(pos::StockCsvRowDraft{.sku = product.sku,
                                                  .name = product.name,
                                                  .categoryId = product.categoryId,
                                                  .unitPrice = product.unitPrice,
                                                  .stockOnHand = stock,
                                                  .barcode = product.barcode,
                                                  .unitTypeName = "unit",
                                                  .lineNumber = i + 2});
    }
    return list;
}

// Runs the events until `shown()` holds or a minute has passed; false then.
template <class Shown>
bool runEventsUntilShown(Shown shown) {
    QElapsedTimer waited;
    waited.start();
    while (!shown()) {
        if (waited.elapsed() > 60'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The list imported again through the controller with the stock page open (a new copy of the shop each time),
// and the page's reload after it until the table shows the new stock: the longest UI-thread step of each.
void BM_ReimportWithStockPageOpen(benchmark::State& state) {
    double importStep = 0;
    double reloadStep = 0;
    std::int64_t stock = pos::bench::kStartStock;
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<pos::bench::ShopRegister>(pos::bench::ShopRegisterOptions{
            .folderName = "pos-bench-stock-import",
            .products = kImportShopProducts,
            .receipts = kImportShopReceipts,
            .signedIn = pos::UserAccount{.id = "owner_1", .role = pos::UserRole::owner}});
        auto page = std::make_unique<pos::StockPage>(*shop->controller);
        page->resize(1920, 1080);
        page->show();
        QCoreApplication::processEvents();
        waitForCatalogue(*page, *shop->controller);
        const pos::StockCsvImportResult list = reimportList(++stock);
        state.ResumeTiming();
        pos::bench::LongestEventLoopStall importStall;
        const auto summary =
            pos::bench::settle(shop->controller->catalogue().importStockProductsFromCsv(list, "/nonexistent"));
        importStep = std::max(importStep, importStall.stop());
        pos::bench::LongestEventLoopStall reloadStall;
        const bool shown = runEventsUntilShown([&] {
            return !page->isCatalogueLoading() && !shop->controller->catalogue().isCountingStockMovements() &&
                   page->table()->model()->rowCount() == kImportShopProducts &&
                   page->table()->model()->productAt(0).stockOnHand == stock;
        });
        reloadStep = std::max(reloadStep, reloadStall.stop());
        state.PauseTiming();
        if (!summary) state.SkipWithError(shop->controller->statusMessage().c_str());
        if (!shown) state.SkipWithError("the page did not show the imported stock");
        page.reset();
        shop.reset();
        state.ResumeTiming();
    }
    state.counters["import_longest_ui_step_ms"] = importStep;
    state.counters["reload_longest_ui_step_ms"] = reloadStep;
}
BENCHMARK(BM_ReimportWithStockPageOpen)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
