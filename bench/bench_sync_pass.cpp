#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "config/runtime_environment.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/data_protection.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "shop_history.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "tests/controller_internals.h"

// The sync protection pass that runs after every sale, when there is nothing to do: a cloud-linked till of
// 200,000 products and a million receipts, every one acknowledged, an empty outbox and an empty pull page from the
// fake cloud on loopback. Beside the floor: one read of the live queue and one loopback round trip.
namespace {

namespace fs = std::filesystem;
using namespace pos;

constexpr int kProducts = 200'000;
constexpr std::int64_t kReceipts = 1'000'000;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bench_sync_pass";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct LinkedRegister {
    static LinkedRegister& instance() {
        static LinkedRegister shop;
        return shop;
    }
    LinkedRegister() {
        application();
        cloud = std::make_unique<test::FakeCloud>();
        std::string path = (fs::temp_directory_path() / "pos-bench-sync-pass-XXXXXX").string();
        if (!::mkdtemp(path.data())) std::abort();
        folder = path;
        config = std::make_unique<AppConfig>(AppConfig::fromEnvironment(RuntimeEnvironment(
            {{"TOLSA_POS_DATA_DIR", (folder / "data").string()},
             {"TOLSA_POS_TENANT_ID", "t1"},
             {"TOLSA_POS_STORE_ID", "s1"},
             {"TOLSA_POS_BRANCH_ID", "b1"},
             {"TOLSA_POS_DEVICE_ID", "d1"},
             {"TOLSA_POS_BACKEND", cloud->baseUrl().toString().toStdString()}},
            (folder / "cwd").string(),
            {.localAppData = (folder / "local").string(),
             .appData = (folder / "roaming").string(),
             .userProfile = (folder / "home").string(),
             .documents = (folder / "documents").string()})));
        const fs::path database = fs::path(config->resolvedDataDirectory()) / SqliteLocalStore::kDatabaseFileName;
        fs::create_directories(database.parent_path());
        fs::copy_file(bench::cachedShop(kProducts, kReceipts), database);
        {
            SqliteLocalStore store(database);
            store.connection().exec("UPDATE sales SET synced_at = created_at WHERE synced_at IS NULL");
            store.checkpoint();
        }
        auto protector = std::make_shared<platform::UserKeyDataProtector>(folder / "keys" / "data-protection.key");
        controller =
            std::make_unique<DemoPosController>(ControllerOptions{.config = config.get(), .dataProtector = protector});
        ControllerContext& ctx = ControllerInternals::context(*controller);
        bench::saveBenchStoreProfile(*ctx.store, ctx.syncContext);
        // Linked to its cloud tenant with a device sync token valid for a day.
        ctx.terminalProfile = ctx.terminalProfile.copyWith(
            {.cloudProvisioningStatus = CloudProvisioningStatus::linked,
             .deviceSyncToken = std::string("bench-device-token"),
             .deviceSyncTokenExpiresAt = ctx.clock.nowUtc().addSeconds(86'400)});
        ctx.repository->saveTerminalProfile(ctx.terminalProfile);
        // The first pass repairs the queue once; the ones measured find nothing to do.
        QCoro::waitFor(controller->connectivity().runPeriodicSyncProtection(true));
    }
    ~LinkedRegister() {
        controller.reset();
        cloud.reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::unique_ptr<test::FakeCloud> cloud;
    std::unique_ptr<AppConfig> config;
    std::unique_ptr<DemoPosController> controller;
};

void BM_IdleForcedSyncPass(benchmark::State& state) {
    LinkedRegister& shop = LinkedRegister::instance();
    Connectivity& connectivity = shop.controller->connectivity();
    const std::size_t before = shop.cloud->requests().size();
    for (auto _ : state) QCoro::waitFor(connectivity.runPeriodicSyncProtection(true));
    state.counters["requests_per_pass"] =
        static_cast<double>(shop.cloud->requests().size() - before) / static_cast<double>(state.iterations());
    if (!connectivity.lastProtectionAt()) state.SkipWithError("the pass did not finish");
}
BENCHMARK(BM_IdleForcedSyncPass)->Unit(benchmark::kMillisecond);

QCoro::Task<int> oneRoundTrip(QNetworkAccessManager& network, QUrl url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("accept", "application/json");
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    reply->readAll();
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void BM_IdleSyncPassFloor(benchmark::State& state) {
    LinkedRegister& shop = LinkedRegister::instance();
    ControllerContext& ctx = ControllerInternals::context(*shop.controller);
    const SyncContext& scope = ctx.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    QNetworkAccessManager network;
    const QUrl pull(shop.cloud->baseUrl().toString() + "/sync/pull?sinceRevision=0&limit=200");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx.store->getAllSyncTasks(filter));
        benchmark::DoNotOptimize(QCoro::waitFor(oneRoundTrip(network, pull)));
    }
}
BENCHMARK(BM_IdleSyncPassFloor)->Unit(benchmark::kMillisecond);

}  // namespace
