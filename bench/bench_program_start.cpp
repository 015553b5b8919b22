#include <chrono>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>
#include <benchmark/benchmark.h>

#include "app/id_counter_floor.h"
#include "shop_history.h"

// From the program's start to its first window on the screen, as main.cpp does it: the Qt application, the store
// opened over the data folder, the window built, shown and painted. The Qt application can be made only once per
// process, so its construction is timed once and reported beside the rest ("qt_application_ms"). Data: a shop of
// 200,000 products and a million receipts, and an empty data folder (the floor: a new database).
namespace {

using namespace pos;
using namespace pos::bench;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double& qtApplicationMs() {
    static double ms = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_program_start";
        static char* argv[] = {name, nullptr};
        const auto start = std::chrono::steady_clock::now();
        static QApplication app(argc, argv);
        return millisecondsSince(start);
    }();
    return ms;
}

// main.cpp's opening of the data folder and its first window.
void startOver(const fs::path& folder) {
    persistIdCounterFloor(folder / "support" / "id_counter_floor");
    SqliteLocalStore store(folder / SqliteLocalStore::kDatabaseFileName);
    QMainWindow window;
    window.setWindowTitle("Point of Sale");
    auto* label = new QLabel("Point of Sale\n\nDatabase ready");
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1024, 700);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();  // the first paint
}

void BM_StartToFirstWindow(benchmark::State& state) {
    qtApplicationMs();
    const bool big = state.range(0) > 0;
    BenchFolder empty("pos-bench-start");
    BenchFolder shopFolder("pos-bench-start-shop");
    if (big)
        fs::create_symlink(cachedShop(200'000, state.range(0)),
                           shopFolder.path() / SqliteLocalStore::kDatabaseFileName);
    for (auto _ : state) {
        if (!big) {
            state.PauseTiming();
            fs::remove_all(empty.path() / SqliteLocalStore::kDatabaseFileName);
            for (const char* suffix : {"-wal", "-shm"}) {
                fs::remove(empty.path() / (std::string(SqliteLocalStore::kDatabaseFileName) + suffix));
            }
            state.ResumeTiming();
        }
        startOver(big ? shopFolder.path() : empty.path());
    }
    state.counters["qt_application_ms"] = qtApplicationMs();
}

BENCHMARK(BM_StartToFirstWindow)
    ->ArgName("receipts")
    ->Arg(0)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
