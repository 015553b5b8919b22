#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data_local/repository/pos_repository.h"
#include "shop_history.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"

// Changes made on other registers applied to a shop of 200,000 products and a million receipts: 50 pages of 200
// handed straight to the pull hydrator, the floor under a pull drain, which adds only the round trips to the cloud.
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

class Shop {
public:
    Shop() : folder("pos-bench-pull") {
        store = std::make_unique<SqliteLocalStore>(folder.path() / SqliteLocalStore::kDatabaseFileName);
        writeCatalogue(*store, kProducts);
        growHistory(*store, 0, kReceipts, kProducts, true);
        store.reset();
        store = std::make_unique<SqliteLocalStore>(folder.path() / SqliteLocalStore::kDatabaseFileName);
        repository = std::make_unique<PosRepository>(*store);
    }

    BenchFolder folder;
    std::unique_ptr<SqliteLocalStore> store;
    std::unique_ptr<PosRepository> repository;
};

Shop& shop() {
    static Shop instance;
    return instance;
}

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

void BM_HydratePulledPages(benchmark::State& state) {
    Shop& target = shop();
    PosMaterializedPullHydrator hydrator(*target.repository, kScope);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<JsonMap>> pages;
        for (int page = 0; page < kPages; ++page) pages.push_back(pulledPage(round, page));
        ++round;
        state.ResumeTiming();
        for (const std::vector<JsonMap>& page : pages) {
            const PosMaterializedPullReport report = hydrator.applyItems(page, true);
            if (report.blocked) state.SkipWithError("a pulled page was refused");
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPageSize);
}

}  // namespace

BENCHMARK(BM_HydratePulledPages)->Unit(benchmark::kMillisecond)->Iterations(3);
