
#include <QCoreApplication>

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/online_setup_status.h"
#include "tests/controller_internals.h"

// The sync status line and the online setup labels, which the screens read at every rebuild, on a shop of a
// million receipts (half of them synced) with 10,000 tasks queued; beside the floor: one indexed read of the latest
// sale sync time and one count of the live tasks by state.
namespace {

using namespace pos;

constexpr int kProducts = 200'000;  // the shop the other store benchmarks share
constexpr std::int64_t kReceipts = 1'000'000;
// Receipts added with their tasks still live: six tasks each, 10,002 in all.
constexpr std::int64_t kQueuedReceipts = 1'667;

using pos::bench::application;

struct Register : bench::ShopRegister {
    static Register& instance() {
        application();
        static Register shop;
        return shop;
    }
    Register()
        : ShopRegister({.folderName = "pos-bench-sync-status",
                        .products = kProducts,
                        .receipts = kReceipts,
                        .prepare = [](SqliteLocalStore& store) {
                            bench::growHistory(store, kReceipts, kReceipts + kQueuedReceipts, kProducts, false);
                            // Every other receipt acknowledged, as a register that syncs now and then leaves its
                            // history.
                            store.connection().exec(
                                "UPDATE sales SET synced_at = created_at WHERE rowid % 2 = 0 AND id LIKE 'hist_%'");
                        }}) {}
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
