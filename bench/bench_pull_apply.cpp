#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "bench_event_loop.h"
#include "data_local/repository/pos_repository.h"
#include "data_remote/backend_sync_port.h"
#include "data_remote/http_remote_backend.h"
#include "shop_history.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/fake_cloud/fake_cloud_thread.h"

// Changes made on other registers applied to a shop of 200,000 products and a million receipts: a pull drain of
// 50 pages of 200 from the fake cloud on loopback through the cloud client, against its floor, the same pages
// handed straight to the pull hydrator. The fake serves from a thread of its own, as a real cloud is another
// machine: what the drain adds is what it cannot overlap with writing the pages.
namespace {

using namespace pos;
using namespace pos::bench;

constexpr int kProducts = 200'000;
constexpr std::int64_t kReceipts = 1'000'000;
constexpr int kPages = 50;
constexpr int kPageSize = 200;
// A page: 40 receipts of 3 lines with their stock movements, 20 restocks and 20 customers.
constexpr int kSalesPerPage = 40;
constexpr int kSaleLines = 3;
const SyncContext kScope{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};

// The cached shop of this schema, else one cached under an earlier schema (opening the copy brings it up to date):
// the run neither replaces a cache that other builds still use nor spends the time to make a new one.
fs::path cachedShopFile() {
    const fs::path folder = fs::temp_directory_path() / "pos-bench-cache";
    const std::string prefix = fmt::format("shop_{}_{}_", kProducts, kReceipts);
    const fs::path current = folder / (prefix + std::string(schema::kDefinitionsFingerprint.substr(0, 12)) + ".db");
    if (fs::exists(current)) return current;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".db") return entry.path();
    }
    return cachedShop(kProducts, kReceipts);
}

// A copy of the cached shop (made once under the system temporary folder, several GB), removed at exit.
class Shop {
public:
    Shop() : folder("pos-bench-pull") {
        const fs::path database = folder.path() / SqliteLocalStore::kDatabaseFileName;
        fs::copy_file(cachedShopFile(), database);
        store = std::make_unique<SqliteLocalStore>(database);
        repository = std::make_unique<PosRepository>(*store);
    }

    BenchFolder folder;
    std::unique_ptr<SqliteLocalStore> store;
    std::unique_ptr<PosRepository> repository;
    // Every round writes new ids, whichever benchmark takes it.
    int nextRound = 0;
};

Shop& shop() {
    static Shop instance;
    return instance;
}

using pos::bench::application;
using pos::bench::settle;

JsonMap item(const std::string& entityType, const std::string& entityId, JsonMap payload) {
    return JsonMap{
        {"entityType", entityType}, {"entityId", entityId}, {"operation", "create"},        {"tenantId", "t1"},
        {"storeId", "s1"},          {"branchId", "b1"},     {"payload", std::move(payload)}};
}

StockMovement movement(const std::string& id, const std::string& productId, std::int64_t delta, StockMovementType type,
                       const DateTime& at, std::optional<std::string> saleId) {
    return StockMovement{.id = id,
                         .productId = productId,
                         .tenantId = "t1",
                         .storeId = "s1",
                         .branchId = "b1",
                         .deviceId = "d2",
                         .quantityDelta = delta,
                         .type = type,
                         .occurredAt = at,
                         .saleId = std::move(saleId),
                         .operatorId = "op-2"};
}

// Page `page` of round `round`: every id new, so each round writes as much as the first.
std::vector<JsonMap> pulledPage(int round, int page) {
    std::vector<JsonMap> items;
    const DateTime at = DateTime::utc(2024, 6, 1, 9).addSeconds(std::int64_t{round} * kPages + page);
    for (int s = 0; s < kSalesPerPage; ++s) {
        const std::string id = fmt::format("pulled_{}_{}_{}", round, page, s);
        Sale sale{.id = id,
                  .tenantId = "t1",
                  .storeId = "s1",
                  .branchId = "b1",
                  .deviceId = "d2",
                  .operatorId = "op-2",
                  .createdAt = at,
                  .status = SaleStatus::completed,
                  .sessionId = "shift-2"};
        std::vector<JsonMap> movements;
        for (int l = 0; l < kSaleLines; ++l) {
            const std::string productId =
                catalogueProduct(basketProduct(round * 100'003 + page * 97 + s, l, kProducts)).id;
            sale.lines.push_back(SaleLine{.id = fmt::format("{}_line_{}", id, l),
                                          .saleId = id,
                                          .productId = productId,
                                          .productName = "Item",
                                          .quantity = 1,
                                          .unitPrice = 2.5});
            const StockMovement sold =
                movement(fmt::format("{}_mv_{}", id, l), productId, -1, StockMovementType::sale, at, id);
            movements.push_back(item("stock_movement", sold.id, sold.toMap()));
        }
        sale.subtotalAmount = sale.totalAmount = 7.5;
        sale.payments.push_back(
            Payment{.id = id + "_pay", .saleId = id, .method = PaymentMethod::cash, .amount = 7.5, .receivedAt = at});
        items.push_back(item("sale", id, sale.toMap()));
        items.insert(items.end(), movements.begin(), movements.end());
    }
    for (int r = 0; items.size() < kPageSize - 20; ++r) {
        const StockMovement restock = movement(fmt::format("restock_{}_{}_{}", round, page, r),
                                               catalogueProduct((round * 7 + page * 131 + r) % kProducts).id, 12,
                                               StockMovementType::restock, at, std::nullopt);
        items.push_back(item("stock_movement", restock.id, restock.toMap()));
    }
    while (items.size() < kPageSize) {
        const std::string id = fmt::format("customer_{}_{}_{}", round, page, items.size());
        items.push_back(item("customer", id, JsonMap{{"id", id}, {"name", "Customer " + id}, {"phone", "0240000000"}}));
    }
    return items;
}

// The shop after one untimed round, so that neither benchmark pays alone for the first reads of the file.
Shop& warmShop() {
    static Shop& warmed = []() -> Shop& {
        Shop& target = shop();
        PosMaterializedPullHydrator hydrator(*target.repository, kScope);
        const int round = target.nextRound++;
        for (int page = 0; page < kPages; ++page) hydrator.applyItems(pulledPage(round, page), true);
        return target;
    }();
    return warmed;
}

void BM_HydratePulledPages(benchmark::State& state) {
    Shop& target = warmShop();
    PosMaterializedPullHydrator hydrator(*target.repository, kScope);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<JsonMap>> pages;
        const int round = target.nextRound++;
        for (int page = 0; page < kPages; ++page) pages.push_back(pulledPage(round, page));
        state.ResumeTiming();
        for (const std::vector<JsonMap>& page : pages) {
            const PosMaterializedPullReport report = hydrator.applyItems(page, true);
            if (report.blocked) state.SkipWithError("a pulled page was refused");
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPageSize);
}

// The drain's report, or the text of the failure that ended it. QCoro's waitFor never returns from a task that
// throws, so the drain is settled inside a coroutine that cannot.
struct DrainOutcome {
    PosMaterializedPullDrainReport report;
    std::string failure;
};

QCoro::Task<DrainOutcome> settled(SyncCoordinator& coordinator, std::string since,
                                  PosMaterializedPullCheckpointSink onPageApplied) {
    DrainOutcome outcome;
    try {
        QCoro::Task<PosMaterializedPullDrainReport> drain =
            coordinator.pullAndApplyAllMaterializedChanges(std::move(since), std::move(onPageApplied));
        outcome.report = co_await std::move(drain);
    } catch (const std::exception& error) {
        outcome.failure = error.what();
    }
    co_return outcome;
}

// The coordinator's drain of the same kind of pages from the fake cloud, from the checkpoint the store holds and
// storing each page's checkpoint as the controller does. Each repetition has a fake of its own, so its log holds
// only the round to drain, its revisions going on from the store's checkpoint: the store refuses one that moves
// backwards.
void BM_DrainPulledPagesFromCloud(benchmark::State& state) {
    application();
    Shop& target = warmShop();
    test::FakeCloudThread cloud;
    auto backend = std::make_shared<HttpRemoteBackend>(cloud.baseUrl(),
                                                       HttpRemoteBackend::Headers{{"accept", "application/json"}});
    SyncCoordinator coordinator(*target.store, std::make_shared<BackendSyncPort>(backend), kScope);
    const PosMaterializedPullCheckpointSink storeCheckpoint = [&](const PosMaterializedPullDrainReport& progress) {
        target.repository->saveSyncPullCheckpoint(kScope.branchId, kScope.deviceId, progress.nextRevision,
                                                  kScope.storeId, kScope.tenantId, "cloud_materialized");
    };
    for (auto _ : state) {
        state.PauseTiming();
        const std::string since = target.repository->getSyncPullCheckpoint(kScope.branchId, kScope.deviceId,
                                                                           kScope.storeId, kScope.tenantId,
                                                                           "cloud_materialized");
        std::int64_t revision = std::stoll(since);
        const int round = target.nextRound++;
        std::vector<JsonMap> log;
        for (int page = 0; page < kPages; ++page) {
            for (JsonMap& change : pulledPage(round, page)) {
                change["revision"] = std::to_string(++revision);
                log.push_back(std::move(change));
            }
        }
        cloud.with([&](test::FakeCloud& fake) { fake.pullItems() = std::move(log); });
        state.ResumeTiming();
        const DrainOutcome outcome = settle(settled(coordinator, since, storeCheckpoint));
        if (!outcome.failure.empty()) {
            state.SkipWithError(("the drain failed: " + outcome.failure).c_str());
            break;
        }
        if (!outcome.report.completed || outcome.report.appliedCount != kPages * kPageSize) {
            state.SkipWithError("the drain did not apply every change");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPageSize);
}

}  // namespace

BENCHMARK(BM_HydratePulledPages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DrainPulledPagesFromCloud)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
