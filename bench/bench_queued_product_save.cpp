/*
 * Times a price edit of one product in a shop whose sync queue was filled beforehand, once
 * straight through the repository and sync coordinator and once through the catalogue's save
 * command. Both runs use one register, built on first use and kept for the whole process, so edits
 * made by one stay in the store for the other. They therefore take separate halves of the
 * products.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "bench_event_loop.h"
#include "bench_shop_config.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/catalogue/catalogue.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "shop_history.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"

// Editing a product on a till that has not sent for a long while: 100,000 tasks wait in the queue, one of them the
// product's own, which the edit supersedes. Goal: the product editor's save within 5 ms. Floor: the same store
// work without the command around it (the task prepared against the queue, then the product, the superseded task
// and the new one committed in one batch).
namespace {

using namespace pos;

constexpr int kProducts = 1'000;
constexpr int kQueuedTasks = 100'000;

using pos::bench::application;
using pos::bench::settle;

// Every product queued once, then receipts' worth of other tasks behind them.
void fillQueue(SqliteLocalStore& store) {
    // The coordinator only numbers and prepares tasks here; the rows reach the store in the single
    // batch commit at the end.
    SyncCoordinator coordinator(store, std::make_shared<UnconfiguredSyncPort>(),
                                SyncContext{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"});
    ScopedMutationBatch batch;
    // Read once and counted on locally, because none of the new tasks is stored until the batch
    // commits.
    std::int64_t sequence = coordinator.nextPendingSequenceNumber();
    for (int i = 0; i < kProducts; ++i) {
        const Product item = bench::catalogueProduct(i);
        batch.syncTasks.push_back(
            coordinator.preparePendingTask(item.id, "product", SyncOperation::create, item.toMap(), sequence++));
    }
    // Starts at kProducts so that both loops together give kQueuedTasks: 1,000 product tasks and
    // 99,000 others.
    for (int i = kProducts; i < kQueuedTasks; ++i) {
        const std::string id = fmt::format("receipt_event_{:06}", i);
        batch.syncTasks.push_back(coordinator.preparePendingTask(id, "receipt_event", SyncOperation::create,
                                                                 JsonMap{{"id", id}}, sequence++));
    }
    store.commitScopedMutationBatch(batch);
}

bench::ShopRegister& queuedRegister() {
    // Both benchmarks call this before their loops, so the cost of filling the queue falls outside
    // the timing.
    static bench::ShopRegister shop({.folderName = "pos-bench-queued-product-save",
                                     .products = kProducts,
                                     .signedIn = UserAccount{.id = "owner_1", .role = UserRole::owner},
                                     .prepare = fillQueue});
    return shop;
}

Product storedProduct(ControllerContext& ctx, int i) {
    // Dereferenced directly, so i must name a product the shop holds; both callers keep it from 0
    // to kProducts - 1.
    return *ctx.repository->getProductById(bench::catalogueProduct(i).id);
}

void BM_QueuedProductSaveFloor(benchmark::State& state) {
    application();
    ControllerContext& ctx = queuedRegister().context();
    int i = 0;
    for (auto _ : state) {
        // Products 0 to 499. This read is inside the timed part, unlike the one in
        // BM_QueuedProductSave.
        Product edited = storedProduct(ctx, i++ % (kProducts / 2));
        edited.unitPrice += 1;
        const PreparedMutableSyncMutation prepared = ctx.syncCoordinator->prepareMutableMutation(
            edited.id, "product", SyncOperation::update, edited.toMap(), "owner", "owner_1");
        ScopedMutationBatch batch{.productsToUpsert = {edited}};
        batch.addPreparedMutation(prepared);
        ctx.repository->commitScopedMutationBatch(batch);
    }
}
// Fifty iterations stay well under the 500 products of each half, so no product comes up twice in
// a run and each edit meets a task queued by fillQueue.
BENCHMARK(BM_QueuedProductSaveFloor)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_QueuedProductSave(benchmark::State& state) {
    application();
    bench::ShopRegister& shop = queuedRegister();
    Catalogue& catalogue = shop.controller->catalogue();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Products 500 to 999: the first pass gives 500 + 0 % 500 = 500.
        const Product stored = storedProduct(shop.context(), kProducts / 2 + i++ % (kProducts / 2));
        // The fingerprint is taken from the copy just read, and the price is the only value that
        // differs from it.
        ProductSaveInput input{.productId = stored.id,
                               .expectedFingerprint = Catalogue::productEditFingerprint(stored),
                               .sku = stored.sku,
                               .name = stored.name,
                               .categoryId = stored.categoryId,
                               .unitPrice = stored.unitPrice + 1,
                               .stockOnHand = stored.stockOnHand,
                               .barcode = stored.barcode};
        state.ResumeTiming();
        if (!settle(catalogue.saveOrUpdateProduct(std::move(input)))) {
            // SkipWithError does not leave the loop by itself, so the break must follow.
            state.SkipWithError(shop.controller->statusMessage().c_str());
            break;
        }
    }
}
BENCHMARK(BM_QueuedProductSave)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
