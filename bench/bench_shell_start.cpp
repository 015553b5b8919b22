#include <memory>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "app/app_updater_service.h"
#include "data_local/repository/pos_repository.h"
#include "large_shop.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "shell/pos_shell_page.h"

// From the shell's creation to its first screen, the PIN login, over a shop with 200,000 products and 1,000,000
// receipts: the controller's construction and start-up load, the start-up backups and the login's first layout.
// The floor beside it is the controller alone over the same shop.
namespace {

using namespace pos;
using bench::LargeShop;

constexpr int kProducts = 200'000;
constexpr int kReceipts = 1'000'000;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_shell_start";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// The shop, with one staff account so the shell opens on the login rather than first-run setup.
LargeShop& largeShop() {
    static LargeShop& shop = []() -> LargeShop& {
        static LargeShop made(kProducts, kReceipts);
        DemoPosController controller({.config = &made.config(), .dataProtector = made.protector()});
        ControllerContext& ctx = controller.context();
        ctx.repository->saveUser(UserAccount{.id = "cash_bench",
                                             .username = "bench",
                                             .displayName = "Bench Cashier",
                                             .tenantId = ctx.syncContext.tenantId,
                                             .storeId = ctx.syncContext.storeId,
                                             .branchId = ctx.syncContext.branchId,
                                             .deviceId = ctx.syncContext.deviceId});
        controller.dispose();
        return made;
    }();
    return shop;
}

std::unique_ptr<DemoPosController> makeController(const LargeShop& shop) {
    return std::make_unique<DemoPosController>(
        ControllerOptions{.config = &shop.config(), .dataProtector = shop.protector()});
}

void BM_ControllerAlone(benchmark::State& state) {
    application();
    const LargeShop& shop = largeShop();
    for (auto _ : state) {
        auto controller = makeController(shop);
        benchmark::DoNotOptimize(controller->statusMessage().data());
        controller->dispose();
    }
}
BENCHMARK(BM_ControllerAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ShellToLoginScreen(benchmark::State& state) {
    application();
    const LargeShop& shop = largeShop();
    AppUpdaterService updater(shop.config());
    for (auto _ : state) {
        PosShellOptions options;
        options.makeController = [&shop] { return makeController(shop); };
        PosShellPage shell(updater, std::move(options));
        shell.resize(1366, 768);
        shell.show();
        QCoreApplication::processEvents();
        if (shell.screen() != PosShellPage::Screen::login) state.SkipWithError("the shell did not open on the login");
        state.PauseTiming();
        shell.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShellToLoginScreen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
