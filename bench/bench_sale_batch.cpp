#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <benchmark/benchmark.h>

#include "data_local/store/sqlite_local_store.h"

// One five-line cash checkout through the sale mutation batch, beside the floor: the same rows written by plain
// prepared statements in one transaction (the database's own triggers still run).
namespace {

namespace fs = std::filesystem;
using namespace pos;

constexpr int kLines = 5;
constexpr int kBenchIterations = 500;
constexpr std::int64_t kStartStock = 100'000'000;
const DateTime kOpenedAt = DateTime::utc(2024, 3, 1, 8);

struct BenchShop {
    std::string folder;
    std::unique_ptr<SqliteLocalStore> store;
    std::vector<Product> products;

    BenchShop() {
        folder = (fs::temp_directory_path() / "pos-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
        store = std::make_unique<SqliteLocalStore>(fs::path(folder) / SqliteLocalStore::kDatabaseFileName);
        store->saveSession(SessionRecord{.id = "shift-1",
                                         .operatorId = "op-1",
                                         .tenantId = "t1",
                                         .storeId = "s1",
                                         .branchId = "b1",
                                         .deviceId = "d1",
                                         .openedAt = kOpenedAt});
        for (int i = 1; i <= kLines; ++i) {
            Product product{.id = "p" + std::to_string(i),
                            .sku = "SKU-" + std::to_string(i),
                            .name = "Product " + std::to_string(i),
                            .categoryId = "general",
                            .tenantId = "t1",
                            .storeId = "s1",
                            .branchId = "b1",
                            .deviceId = "d1",
                            .unitPrice = 2.5,
                            .stockOnHand = kStartStock};
            store->upsertProduct(product);
            products.push_back(product);
        }
    }
    ~BenchShop() {
        store.reset();
        fs::remove_all(folder);
    }
};

SyncTask benchTask(const std::string& id, const std::string& entityType, const std::string& entityId,
                   std::int64_t sequence, const DateTime& at) {
    SyncTask task;
    task.id = id;
    task.entityType = entityType;
    task.entityId = entityId;
    task.payloadJson = "{\"id\":\"" + entityId + "\"}";
    task.tenantId = "t1";
    task.storeId = "s1";
    task.branchId = "b1";
    task.deviceId = "d1";
    task.createdAt = at;
    task.createdAtLocal = at;
    task.idempotencyKey = id;
    task.sequenceNumber = sequence;
    return task;
}

struct BenchBatch {
    std::vector<Product> products;
    std::vector<Sale> sales;
    std::vector<StockMovement> movements;
    std::vector<SyncTask> tasks;
};

// Sale n: one unit of each product at 2.50, paid 12.50 in cash.
BenchBatch benchCheckout(BenchShop& shop, std::int64_t n) {
    const std::string id = "sale_" + std::to_string(n);
    const DateTime at = kOpenedAt.addSeconds(n);
    BenchBatch batch;
    Sale sale{.id = id,
              .tenantId = "t1",
              .storeId = "s1",
              .branchId = "b1",
              .deviceId = "d1",
              .operatorId = "op-1",
              .subtotalAmount = 2.5 * kLines,
              .totalAmount = 2.5 * kLines,
              .createdAt = at,
              .sessionId = "shift-1"};
    sale.payments.push_back(Payment{.id = id + "_pay_1", .saleId = id, .amount = sale.totalAmount, .receivedAt = at});
    std::int64_t sequence = n * (kLines + 1);
    batch.tasks.push_back(benchTask("task_" + id, "sale", id, ++sequence, at));
    for (Product& product : shop.products) {
        const std::string lineId = id + "_" + product.id;
        sale.lines.push_back(SaleLine{.id = lineId,
                                      .saleId = id,
                                      .productId = product.id,
                                      .productName = product.name,
                                      .quantity = 1,
                                      .unitPrice = 2.5});
        batch.movements.push_back(StockMovement{.id = "mv_" + lineId,
                                                .productId = product.id,
                                                .tenantId = "t1",
                                                .storeId = "s1",
                                                .branchId = "b1",
                                                .deviceId = "d1",
                                                .quantityDelta = -1,
                                                .quantityBefore = product.stockOnHand,
                                                .quantityAfter = product.stockOnHand - 1,
                                                .type = StockMovementType::sale,
                                                .occurredAt = at,
                                                .saleId = id,
                                                .operatorId = "op-1"});
        product.stockOnHand -= 1;
        batch.products.push_back(product);
        batch.tasks.push_back(benchTask("task_mv_" + lineId, "stock_movement", "mv_" + lineId, ++sequence, at));
    }
    batch.sales.push_back(sale);
    return batch;
}

template <class... Values>
void execWith(SQLite::Statement& statement, const Values&... values) {
    statement.reset();
    SQLite::bind(statement, values...);
    statement.exec();
}

// The floor: the batch's rows written without any check.
void writeRawRows(SQLite::Database& db, const BenchBatch& batch) {
    const Sale& sale = batch.sales[0];
    const std::string at = sale.createdAt.toIso8601();
    db.exec("BEGIN IMMEDIATE;");
    SQLite::Statement product(db, "UPDATE products SET stock_on_hand = ? WHERE id = ?");
    for (const Product& p : batch.products) execWith(product, p.stockOnHand, p.id);
    SQLite::Statement movement(db,
                               "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, "
                               "device_id, quantity_delta, quantity_before, quantity_after, type, occurred_at, "
                               "sale_id, operator_id) VALUES (?, ?, 't1', 's1', 'b1', 'd1', ?, ?, ?, 'sale', ?, ?, "
                               "'op-1')");
    for (const StockMovement& m : batch.movements) {
        execWith(movement, m.id, m.productId, m.quantityDelta, *m.quantityBefore, *m.quantityAfter, at, sale.id);
    }
    SQLite::Statement header(db,
                             "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, "
                             "subtotal_amount, tax_lines_json, total_amount, status, session_id, created_at) "
                             "VALUES (?, 't1', 's1', 'b1', 'd1', 'op-1', ?, '[]', ?, 'completed', 'shift-1', ?)");
    execWith(header, sale.id, sale.subtotalAmount, sale.totalAmount, at);
    SQLite::Statement line(db, "INSERT INTO sale_lines VALUES (?, ?, ?, ?, ?, ?)");
    for (const SaleLine& l : sale.lines)
        execWith(line, l.id, l.saleId, l.productId, l.productName, l.quantity, l.unitPrice);
    SQLite::Statement payment(db, "INSERT INTO payments VALUES (?, ?, 'cash', ?, NULL, ?)");
    execWith(payment, sale.payments[0].id, sale.id, sale.payments[0].amount, at);
    SQLite::Statement task(db,
                           "INSERT INTO sync_tasks (id, entity_type, entity_id, operation, payload_json, "
                           "tenant_id, store_id, branch_id, device_id, local_record_id, local_tenant_id, "
                           "local_store_id, local_branch_id, local_device_id, created_by_device_id, "
                           "created_at_local, idempotency_key, sequence_number, state, created_at) "
                           "VALUES (?1, ?2, ?3, 'create', ?4, 't1', 's1', 'b1', 'd1', ?3, 't1', 's1', 'b1', "
                           "'d1', 'd1', ?5, ?1, ?6, 'pending', ?5)");
    for (const SyncTask& t : batch.tasks)
        execWith(task, t.id, t.entityType, t.entityId, t.payloadJson, at, *t.sequenceNumber);
    db.exec("COMMIT;");
}

// Each iteration times one checkout written by `write`; building the batch is not timed.
void timeCheckouts(benchmark::State& state, void (*write)(BenchShop&, const BenchBatch&)) {
    BenchShop shop;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const BenchBatch batch = benchCheckout(shop, ++n);
        state.ResumeTiming();
        write(shop, batch);
    }
}

void BM_CommitSaleMutationBatch(benchmark::State& state) {
    timeCheckouts(state, [](BenchShop& shop, const BenchBatch& batch) {
        shop.store->commitSaleMutationBatch(batch.products, {batch.sales[0].id}, batch.sales, batch.movements,
                                            batch.tasks);
    });
}

void BM_RawInsertOfTheSameRows(benchmark::State& state) {
    timeCheckouts(state,
                  [](BenchShop& shop, const BenchBatch& batch) { writeRawRows(shop.store->connection(), batch); });
}

BENCHMARK(BM_CommitSaleMutationBatch)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kBenchIterations)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawInsertOfTheSameRows)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kBenchIterations)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
