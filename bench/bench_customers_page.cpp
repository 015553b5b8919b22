// The customers page over a shop of 50,000 customers and 1,000,000 receipts (five lines each, every receipt
// naming one of the customers, about twenty each): opening it, closing it and one search keystroke, beside the
// floor: the same figures by bare SQL, the customers' rows and each one's receipt count and total, which every
// redraw of the page needs.
// The shop is a copy of the cached million-receipt shop with the customers added, removed at the end.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/search_input.h"
#include "features/customers/customer_directory_model.h"
#include "features/customers/customers_page.h"
#include "page_bench.h"
#include "page_reader_rounds.h"
#include "page_window.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "shop_customers.h"
#include "tests/controller_internals.h"

namespace {

namespace fs = std::filesystem;
using pos::bench::LongestEventLoopStall;

constexpr int kProducts = 200'000;
constexpr std::int64_t kReceipts = 1'000'000;
constexpr int kCustomers = 50'000;

// One controller over a copy of the cached shop with the customers, made on first use.
struct Shop : pos::bench::ShopRegister {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister({.folderName = "pos-bench-customers",
                        .products = kProducts,
                        .receipts = kReceipts,
                        .signedIn = pos::UserAccount{.id = "manager_1", .role = pos::UserRole::manager},
                        .prepare = [](pos::SqliteLocalStore& store) {
                            pos::bench::addCustomers(store.connection(), kCustomers);
                        }}) {
        pos::bench::restartPeakMemory();
        pos::bench::AnonymousMemoryPeak::instance().start();
    }
};

// Shown in the window, and its rows read (on the page's worker) and drawn.
std::unique_ptr<pos::CustomersPage> shownPage(Shop& shop, pos::bench::PageWindow& window) {
    auto page = std::make_unique<pos::CustomersPage>(*shop.controller, nullptr, &window);
    window.place(*page);
    QCoreApplication::processEvents();
    pos::bench::runEventsUntil([&] { return !page->isLoading(); });
    QCoreApplication::processEvents();
    return page;
}

// Each repetition shown (the first is the first page of the process, which pays Qt's first widgets and fonts).
// From the page made to its first rows drawn (the first screen); then, untimed, until the receipt figures read on
// the page's worker are shown, as a counter. The longest step the event loop took over both.
void BM_OpenCustomersPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    int rows = 0;
    pos::bench::openRounds(
        state,
        [&] {
            auto page = shownPage(shop, window);
            rows = page->model()->rowCount();
            return page;
        },
        [](const pos::CustomersPage& page) { return !page.figuresLoading(); }, "with_figures_ms");
    if (rows != kCustomers) state.SkipWithError("the page did not list every customer");
}
BENCHMARK(BM_OpenCustomersPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The page closed (destroyed): the longest step the event loop took from the close until the events it left are
// taken, the close's own step included.
double closeStep(std::unique_ptr<pos::CustomersPage> page) {
    LongestEventLoopStall stall;
    QElapsedTimer close;
    close.start();
    page.reset();
    const double destroyed = static_cast<double>(close.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    return std::max(destroyed, stall.stop());
}

// Closing the page with its rows and receipt figures shown, timed as closeStep; the next page opened untimed.
void BM_CloseCustomersPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto withFigures = [&] {
        auto page = shownPage(shop, window);
        pos::bench::runEventsUntil([&] { return !page->figuresLoading(); });
        QCoreApplication::processEvents();
        return page;
    };
    double longestStep = 0;
    auto page = withFigures();
    for (auto _ : state) {
        longestStep = std::max(longestStep, closeStep(std::move(page)));
        state.PauseTiming();
        page = withFigures();
        state.ResumeTiming();
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_CloseCustomersPage)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// Closing the page while its receipt figures are still read on the page's worker: the close must not wait for the
// read to finish.
void BM_CloseCustomersPageWhileItsFiguresAreRead(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    double longestStep = 0;
    int midRead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = shownPage(shop, window);
        midRead += page->figuresLoading() ? 1 : 0;
        state.ResumeTiming();
        longestStep = std::max(longestStep, closeStep(std::move(page)));
    }
    if (midRead == 0) state.SkipWithError("every close came after the figures were read");
    state.counters["longest_ui_step_ms"] = longestStep;
    state.counters["closed_mid_read"] = midRead;
}
BENCHMARK(BM_CloseCustomersPageWhileItsFiguresAreRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

// One key typed into (or erased from) the search field, until the rows are redrawn: "a", "am", "ama" and back.
void BM_SearchKeystroke(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto page = shownPage(shop, window);
    pos::bench::runEventsUntil([&] { return !page->figuresLoading(); });
    pos::SearchInput* search = page->searchField();
    const auto type = [search](int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &release);
    };
    int i = 0;
    double longestStep = 0;
    for (auto _ : state) {
        LongestEventLoopStall stall;
        switch (i++ % 6) {
            case 0: type(Qt::Key_A, QStringLiteral("a")); break;
            case 1: type(Qt::Key_M, QStringLiteral("m")); break;
            case 2: type(Qt::Key_A, QStringLiteral("a")); break;
            default: type(Qt::Key_Backspace, QString()); break;
        }
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
        benchmark::DoNotOptimize(page->model()->rowCount());
    }
    if (!search->text().isEmpty()) state.SkipWithError("the keystrokes did not reach the search field");
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor: what the page draws from by bare SQL over the same rows, the shop's customers and the count and total
// of each one's receipts (grouped as the store groups them), without the store's records or the controller.
void BM_FloorCustomersAndReceiptSums(benchmark::State& state) {
    SQLite::Database& db = Shop::instance().context().store->connection();
    for (auto _ : state) {
        SQLite::Statement customers(db,
                                    "SELECT id, name, phone, email, address, credit_enabled, credit_limit_amount "
                                    "FROM customers WHERE tenant_id = 't1' AND store_id = 's1'");
        std::int64_t rows = 0;
        while (customers.executeStep()) rows += customers.getColumn(1).getString().size() > 0;
        SQLite::Statement sums(
            db,
            "SELECT customer_id, CASE WHEN customer_id GLOB '*[A-Za-z0-9]*' THEN NULL ELSE customer_name "
            "END, COUNT(*), TOTAL(total_amount) FROM sales WHERE "
            "tenant_id = 't1' AND store_id = 's1' AND status IN ('completed', 'refunded') AND "
            "(customer_id IS NOT NULL OR customer_name IS NOT NULL) GROUP BY 1, 2");
        double total = 0;
        while (sums.executeStep()) total += sums.getColumn(3).getDouble();
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_FloorCustomersAndReceiptSums)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The floor of the first screen: the shop's customers' rows by bare SQL, in the page's order.
void BM_FloorCustomerRows(benchmark::State& state) {
    SQLite::Database& db = Shop::instance().context().store->connection();
    for (auto _ : state) {
        SQLite::Statement customers(db,
                                    "SELECT id, name, phone, email, address, credit_enabled, credit_limit_amount "
                                    "FROM customers WHERE tenant_id = 't1' AND store_id = 's1' ORDER BY lower(name), id");
        std::int64_t rows = 0;
        while (customers.executeStep()) rows += customers.getColumn(1).getString().size() > 0;
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FloorCustomerRows)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The floor of a keystroke: the customers whose name, phone or e-mail holds "am", by one bare SQL LIKE.
void BM_FloorCustomerSearch(benchmark::State& state) {
    SQLite::Database& db = Shop::instance().context().store->connection();
    for (auto _ : state) {
        SQLite::Statement found(db,
                                "SELECT id FROM customers WHERE tenant_id = 't1' AND store_id = 's1' AND (name LIKE "
                                "'%am%' OR phone LIKE '%am%' OR email LIKE '%am%')");
        std::int64_t rows = 0;
        while (found.executeStep()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FloorCustomerSearch)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
