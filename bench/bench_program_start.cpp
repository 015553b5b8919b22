#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "app/id_counter_floor.h"
#include "bench_event_loop.h"
#include "design_system/foundation/design_warm_up.h"
#include "config/app_config.h"
#include "providers/demo_pos_controller.h"
#include "providers/updater/app_updater_service.h"
#include "shell/pos_shell_page.h"
#include "shop_history.h"

// From the program's start to its first screen after the splash (the login, or first-run setup on a new database):
// the Qt application, the configuration, the controller over the data folder and the shell, shown and painted. The Qt
// application can be made only once per process, so its construction is timed once and reported beside the rest
// ("qt_application_ms"). Data: a shop of 200,000 products and a million receipts, and an empty data folder (the floor:
// a new database).
namespace {

using namespace pos;
using namespace pos::bench;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Measured in main, where the application is made; it must also be destroyed there, before the static objects
// the Qt libraries tear down at exit (a static QApplication outlives them and crashes the exit).
double qtApplicationMilliseconds = 0;

// The program's start after its splash, as runProgram does it: the configuration over the data folder, the id
// floor, the updater, and the shell, which builds the controller (store opened, start-up load and backups) and
// shows its first screen, the login or first-run setup, painted once. The splash adds its fixed 950 ms.
struct Started {
    explicit Started(AppConfig made) : config(std::move(made)) {}
    AppConfig config;
    std::unique_ptr<AppUpdaterService> updater;
    std::unique_ptr<PosShellPage> shell;
};

std::unique_ptr<Started> startOver(const fs::path& folder) {
    auto started = std::make_unique<Started>(AppConfig::fromEnvironment(RuntimeEnvironment(
        {{"TOLSA_POS_DATA_DIR", folder.string()}, {"TOLSA_POS_ENV", "local_development"}}, (folder / "cwd").string(),
        {.localAppData = (folder / "local").string(),
         .appData = (folder / "roaming").string(),
         .userProfile = (folder / "home").string(),
         .documents = (folder / "documents").string()})));
    const AppConfig& config = started->config;
    config.ensureLocalDirectories();
    persistIdCounterFloor(folder / "support" / "id_counter_floor");
    started->updater = std::make_unique<AppUpdaterService>(config);
    PosShellOptions options;
    options.makeController = [&config] {
        return std::make_unique<DemoPosController>(ControllerOptions{.config = &config});
    };
    started->shell = std::make_unique<PosShellPage>(*started->updater, std::move(options));
    PosShellPage& shell = *started->shell;
    if (shell.screen() == PosShellPage::Screen::startupFailure) std::abort();
    shell.resize(1366, 768);
    shell.show();
    while (!shell.windowHandle() || !shell.windowHandle()->isExposed()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();  // the first paint
    return started;
}

// One start per repetition, each in a folder of its own: the controller writes into the shop it opens (its profile,
// settings and the start-up backup), so the big shop is a copy of the shared cache, never the cache itself. Making
// the folder and closing the program (which waits for the start-up backup to finish) are not timed. Untimed after
// the first window: the design system's warm-up the shell starts then, run to its end, and the longest step the
// event loop took meanwhile ("warm_up_longest_step_ms"; "warm_up_ms" from the first window to its end).
void BM_StartToFirstWindow(benchmark::State& state) {
    const std::int64_t receipts = state.range(0);
    double warmUpLongestStep = 0;
    double warmUpMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<BenchFolder>("pos-bench-start");
        if (receipts > 0) {
            fs::copy_file(cachedShop(200'000, receipts), folder->path() / SqliteLocalStore::kDatabaseFileName);
        }
        state.ResumeTiming();
        std::unique_ptr<Started> started = startOver(folder->path());
        state.PauseTiming();
        if (auto* warmUp = started->shell->findChild<DesignWarmUp*>()) {
            LongestEventLoopStall stall;
            QElapsedTimer warming;
            warming.start();
            while (!warmUp->isFinished()) QCoreApplication::processEvents();
            warmUpMs = std::max(warmUpMs, static_cast<double>(warming.nsecsElapsed()) / 1e6);
            warmUpLongestStep = std::max(warmUpLongestStep, stall.stop());
        }
        started.reset();
        folder.reset();
        state.ResumeTiming();
    }
    state.counters["qt_application_ms"] = qtApplicationMilliseconds;
    state.counters["warm_up_ms"] = warmUpMs;
    state.counters["warm_up_longest_step_ms"] = warmUpLongestStep;
}

BENCHMARK(BM_StartToFirstWindow)
    ->ArgName("receipts")
    ->Arg(0)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto start = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    qtApplicationMilliseconds = millisecondsSince(start);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
