#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include "bench_shop_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/online_setup_status.h"
#include "shop_history.h"
#include "tests/controller_internals.h"

// The sync status line and the online setup labels, which the screens read at every rebuild, on a shop of a
// million receipts (half of them synced) with 10,000 tasks queued; beside the floor: one indexed read of the latest
// sale sync time and one count of the live tasks by state.
namespace {

namespace fs = std::filesystem;
using namespace pos;

constexpr int kProducts = 200'000;  // the shop the other store benchmarks share
constexpr std::int64_t kReceipts = 1'000'000;
// Receipts added with their tasks still live: six tasks each, 10,002 in all.
constexpr std::int64_t kQueuedReceipts = 1'667;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bench_sync_status";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Register {
    static Register& instance() {
        static Register shop;
        return shop;
    }
    Register() {
        application();
        std::string path = (fs::temp_directory_path() / "pos-bench-sync-status-XXXXXX").string();
        if (!::mkdtemp(path.data())) std::abort();
        folder = path;
        config = std::make_unique<AppConfig>(bench::registerConfig(folder));
        const fs::path database = fs::path(config->resolvedDataDirectory()) / SqliteLocalStore::kDatabaseFileName;
        fs::create_directories(database.parent_path());
        fs::copy_file(bench::cachedShop(kProducts, kReceipts), database);
        {
            SqliteLocalStore store(database);
            bench::growHistory(store, kReceipts, kReceipts + kQueuedReceipts, kProducts, false);
            SQLite::Database& db = store.connection();
            // Every other receipt acknowledged, as a register that syncs now and then leaves its history.
            db.exec("UPDATE sales SET synced_at = created_at WHERE rowid % 2 = 0 AND id LIKE 'hist_%'");
            store.checkpoint();
        }
        auto protector = std::make_shared<platform::UserKeyDataProtector>(folder / "keys" / "data-protection.key");
        controller = std::make_unique<DemoPosController>(ControllerOptions{.config = config.get(), .dataProtector = protector});
        ControllerContext& ctx = ControllerInternals::context(*controller);
        bench::saveBenchStoreProfile(*ctx.store, ctx.syncContext);
    }
    ~Register() {
        controller.reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<DemoPosController> controller;
};

void BM_SyncStatusAndOnlineSetupLabels(benchmark::State& state) {
    DemoPosController& controller = *Register::instance().controller;
    const OnlineSetupStatus& labels = controller.onlineSetupStatus();
    std::int64_t queued = 0;
    for (auto _ : state) {
        const SyncOverview overview = controller.connectivity().syncOverview();
        queued = overview.pendingSyncCount;
        std::size_t length = overview.lastSyncLabel.size();
        for (const std::string& label :
             {labels.onlineSyncReadinessLabel(), labels.onlineSyncProtectionStatusLabel(),
              labels.lastProtectionTimeLabel(), labels.terminalRegistrationLabel(),
              labels.cloudProvisioningCustomerLabel(), labels.cloudSetupBackendLabel(),
              labels.cloudSetupPrimaryActionLabel(), labels.cloudSetupIdentityLabel(),
              labels.cloudSetupSyncTokenLabel(), labels.cloudSetupStoreEmailLabel(),
              labels.cloudSetupLastAttemptLabel(), labels.cloudSetupErrorLabel(), labels.cloudSetupProvisioningLabel(),
              labels.cloudSetupDiagnosticSummary()}) {
            length += label.size();
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["queued_tasks"] = static_cast<double>(queued);
}
BENCHMARK(BM_SyncStatusAndOnlineSetupLabels)->Unit(benchmark::kMillisecond);

void BM_SyncStatusFloor(benchmark::State& state) {
    ControllerContext& ctx = ControllerInternals::context(*Register::instance().controller);
    const SyncContext& scope = ctx.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx.store->latestSaleSyncedAt(filter));
        benchmark::DoNotOptimize(ctx.store->countLiveSyncTasks(filter));
    }
}
BENCHMARK(BM_SyncStatusFloor)->Unit(benchmark::kMillisecond);

}  // namespace
