#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/sqlite_local_store.h"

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
    sale.payments.push_back(
        Payment{.id = id + "_pay_1", .saleId = id, .amount = sale.totalAmount, .receivedAt = at});
    std::int64_t sequence = n * (kLines + 1);
    batch.tasks.push_back(benchTask("task_" + id, "sale", id, ++sequence, at));
    for (Product& product : shop.products) {
        const std::string lineId = id + "_" + product.id;
        sale.lines.push_back(SaleLine{.id = lineId, .saleId = id, .productId = product.id, .productName = product.name,
                                      .quantity = 1, .unitPrice = 2.5});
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

void BM_CommitSaleMutationBatch(benchmark::State& state) {
    BenchShop shop;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const BenchBatch batch = benchCheckout(shop, ++n);
        state.ResumeTiming();
        shop.store->commitSaleMutationBatch(batch.products, {batch.sales[0].id}, batch.sales, batch.movements,
                                            batch.tasks);
    }
}

// The floor: the batch's rows written without any check.
void writeRawRows(SQLite::Database& db, const BenchBatch& batch) {
    const Sale& sale = batch.sales[0];
    db.exec("BEGIN IMMEDIATE;");
    SQLite::Statement product(db, "UPDATE products SET stock_on_hand = ? WHERE id = ?");
    for (const Product& p : batch.products) {
        product.reset();
        product.bind(1, static_cast<int64_t>(p.stockOnHand));
        product.bind(2, p.id);
        product.exec();
    }
    SQLite::Statement movement(db, "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, "
                                   "device_id, quantity_delta, quantity_before, quantity_after, type, occurred_at, "
                                   "sale_id, reference, operator_id, conflict_status) "
                                   "VALUES (?, ?, 't1', 's1', 'b1', 'd1', ?, ?, ?, 'sale', ?, ?, NULL, 'op-1', 'none')");
    for (const StockMovement& m : batch.movements) {
        movement.reset();
        movement.bind(1, m.id);
        movement.bind(2, m.productId);
        movement.bind(3, static_cast<int64_t>(m.quantityDelta));
        movement.bind(4, static_cast<int64_t>(*m.quantityBefore));
        movement.bind(5, static_cast<int64_t>(*m.quantityAfter));
        movement.bind(6, m.occurredAt.toIso8601());
        movement.bind(7, sale.id);
        movement.exec();
    }
    SQLite::Statement header(db, "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, "
                                 "subtotal_amount, discount_amount, tax_amount, tax_lines_json, total_amount, "
                                 "receivable_amount, status, session_id, created_at) "
                                 "VALUES (?, 't1', 's1', 'b1', 'd1', 'op-1', ?, 0, 0, '[]', ?, 0, 'completed', "
                                 "'shift-1', ?)");
    header.bind(1, sale.id);
    header.bind(2, sale.subtotalAmount);
    header.bind(3, sale.totalAmount);
    header.bind(4, sale.createdAt.toIso8601());
    header.exec();
    SQLite::Statement line(db, "INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price) "
                               "VALUES (?, ?, ?, ?, ?, ?)");
    for (const SaleLine& l : sale.lines) {
        line.reset();
        line.bind(1, l.id);
        line.bind(2, l.saleId);
        line.bind(3, l.productId);
        line.bind(4, l.productName);
        line.bind(5, l.quantity);
        line.bind(6, l.unitPrice);
        line.exec();
    }
    SQLite::Statement payment(db, "INSERT INTO payments (id, sale_id, method, amount, reference, received_at) "
                                  "VALUES (?, ?, 'cash', ?, NULL, ?)");
    payment.bind(1, sale.payments[0].id);
    payment.bind(2, sale.id);
    payment.bind(3, sale.payments[0].amount);
    payment.bind(4, sale.createdAt.toIso8601());
    payment.exec();
    SQLite::Statement task(db, "INSERT INTO sync_tasks (id, entity_type, entity_id, operation, payload_json, "
                               "tenant_id, store_id, branch_id, device_id, local_record_id, local_tenant_id, "
                               "local_store_id, local_branch_id, local_device_id, created_by_device_id, "
                               "created_at_local, conflict_status, idempotency_key, sequence_number, retry_count, "
                               "requires_manager_review, state, created_at) "
                               "VALUES (?1, ?2, ?3, 'create', ?4, 't1', 's1', 'b1', 'd1', ?3, 't1', 's1', 'b1', "
                               "'d1', 'd1', ?5, 'none', ?1, ?6, 0, 0, 'pending', ?5)");
    for (const SyncTask& t : batch.tasks) {
        task.reset();
        task.bind(1, t.id);
        task.bind(2, t.entityType);
        task.bind(3, t.entityId);
        task.bind(4, t.payloadJson);
        task.bind(5, t.createdAt.toIso8601());
        task.bind(6, static_cast<int64_t>(*t.sequenceNumber));
        task.exec();
    }
    db.exec("COMMIT;");
}

void BM_RawInsertOfTheSameRows(benchmark::State& state) {
    BenchShop shop;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const BenchBatch batch = benchCheckout(shop, ++n);
        state.ResumeTiming();
        writeRawRows(shop.store->connection(), batch);
    }
}

BENCHMARK(BM_CommitSaleMutationBatch)->Unit(benchmark::kMicrosecond)->Iterations(kBenchIterations)->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawInsertOfTheSameRows)->Unit(benchmark::kMicrosecond)->Iterations(kBenchIterations)->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
