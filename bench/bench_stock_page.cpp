// The stock page over a shop of 200,000 products and 1,000,000 stock movements (200,000 receipts of five lines):
// opening it until the whole catalogue is read and searchable, one search keystroke, and a controller notification
// after a stock change, beside the floor: a bare SQL LIKE over the products and a COUNT of the movements, which
// every notification needs. The shop is a copy of the cached shop, removed at the end.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QKeyEvent>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench_shop_config.h"
#include "data_local/repository/pos_repository.h"
#include "design_system/components/search_input.h"
#include "features/stock/page/stock_filter_bar.h"
#include "features/stock/page/stock_page.h"
#include "features/stock/page/stock_table.h"
#include "providers/demo_pos_controller.h"
#include "page_bench.h"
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

void waitForCatalogue(const pos::StockPage& page) {
    while (page.isCatalogueLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QCoreApplication::processEvents();
}

std::unique_ptr<pos::StockPage> shownPage(Shop& shop) {
    auto page = std::make_unique<pos::StockPage>(*shop.controller);
    page->resize(1920, 1080);
    page->show();
    QCoreApplication::processEvents();
    waitForCatalogue(*page);
    return page;
}

// From the page made to the whole catalogue shown, counted and searchable.
void BM_OpenStockPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    int rows = 0;
    for (auto _ : state) {
        auto page = shownPage(shop);
        rows = page->table()->model()->rowCount();
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    if (rows != kProducts) state.SkipWithError("the page did not list every product");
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
    for (auto _ : state) {
        const auto& [key, text] = keys[i++ % 8];
        type(key, QString::fromLatin1(text));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page->table()->model()->rowCount());
    }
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

// Floor of a keystroke: one LIKE over the products of the shop (name, SKU or barcode).
void BM_FloorSqlLike(benchmark::State& state) {
    pos::bench::floorSqlLike(state, Shop::instance().database, {"%i%", "%it%", "%ite%", "%item%"});
}
BENCHMARK(BM_FloorSqlLike)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);

// Floor of a notification: one COUNT of the shop's movements.
void BM_FloorMovementCount(benchmark::State& state) {
    Shop& shop = Shop::instance();
    sqlite3* db = nullptr;
    sqlite3_open_v2(shop.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT COUNT(*) FROM stock_movements WHERE tenant_id = 't1' AND store_id = 's1' "
                       "AND branch_id = 'b1' AND device_id = 'd1'",
                       -1, &statement, nullptr);
    for (auto _ : state) {
        sqlite3_step(statement);
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_FloorMovementCount)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
