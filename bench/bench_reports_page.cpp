// The Reports page over a shop of 50,000 products, 50,000 customers and 30,000 receipts (a busy month's), each with
// five lines and naming a customer: opening it (to its first screen, then until the figures read beside it are
// shown), choosing the whole history (the 30,000 receipts), a notification with nothing written and one after a
// write, opening the filter panel, opening its customer picker and a search in it, and choosing a customer, each
// with the longest step the event loop took; beside them the page's read made whole on the UI thread, as every
// open, every choice and every notification made it before. The shop is a copy of the cached 50,000-product shop
// with the receipts and customers added, removed at the end.
#include <benchmark/benchmark.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/status_badge.h"
#include "features/reporting/report_range.h"
#include "features/reports/report_tabs.h"
#include "features/reports/reports_page.h"
#include "page_bench.h"
#include "page_reader_rounds.h"
#include "page_window.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/reports/report_exports.h"
#include "shop_customers.h"
#include "tests/controller_internals.h"

namespace {

using pos::bench::LongestEventLoopStall;

constexpr int kProducts = 50'000;
constexpr std::int64_t kReceipts = 30'000;
constexpr int kCustomers = 50'000;

// One controller over a copy of the cached shop with the receipts, made on first use.
struct Shop : pos::bench::ShopRegister {
    static Shop& instance() {
        static Shop shop;
        return shop;
    }
    Shop()
        : ShopRegister({.folderName = "pos-bench-reports-page",
                        .products = kProducts,
                        .signedIn = pos::UserAccount{.id = "manager_1", .role = pos::UserRole::manager},
                        .prepare = [](pos::SqliteLocalStore& store) {
                            pos::bench::growHistory(store, 0, kReceipts, kProducts, true);
                            pos::bench::addCustomers(store.connection(), kCustomers);
                        }}) {
        pos::bench::restartPeakMemory();
        pos::bench::AnonymousMemoryPeak::instance().start();
    }
};

pos::SalesReportFilters todayFilters(Shop& shop) {
    const pos::ReportBounds today =
        pos::report_range::bounds(pos::ReportsDateRange::today, shop.controller->clock().now(), std::nullopt);
    return {.start = today.start, .end = today.end};
}

// Shown in the window on today (no receipt: the catalogue's figures), its first screen drawn.
std::unique_ptr<pos::ReportsPage> shownPage(Shop& shop, pos::bench::PageWindow& window) {
    auto page = std::make_unique<pos::ReportsPage>(*shop.controller, &window);
    window.place(*page);
    QCoreApplication::processEvents();
    return page;
}

// Shown on the whole history with its figures.
std::unique_ptr<pos::ReportsPage> shownOnTheHistory(Shop& shop, pos::bench::PageWindow& window) {
    auto page = shownPage(shop, window);
    page->setRange(pos::ReportsDateRange::all);
    pos::bench::readerAnswered(*page);
    return page;
}

// From the page made to its first screen drawn; then, untimed, until the figures read on the page's reader are
// shown, as a counter.
void BM_OpenReportsPage(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    pos::bench::openRounds(
        state, [&] { return shownPage(shop, window); }, pos::bench::notLoading<pos::ReportsPage>, "with_figures_ms");
}
BENCHMARK(BM_OpenReportsPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// Shown on today with its figures, the filter panel closed.
std::unique_ptr<pos::ReportsPage> shownWithItsFigures(Shop& shop, pos::bench::PageWindow& window) {
    auto page = shownPage(shop, window);
    pos::bench::readerAnswered(*page);
    return page;
}

// The rounds of one step on a page shown on today: `step` timed until what the page reads for it is shown, with
// the longest step the event loop took; the page made (`prepare` too) untimed each round.
template <class Prepare, class Step>
void stepRounds(benchmark::State& state, Prepare prepare, Step step) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = shownWithItsFigures(shop, window);
        prepare(*page);
        state.ResumeTiming();
        LongestEventLoopStall stall;
        step(*page);
        pos::bench::readerAnswered(*page);
        longestStep = std::max(longestStep, stall.stop());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}

// "All history" chosen on an open page: timed until the 30,000 receipts' figures are shown.
void BM_ChooseTheWholeHistory(benchmark::State& state) {
    stepRounds(
        state, [](pos::ReportsPage&) {}, [](pos::ReportsPage& page) { page.setRange(pos::ReportsDateRange::all); });
}
BENCHMARK(BM_ChooseTheWholeHistory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// A notification with nothing written, the page open on the whole history: it redraws from what it read.
void BM_NotificationNothingWritten(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto page = shownOnTheHistory(shop, window);
    pos::bench::nothingWrittenRounds(state, shop.context(), *page);
}
BENCHMARK(BM_NotificationNothingWritten)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A product's stock written (untimed) and notified, the page open on the whole history: timed until the figures of
// the new read are shown.
void BM_NotificationAfterAWrite(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const auto page = shownOnTheHistory(shop, window);
    pos::bench::afterAWriteRounds(state, shop.context(), *page,
                                  [&] { pos::bench::lowerFirstProductStock(shop.context(), 80); });
}
BENCHMARK(BM_NotificationAfterAWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

void openFilterPanel(pos::ReportsPage& page) { page.findChild<QToolButton*>(QStringLiteral("filtersToggle"))->click(); }

// The filter panel opened: timed until the customers and shifts it lists (the whole history's) are shown.
void BM_OpenTheFilterPanel(benchmark::State& state) {
    stepRounds(
        state, [](pos::ReportsPage&) {},
        [&](pos::ReportsPage& page) {
            openFilterPanel(page);
            pos::bench::readerAnswered(page);
            if (!page.findChild<QPushButton*>(QStringLiteral("pickCustomer"))->isEnabled()) {
                state.SkipWithError("the panel lists no customer");
            }
        });
}
BENCHMARK(BM_OpenTheFilterPanel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// A customer chosen, the panel open with its lists: timed until that customer's figures are shown.
void BM_ChooseACustomer(benchmark::State& state) {
    stepRounds(
        state,
        [](pos::ReportsPage& page) {
            openFilterPanel(page);
            pos::bench::readerAnswered(page);
        },
        [&](pos::ReportsPage& page) {
            page.setFilters({.customer = std::string("cust_00042")});
            pos::bench::readerAnswered(page);
            if (page.findChild<pos::StatusBadge*>(QStringLiteral("filterSummary"))->label() != "1 filter") {
                state.SkipWithError("the customer chosen is not filtered on");
            }
        });
}
BENCHMARK(BM_ChooseACustomer)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The customer picker, the panel open with its lists: the page's customer book and its receipts' customers.
pos::AppAdaptiveDialog* customerPicker(pos::ReportsPage& page) {
    return page.findChild<pos::AppAdaptiveDialog*>(QStringLiteral("reportFilterPicker"));
}

void closePicker(pos::ReportsPage& page) {
    if (auto* picker = customerPicker(page)) picker->reject();
    QCoreApplication::processEvents();
}

// "Customer" pressed in the open panel: timed until the picker is drawn with its first options; then, with the
// argument 1, one letter typed into its search that no customer holds ("v"), so the search reads every option.
void BM_OpenTheCustomerPicker(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::bench::PageWindow window;
    const bool typeAMiss = state.range(0) == 1;
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page = shownWithItsFigures(shop, window);
        openFilterPanel(*page);
        pos::bench::readerAnswered(*page);
        auto* pick = page->findChild<QPushButton*>(QStringLiteral("pickCustomer"));
        if (typeAMiss) {
            pick->click();
            pos::bench::runEventsUntil([&] { return customerPicker(*page) && customerPicker(*page)->isVisible(); });
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
        LongestEventLoopStall stall;
        if (typeAMiss) {
            QWidget* search = customerPicker(*page)->findChild<QWidget*>(QStringLiteral("pickerSearch"));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
            QCoreApplication::sendEvent(search, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
            QCoreApplication::sendEvent(search, &release);
        } else {
            pick->click();
            pos::bench::runEventsUntil([&] { return customerPicker(*page) && customerPicker(*page)->isVisible(); });
        }
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
        state.PauseTiming();
        if (!customerPicker(*page)) state.SkipWithError("the picker did not open");
        closePicker(*page);
        page.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}
BENCHMARK(BM_OpenTheCustomerPicker)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// What each open (no receipt) and each rebuild on the whole history read and worked out on the UI thread before:
// the report, the catalogue's entries and the failed receipts, and the page's figures of them.
void BM_PageReadOnTheUiThread(benchmark::State& state) {
    Shop& shop = Shop::instance();
    pos::ReportExports& reports = shop.controller->reports();
    const bool history = state.range(0) != 0;
    std::size_t receipts = 0;
    for (auto _ : state) {
        const pos::ReportPageData data =
            pos::reportPageFigures(reports.pageRead(history ? pos::SalesReportFilters{} : todayFilters(shop)),
                                   shop.controller->clock().now(), shop.controller->backOffice().expiryWarningDays());
        receipts = data.report.sales.size();
    }
    if (history && receipts != static_cast<std::size_t>(kReceipts)) state.SkipWithError("the history is not read");
    state.counters["receipts"] = static_cast<double>(receipts);
}
BENCHMARK(BM_PageReadOnTheUiThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return pos::bench::runPageBenchmarks(argc, argv); }
