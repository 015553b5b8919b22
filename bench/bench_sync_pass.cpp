#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotask.h>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "test_support/fake_cloud/fake_cloud.h"

// The sync protection pass that runs after every sale, when there is nothing to do: a cloud-linked till of
// 200,000 products and a million receipts, every one acknowledged, an empty outbox and an empty pull page from the
// fake cloud on loopback. Beside the floor: one read of the live queue and one loopback round trip.
namespace {

using namespace pos;

constexpr int kProducts = 200'000;
constexpr std::int64_t kReceipts = 1'000'000;

using pos::bench::application;
using pos::bench::settle;

// The cached shop's catalogue was written without sync tasks: each product gets an acknowledgement too (written
// under the history's guards set aside, as the shop's history is), so the outbox knows every record.
void acknowledgeCatalogue(SqliteLocalStore& store) {
    SQLite::Database& db = store.connection();
    std::vector<std::pair<std::string, std::string>> guards;
    {
        SQLite::Statement query(db,
                                "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                                "'synced_sync_tasks'");
        while (query.executeStep()) guards.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
    }
    db.exec("BEGIN IMMEDIATE");
    for (const auto& guard : guards) db.exec("DROP TRIGGER \"" + guard.first + "\"");
    db.exec(
        "INSERT INTO synced_sync_tasks (sync_receipt_id, task_id, entity_type, entity_id, operation, payload_json, "
        "tenant_id, store_id, branch_id, device_id, idempotency_key, sequence_number, retry_count, created_at, "
        "synced_at, response_body, remote_status_code, remote_outcome) SELECT 'ack_catalogue_' || id, "
        "'catalogue_task_' || id, 'product', id, 'create', '{\"id\":\"' || id || '\"}', 't1', 's1', 'b1', 'd1', "
        "'catalogue_task_' || id, 100000000 + rowid, 0, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:01.000Z', "
        "'{}', 200, 'APPLIED' FROM products");
    for (const auto& guard : guards) db.exec(guard.second);
    db.exec("COMMIT");
}

// The fake cloud starts first: the register's backend names its address.
struct CloudOnLoopback {
    QCoreApplication& app = application();
    test::FakeCloud cloud;
};

struct LinkedRegister : CloudOnLoopback, bench::ShopRegister {
    static LinkedRegister& instance() {
        static LinkedRegister shop;
        return shop;
    }
    LinkedRegister()
        : ShopRegister({.folderName = "pos-bench-sync-pass",
                        .products = kProducts,
                        .receipts = kReceipts,
                        .environment = {{"TOLSA_POS_BACKEND", cloud.baseUrl().toString().toStdString()}},
                        .prepare = [](SqliteLocalStore& store) {
                            store.connection().exec("UPDATE sales SET synced_at = created_at WHERE synced_at IS NULL");
                            acknowledgeCatalogue(store);
                        }}) {
        ControllerContext& ctx = context();
        // Linked to its cloud tenant with a device sync token valid for a day.
        ctx.terminalProfile = ctx.terminalProfile.copyWith(
            {.cloudProvisioningStatus = CloudProvisioningStatus::linked,
             .deviceSyncToken = std::string("bench-device-token"),
             .deviceSyncTokenExpiresAt = ctx.clock.nowUtc().addSeconds(86'400)});
        ctx.repository->saveTerminalProfile(ctx.terminalProfile);
        // The first pass repairs the queue once; the ones measured find nothing to do. It runs after every start,
        // so its time is reported too.
        // The longest the event loop went without turning during that pass: what a cashier would feel.
        QTimer tick;
        auto last = std::chrono::steady_clock::now();
        tick.callOnTimeout([&] {
            const auto now = std::chrono::steady_clock::now();
            firstPassLongestStallSeconds =
                std::max(firstPassLongestStallSeconds, std::chrono::duration<double>(now - last).count());
            last = now;
        });
        tick.start(5);
        const auto start = std::chrono::steady_clock::now();
        settle(controller->connectivity().runPeriodicSyncProtection(true));
        firstPassSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        firstPassLongestStallSeconds =
            std::max(firstPassLongestStallSeconds,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count());
    }
    double firstPassSeconds = 0;
    double firstPassLongestStallSeconds = 0;
};

void BM_IdleForcedSyncPass(benchmark::State& state) {
    LinkedRegister& shop = LinkedRegister::instance();
    Connectivity& connectivity = shop.controller->connectivity();
    const std::size_t before = shop.cloud.requests().size();
    for (auto _ : state) settle(connectivity.runPeriodicSyncProtection(true));
    state.counters["requests_per_pass"] =
        static_cast<double>(shop.cloud.requests().size() - before) / static_cast<double>(state.iterations());
    state.counters["first_pass_with_repair_s"] = shop.firstPassSeconds;
    state.counters["first_pass_longest_stall_s"] = shop.firstPassLongestStallSeconds;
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
    ControllerContext& ctx = shop.context();
    const SyncContext& scope = ctx.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    QNetworkAccessManager network;
    const QUrl pull(shop.cloud.baseUrl().toString() + "/sync/pull?sinceRevision=0&limit=200");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ctx.store->getAllSyncTasks(filter));
        benchmark::DoNotOptimize(settle(oneRoundTrip(network, pull)));
    }
}
BENCHMARK(BM_IdleSyncPassFloor)->Unit(benchmark::kMillisecond);

}  // namespace
