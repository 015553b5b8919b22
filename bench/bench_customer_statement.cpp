/*
 * Times one customer's statement, computed and rendered as text by the customer book, against
 * plain queries for the underlying rows. A single StatementShop is filled on first use and shared,
 * so both benchmarks read one database through one store. They walk the customers in the same
 * scattered order. The shop owns the context, which owns the store and repository, and the book
 * works on that context, so it is built last and released first.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_folder.h"
#include "config/app_config.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"

// One customer's receivable statement in a shop of 1,000,000 receipts across 2,000 customers (500 receipts each,
// every tenth on account, half of those partly paid; a few receipts name a customer without an id), beside the
// floor: the same rows by bare SQL, every column of the customer, its payments and its receipts with their lines and
// payments. The statement reads those, then builds the ledger and the aging.
namespace {

namespace fs = std::filesystem;
using namespace pos;

constexpr int kReceipts = 1'000'000;
constexpr int kCustomers = 2'000;
// Receipts follow at 90-second steps, so a million cover about 1,041 days, and one customer's
// receipts lie 2,000 steps, or 50 hours, apart.
const DateTime kFirstDay = DateTime::utc(2023, 1, 1);

// The fill and both benchmarks take their ids from here, so a lookup cannot miss through a
// different spelling.
std::string customerId(int c) { return "cust_" + std::to_string(c); }

// The clock and configuration are declared ahead of the context that is built from them, so they
// outlive it.
struct StatementShop {
    SystemClock clock;
    AppConfig config;
    bench::BenchFolder folder{"pos-bench-statement"};
    std::unique_ptr<ControllerContext> context;
    std::unique_ptr<CustomerBook> book;

    // Each step needs the one before: the repository takes the store, the rows go in through the
    // store's connection, and the book is made only once the context is complete.
    StatementShop() {
        context = std::make_unique<ControllerContext>(config, clock);
        context->store = std::make_unique<SqliteLocalStore>(folder / SqliteLocalStore::kDatabaseFileName);
        context->repository = std::make_unique<PosRepository>(*context->store);
        // The SQL in fill() and in the floor's queries spells out these same ids as literals, so a
        // change here has to be made there too.
        context->syncContext = {.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
        context->storeProfile.id = "s1";
        context->storeProfile.tenantId = "t1";
        context->storeProfile.name = "Bench shop";
        context->terminalProfile.deviceId = "d1";
        fill(context->store->connection());
        context->store->checkpoint();
        book = std::make_unique<CustomerBook>(*context);
    }
    ~StatementShop() {
        book.reset();
        context.reset();
    }

    // All rows go in under one transaction, which keeps a million receipts from committing one by
    // one. If an insert throws, the transaction rolls back on the way out.
    static void fill(SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement customer(db,
                                   "INSERT INTO customers (id, tenant_id, store_id, branch_id, device_id, name, "
                                   "credit_enabled, credit_limit_amount, credit_terms_days, created_at, updated_at) "
                                   "VALUES (?, 't1', 's1', 'b1', 'd1', ?, 1, 1000000, 30, ?, ?)");
        for (int c = 0; c < kCustomers; ++c) {
            customer.reset();
            customer.bind(1, customerId(c));
            customer.bind(2, "Customer " + std::to_string(c));
            customer.bind(3, kFirstDay.toIso8601());
            customer.bind(4, kFirstDay.toIso8601());
            customer.exec();
        }
        SQLite::Statement sale(
            db,
            "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, "
            "subtotal_amount, tax_lines_json, total_amount, receivable_amount, credit_terms_days, "
            "due_date, status, customer_id, customer_name, created_at) "
            "VALUES (?, 't1', 's1', 'b1', 'd1', 'op-1', 25, '[]', 25, ?, ?, ?, 'completed', ?, ?, ?)");
        // Two units at 12.5 make the 25 that the sale row carries. With no column list, the values
        // must match the table's columns in number and order.
        SQLite::Statement line(db, "INSERT INTO sale_lines VALUES (?, ?, 'p1', 'Product 1', 2, 12.5)");
        SQLite::Statement payment(db, "INSERT INTO payments VALUES (?, ?, 'cash', 25, NULL, ?)");
        SQLite::Statement settlement(db,
                                     "INSERT INTO customer_payments (id, sale_id, customer_id, customer_name, "
                                     "operator_id, tenant_id, store_id, branch_id, device_id, method, amount, "
                                     "occurred_at, external_reference) VALUES (?, ?, ?, ?, 'op-1', 't1', 's1', 'b1', "
                                     "'d1', 'mobile_money', 10, ?, ?)");
        // Consecutive receipts go to different customers, so one customer's rows lie scattered
        // through the table rather than side by side.
        for (int n = 0; n < kReceipts; ++n) {
            const int c = n % kCustomers;
            const DateTime at = kFirstDay.addSeconds(std::int64_t{90} * n);
            const std::string id = "sale_" + std::to_string(n);
            // The quotient is the customer's own receipt number, 0 to 499, so 50 of them are on
            // account. Receipt 20,007 is customer 7's number 10, on account and unpaid; receipt
            // 40,007 is number 20, on account and partly paid.
            const bool onAccount = (n / kCustomers) % 10 == 0;
            // One receipt in a thousand names its customer without the id, as older receipts may.
            const bool unlinked = !onAccount && n % 1000 == 7;
            // Must come before the binds, as the statement still holds the previous run; on the
            // first pass it does nothing.
            sale.reset();
            sale.bind(1, id);
            sale.bind(2, onAccount ? 25.0 : 0.0);
            if (onAccount) {
                // The due date counts from midnight of the sale's day, not from its hour: receipt
                // 20,000 falls on 21 January 2023 at 20:00 and is due on 20 February at 00:00.
                const DateTime::Fields day = at.fields();
                sale.bind(3, 30);
                sale.bind(4, DateTime::utc(day.year, day.month, day.day).addSeconds(30 * 86'400).toIso8601());
            } else {
                // Binding an index without a value stores NULL, so a cash sale has neither credit
                // terms nor a due date.
                sale.bind(3);
                sale.bind(4);
            }
            // Because 1,000 divides 2,000, the receipts without an id belong to customers 7 and
            // 1007, receipt 2,007 being one. The name is bound either way and is then the only tie
            // to the customer.
            if (unlinked) {
                sale.bind(5);
            } else {
                sale.bind(5, customerId(c));
            }
            sale.bind(6, "Customer " + std::to_string(c));
            sale.bind(7, at.toIso8601());
            sale.exec();
            line.reset();
            line.bind(1, id + "_l0");
            line.bind(2, id);
            line.exec();
            // A cash sale is paid in full at once. A sale on account gets no row in payments;
            // every second one gets a customer payment of 10 towards its 25, dated a day later.
            if (!onAccount) {
                payment.reset();
                payment.bind(1, id + "_pay");
                payment.bind(2, id);
                payment.bind(3, at.toIso8601());
                payment.exec();
            } else if ((n / kCustomers) % 20 == 0) {
                settlement.reset();
                settlement.bind(1, id + "_settle");
                settlement.bind(2, id);
                settlement.bind(3, customerId(c));
                settlement.bind(4, "Customer " + std::to_string(c));
                settlement.bind(5, at.addSeconds(86'400).toIso8601());
                settlement.bind(6, "MM" + std::to_string(n));
                settlement.exec();
            }
        }
        transaction.commit();
    }
};

// The first call fills the database, so callers must reach it before their timed loop.
StatementShop& shop() {
    static StatementShop instance;
    return instance;
}

// What the customers page waits for when it prints or exports one customer's statement.
void BM_OneCustomersStatement(benchmark::State& state) {
    CustomerBook& book = *shop().book;
    int c = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        // Only the id and store are set, as a key for the lookup.
        const Customer customer{.id = customerId(c), .storeId = "s1"};
        // 797 shares no factor with 2,000, so the walk 0, 797, 1594, 391 and on meets every
        // customer once before repeating, and neighbouring iterations do not read neighbouring
        // customers.
        c = (c + 797) % kCustomers;
        const CustomerReceivableStatement statement = book.customerReceivableStatement(customer);
        // Overwritten each time, so the reported counter is the size of the last statement and not
        // an average.
        entries = statement.entries.size();
        // Rendering the text is timed along with the computation; the floor has no counterpart to
        // it.
        benchmark::DoNotOptimize(book.renderCustomerReceivableStatementText(statement).size());
    }
    state.counters["entries"] = static_cast<double>(entries);
}

// Every column of every row of the statement.
int readAll(SQLite::Statement& query) {
    // Asking for each column as text makes SQLite fetch and convert the value, so the floor pays
    // for the data and not just for stepping through rows.
    int rows = 0;
    while (query.executeStep()) {
        for (int c = 0; c < query.getColumnCount(); ++c) benchmark::DoNotOptimize(query.getColumn(c).getText());
        ++rows;
    }
    return rows;
}

// The floor: the rows the statement reads, by bare SQL on the customer indexes: the customer, its payments, and its
// receipts with their lines and payments.
void BM_BareSqlOfOneCustomersRows(benchmark::State& state) {
    SQLite::Database& db = shop().context->store->connection();
    // Inside this function the name hides the receipt count above. The filter expects the sales
    // table under the alias s, which the three queries that append it provide.
    static constexpr const char* kReceipts =
        " WHERE s.customer_id = ?1 AND s.tenant_id = 't1' AND s.store_id = 's1' AND s.status IN "
        "('completed', 'refunded')";
    const std::string queries[] = {
        "SELECT * FROM customers WHERE id = ?1 AND store_id = 's1'",
        "SELECT * FROM customer_payments WHERE customer_id = ?1 AND tenant_id = 't1' AND store_id = 's1'",
        std::string("SELECT s.* FROM sales s") + kReceipts,
        std::string("SELECT l.* FROM sales s JOIN sale_lines l ON l.sale_id = s.id") + kReceipts,
        std::string("SELECT p.* FROM sales s JOIN payments p ON p.sale_id = s.id") + kReceipts};
    int c = 0;
    for (auto _ : state) {
        int rows = 0;
        for (const std::string& sql : queries) {
            // Prepared anew for each customer, so compiling the SQL is part of the floor.
            SQLite::Statement query(db, sql);
            query.bind(1, customerId(c));
            rows += readAll(query);
        }
        // The same stride as the statement benchmark, so both visit the customers in the same
        // order.
        c = (c + 797) % kCustomers;
        benchmark::DoNotOptimize(rows);
    }
}

}  // namespace

// With no iteration count given, the library chooses one; only the summary over five repetitions
// is printed.
BENCHMARK(BM_OneCustomersStatement)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareSqlOfOneCustomersRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
