/*
 * Times the commit of one small cash sale in two ways, through the store's own batch call and
 * through bare prepared statements, on the same kind of generated data. A long-lived shop, one for
 * live and one for acknowledged sync tasks, is first grown to the history asked for, and each
 * benchmark then hands its way of writing to a shared timing loop. That loop builds a checkout in
 * memory, times only the write, and turns the samples and the connection's page counters into
 * reported figures. The shops outlast a single run, so sales, stock and history carry over from
 * one benchmark to the next, and growth must come before anything that holds the connection.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/VariadicBind.h>
#include <sqlite3.h>
#include <benchmark/benchmark.h>

#include "shop_history.h"
#include "data_local/store/sqlite_local_store.h"

// One five-line cash checkout through the sale mutation batch, in a shop of 200,000 products, after 0 to 200,000
// earlier receipts whose sync tasks are still live or already acknowledged: the time per sale must not grow with
// the history. Beside it, the same rows written by plain prepared statements (the database's own triggers still
// run), which is what the schema alone costs. The external floor is ../shared/floors/sale_floor.cpp.
namespace {

using namespace pos;
using namespace pos::bench;

// The catalogue written, the length of the stock vector and the range baskets are drawn from all
// use this one number, so a basket's index fits the vector.
constexpr int kProducts = 200'000;
constexpr std::int64_t kFirstBenchSequence = 100'000'000;

// A shop whose history can grow but not shrink. Members are destroyed in reverse order, so the
// store is closed before its folder goes.
struct Shop {
    explicit Shop(bool drainedOutbox)
        : folder("pos-bench-sales"), drained(drainedOutbox), stock(kProducts, kStartStock) {
        store = std::make_unique<SqliteLocalStore>(folder.path() / SqliteLocalStore::kDatabaseFileName);
        writeCatalogue(*store, kProducts);
    }
    // Opened afresh after the bulk insert, as a till opens its store each morning: the insert's large page cache
    // leaves SQLite's cache index of the connection enlarged for good, which a till's connection never is.
    void growTo(std::int64_t receipts) {
        // Asking for no more than is there changes nothing: after 200,000 receipts, a request for
        // 10,000 leaves 200,000 in place.
        if (receipts <= history) return;
        growHistory(*store, history, receipts, kProducts, drained);
        history = receipts;
        // The old store is closed before the new one opens the same file. This ends the old
        // connection, so a reference or statement taken from it earlier must not be used
        // afterwards.
        store.reset();
        store = std::make_unique<SqliteLocalStore>(folder.path() / SqliteLocalStore::kDatabaseFileName);
    }

    BenchFolder folder;
    bool drained;
    std::unique_ptr<SqliteLocalStore> store;
    // Stock on hand by catalogue index, kept in memory so that building a checkout needs no read
    // from the database, which would disturb the page counts.
    std::vector<std::int64_t> stock;
    // Receipts added by growTo only; the benchmark's own sales are counted in `checkouts`.
    std::int64_t history = 0;
    std::int64_t checkouts = 0;
};

// Each of the two shops is built on first use and kept until the program ends, so a run that
// filters out one kind never pays for its catalogue.
Shop& shop(bool drained) {
    static std::unique_ptr<Shop> shops[2];
    auto& slot = shops[drained ? 1 : 0];
    if (!slot) slot = std::make_unique<Shop>(drained);
    return *slot;
}

// The task's id serves as its idempotency key too, so it must be unique. The payload is joined
// without escaping, so entityId must hold no quote or backslash; "sale_7" gives {"id":"sale_7"}.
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

struct Checkout {
    std::vector<Product> products;
    std::vector<Sale> sales;
    std::vector<StockMovement> movements;
    std::vector<SyncTask> tasks;
};

// Checkout n: one unit of five products spread over the catalogue at 2.50, paid 12.50 in cash.
Checkout nextCheckout(Shop& shop) {
    // Counted up for the life of the shop and not per run, so repetitions and both benchmarks go
    // on to new ids: the first is sale_1, and after 300 sales the next is sale_301.
    const std::int64_t n = ++shop.checkouts;
    const std::string id = "sale_" + std::to_string(n);
    const DateTime at = DateTime::utc(2026, 3, 1, 8).addSeconds(n);
    Checkout batch;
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
    // A checkout takes 1 + kLines numbers, each raised before use, starting just after this base.
    // Consecutive checkouts stay apart as long as kTasksPerSale is no smaller than that.
    std::int64_t sequence = kFirstBenchSequence + n * kTasksPerSale;
    batch.tasks.push_back(benchTask("task_" + id, "sale", id, ++sequence, at));
    for (int line = 0; line < kLines; ++line) {
        const int index = basketProduct(1'000'003 + n, line, kProducts);
        Product product = catalogueProduct(index);
        product.stockOnHand = shop.stock[static_cast<std::size_t>(index)];
        // Line, movement and task ids are all built from the receipt and the product, so a basket
        // must not hold the same product twice.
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
        // Lowered after the movement has taken its before and after: with 40 on hand the movement
        // says 40 and 39, and the product is written with 39. The vector changes here, ahead of
        // the commit, so every checkout built has to be written or memory and database part ways.
        product.stockOnHand -= 1;
        shop.stock[static_cast<std::size_t>(index)] = product.stockOnHand;
        batch.products.push_back(product);
        batch.tasks.push_back(benchTask("task_mv_" + lineId, "stock_movement", "mv_" + lineId, ++sequence, at));
    }
    batch.sales.push_back(sale);
    return batch;
}

template <class... Values>
void execWith(SQLite::Statement& statement, const Values&... values) {
    // A statement that has run must be reset before SQLite accepts new bindings. Bindings survive
    // the reset, so each call passes a value for every parameter.
    statement.reset();
    SQLite::bind(statement, values...);
    statement.exec();
}

// The batch's rows without a check in code, each statement prepared once.
class RawWriter {
public:
    // The task insert numbers its parameters because three are used twice: ?1 is id and
    // idempotency key, ?3 entity and local record id, ?5 both creation times. Six bound values
    // thus fill nine columns.
    explicit RawWriter(SQLite::Database& db)
        : _db(db),
          _product(db, "UPDATE products SET stock_on_hand = ?, updated_at = ? WHERE id = ?"),
          _movement(db,
                    "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, device_id, "
                    "quantity_delta, quantity_before, quantity_after, type, occurred_at, sale_id, operator_id) "
                    "VALUES (?, ?, 't1', 's1', 'b1', 'd1', ?, ?, ?, 'sale', ?, ?, 'op-1')"),
          _header(db,
                  "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, subtotal_amount, "
                  "tax_lines_json, total_amount, status, session_id, created_at) VALUES (?, 't1', 's1', 'b1', 'd1', "
                  "'op-1', ?, '[]', ?, 'completed', 'shift-1', ?)"),
          _line(db,
                "INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price) "
                "VALUES (?, ?, ?, ?, ?, ?)"),
          _payment(db,
                   "INSERT INTO payments (id, sale_id, method, amount, reference, received_at) "
                   "VALUES (?, ?, 'cash', ?, NULL, ?)"),
          _task(db,
                "INSERT INTO sync_tasks (id, entity_type, entity_id, operation, payload_json, tenant_id, store_id, "
                "branch_id, device_id, local_record_id, local_tenant_id, local_store_id, local_branch_id, "
                "local_device_id, created_by_device_id, created_at_local, idempotency_key, sequence_number, state, "
                "created_at) VALUES (?1, ?2, ?3, 'create', ?4, 't1', 's1', 'b1', 'd1', ?3, 't1', 's1', 'b1', 'd1', "
                "'d1', ?5, ?1, ?6, 'pending', ?5)") {}

    // Expects what nextCheckout builds: one sale with one payment, movements with both quantities
    // set and tasks with a sequence number. The sale's time is written to all rows.
    void write(const Checkout& batch) {
        const Sale& sale = batch.sales[0];
        const std::string at = sale.createdAt.toIso8601();
        // Takes the write lock at once instead of at the first update, and makes all the rows one
        // commit, so the cost of committing is paid once per sale.
        _db.exec("BEGIN IMMEDIATE");
        for (const Product& p : batch.products) execWith(_product, p.stockOnHand, at, p.id);
        for (const StockMovement& m : batch.movements) {
            execWith(_movement, m.id, m.productId, m.quantityDelta, *m.quantityBefore, *m.quantityAfter, at, sale.id);
        }
        execWith(_header, sale.id, sale.subtotalAmount, sale.totalAmount, at);
        for (const SaleLine& l : sale.lines)
            execWith(_line, l.id, l.saleId, l.productId, l.productName, l.quantity, l.unitPrice);
        execWith(_payment, sale.payments[0].id, sale.id, sale.payments[0].amount, at);
        for (const SyncTask& t : batch.tasks) {
            execWith(_task, t.id, t.entityType, t.entityId, t.payloadJson, at, *t.sequenceNumber);
        }
        _db.exec("COMMIT");
    }

private:
    SQLite::Database& _db;
    SQLite::Statement _product, _movement, _header, _line, _payment, _task;
};

// Each iteration times one checkout's commit; building the batch is not timed. Besides the mean (which carries the
// restarts of the write-ahead log), the median, 90th and 99th percentiles of single sales, as the floor
// program reports them.
// The connection's page cache misses (pages read from the file) and pages written so far.
struct PageCounts {
    int read = 0;
    int written = 0;
};

PageCounts pageCounts(SQLite::Database& db) {
    PageCounts counts;
    int ignored = 0;
    // The last argument, 0, leaves the counters running, so callers take the difference of two
    // readings from the same connection.
    sqlite3_db_status(db.getHandle(), SQLITE_DBSTATUS_CACHE_MISS, &counts.read, &ignored, 0);
    sqlite3_db_status(db.getHandle(), SQLITE_DBSTATUS_CACHE_WRITE, &counts.written, &ignored, 0);
    return counts;
}

// Needs at least one iteration, as the figures divide by the number of sales and index into them.
// Call it after growTo, so that both page readings come from one connection.
template <class Write>
void timeCheckouts(benchmark::State& state, Shop& shop, Write write) {
    std::vector<double> sales;
    const PageCounts before = pageCounts(shop.store->connection());
    for (auto _ : state) {
        const Checkout batch = nextCheckout(shop);
        const auto start = std::chrono::steady_clock::now();
        write(batch);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The library reports this time instead of its own, which is why the benchmarks are
        // registered with UseManualTime.
        state.SetIterationTime(seconds);
        sales.push_back(seconds * 1e6);
    }
    std::sort(sales.begin(), sales.end());
    const PageCounts after = pageCounts(shop.store->connection());
    const auto perSale = [&](int pages) { return static_cast<double>(pages) / static_cast<double>(sales.size()); };
    // The size the shop really has, which exceeds the argument if an earlier run grew it further.
    state.counters["history"] = static_cast<double>(shop.history);
    // Growth in time with the history shows here first, as pages the cache no longer holds.
    state.counters["pages_read_per_sale"] = perSale(after.read - before.read);
    state.counters["pages_written_per_sale"] = perSale(after.written - before.written);
    // Picked from the sorted samples without interpolation: with 300 sales these are indexes 150,
    // 270 and 297, in microseconds.
    state.counters["sale_median_us"] = sales[sales.size() / 2];
    state.counters["sale_p90_us"] = sales[sales.size() * 9 / 10];
    state.counters["sale_p99_us"] = sales[sales.size() * 99 / 100];
}

void BM_CommitSaleMutationBatch(benchmark::State& state) {
    Shop& s = shop(state.range(1) == 1);
    s.growTo(state.range(0));
    timeCheckouts(state, s, [&](const Checkout& batch) {
        s.store->commitSaleMutationBatch(batch.products, {batch.sales[0].id}, batch.sales, batch.movements,
                                         batch.tasks);
    });
}

void BM_RawInsertOfTheSameRows(benchmark::State& state) {
    Shop& s = shop(state.range(1) == 1);
    s.growTo(state.range(0));
    // Made after growTo, since its statements belong to the connection open now, and outside the
    // timed loop, so preparing them costs no sale anything.
    RawWriter writer(s.store->connection());
    timeCheckouts(state, s, [&](const Checkout& batch) { writer.write(batch); });
}

void historySizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"history", "drained"});
    // Sizes rise within each kind because the shop is shared and only grows; in falling order
    // every run would be measured at 200,000.
    for (int drained : {0, 1}) {
        for (int history : {0, 10'000, 100'000, 200'000}) bench->Args({history, drained});
    }
}

BENCHMARK(BM_CommitSaleMutationBatch)
    ->Apply(historySizes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Only the largest acknowledged history, in the same shop the batch benchmark uses, so its
// counters compare with that benchmark's 200,000 row.
BENCHMARK(BM_RawInsertOfTheSameRows)
    ->Args({200'000, 1})
    ->ArgNames({"history", "drained"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
