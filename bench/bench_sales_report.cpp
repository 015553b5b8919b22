#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench_shop_config.h"
#include "config/app_config.h"
#include "core_domain/json_text.h"
#include "core_domain/services/offline_support_public_keyring.h"
#include "core_domain/record_fields.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/cloud_service_ports.h"
#include "inventory/inventory_service.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/support_session.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/identity/local_identity.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/reports/report_exports.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "reports/sales_report_service.h"
#include "tests/controller_internals.h"

// One month's sales report over a store of 1,000,000 receipts (1,000 a day for 1,000 days, so the 30 days of
// June 2025 hold 30,000), beside the floor: what the report gives read in bare SQL through the store's own indexes
// (see floorOfTheMonth). The whole report as the controller builds it (catalogue, customers, shifts, the month's
// receipts without their lines and the store's sums of those lines, then added up) is timed; beside it the same
// report from whole receipts, and that read and its sums apart.
namespace {

namespace fs = std::filesystem;
using namespace pos;

constexpr int kReceipts = 1'000'000;
constexpr int kReceiptsPerDay = 1'000;
constexpr int kProducts = 2'000;
constexpr int kCustomers = 500;
const DateTime kFirstDay = DateTime::utc(2023, 1, 1);
const DateTime kMonthStart = DateTime::utc(2025, 6, 1);
const DateTime kMonthEnd = DateTime::utc(2025, 6, 30, 23, 59, 59, 999, 999);

std::string shiftId(int day) { return "shift_" + std::to_string(day); }

double unitPrice(int product) { return 1.0 + (product % 200) * 0.25; }

// The controller's state over the bench's store, with a manager signed in on the shop's own register.
struct BenchController {
    SystemClock clock;
    AppConfig config;
    ControllerContext context{config, clock};
    // Sign-in and what it stands on, for the signed-in manager the reports ask about. The cloud clients are never
    // called.
    CloudServicePorts cloud = CloudServicePorts::build({});
    LocalIdentity identity{context};
    BackOffice backOffice{context, identity};
    HotelWorkspace hotel{context, backOffice, *cloud.hotelDesktop};
    Shifts shifts{context};
    SupportSession support{context, hotel, *cloud.supportSessionRedeemer, *cloud.supportSessionStatus,
                           OfflineSupportPublicKeyring::builtIn()};
    SignIn signIn{context, shifts, backOffice, hotel, support};
    SalesLedger ledger{context};
    CustomerBook customers{context};
    Connectivity connectivity{context, backOffice, identity};
    ReportExports reports{context, ledger, customers, shifts, connectivity};

    BenchController(const fs::path& folder, std::unique_ptr<SqliteLocalStore> store)
        : config(bench::registerConfig(folder)) {
        context.store = std::move(store);
        context.repository = std::make_unique<PosRepository>(*context.store);
        context.syncContext = {.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
        context.storeProfile.id = "s1";
        context.storeProfile.tenantId = "t1";
        context.terminalProfile.deviceId = "d1";
        ControllerInternals::seatOperator(context, UserAccount{.id = "op-1", .role = UserRole::manager});
    }
};

struct BenchStore {
    bench::BenchFolder folder{"pos-bench-report"};
    std::unique_ptr<BenchController> controller;
    std::vector<Product> products;
    std::vector<Customer> customers;
    std::vector<SessionRecord> sessions;
    std::vector<CashMovement> movements;
    std::vector<Sale> month;  // read once, the service's input

    BenchStore() {
        auto store = std::make_unique<SqliteLocalStore>(folder / SqliteLocalStore::kDatabaseFileName);
        fillCatalogue();
        writeCatalogue(*store);
        fillReceipts(store->connection());
        store->checkpoint();
        controller = std::make_unique<BenchController>(folder.path(), std::move(store));
    }
    SqliteLocalStore& store() { return *controller->context.store; }

    // The catalogue, customers, shifts and drawer movements as the shop keeps them.
    void writeCatalogue(SqliteLocalStore& store) {
        const auto scoped = [](auto record) {
            record.tenantId = "t1";
            record.storeId = "s1";
            record.branchId = "b1";
            record.deviceId = "d1";
            return record;
        };
        store.runInImmediateTransaction([&] {
            for (const Product& product : products) store.upsertProduct(scoped(product));
            for (Customer customer : customers) {
                customer.createdAt = customer.updatedAt = kFirstDay;
                store.upsertCustomer(scoped(customer));
            }
            for (const SessionRecord& session : sessions) store.saveSession(scoped(session));
            for (const CashMovement& movement : movements) store.saveCashMovement(scoped(movement));
        });
    }

    void fillCatalogue() {
        for (int p = 0; p < kProducts; ++p) {
            products.push_back(Product{.id = "p" + std::to_string(p),
                                       .sku = "SKU-" + std::to_string(p),
                                       .name = "Product " + std::to_string(p),
                                       .unitPrice = unitPrice(p),
                                       .costPrice = unitPrice(p) * 0.6});
        }
        for (int c = 0; c < kCustomers; ++c) {
            customers.push_back(Customer{.id = "cust_" + std::to_string(c), .name = "Customer " + std::to_string(c)});
        }
        for (int day = 0; day < kReceipts / kReceiptsPerDay; ++day) {
            const DateTime opened = kFirstDay.addSeconds(std::int64_t{86'400} * day + 7 * 3600);
            sessions.push_back(SessionRecord{.id = shiftId(day),
                                             .operatorId = "op-" + std::to_string(day % 4),
                                             .openedAt = opened,
                                             .closedAt = opened.addSeconds(11 * 3600),
                                             .openingFloat = 200,
                                             .closingCash = 5'000,
                                             .expectedCash = 5'000});
            for (int m = 0; m < 3; ++m) {
                movements.push_back(CashMovement{.id = "move_" + std::to_string(day) + "_" + std::to_string(m),
                                                 .sessionId = shiftId(day),
                                                 .operatorId = "op-1",
                                                 .type = m == 0 ? CashMovementType::payIn : CashMovementType::expense,
                                                 .amount = 20.0 + m,
                                                 .occurredAt = opened.addSeconds(3600 * (m + 1))});
            }
        }
    }

    // Receipt n: 1 to 5 lines; every 50th returns one unit of the receipt before it; every 10th has a customer, of
    // which every 5th is wholly on account; half are taxed with the three Ghana components.
    void fillReceipts(SQLite::Database& db) {
        SQLite::Transaction transaction(db);
        SQLite::Statement sale(db,
                               "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, "
                               "subtotal_amount, tax_amount, tax_lines_json, total_amount, receivable_amount, status, "
                               "session_id, original_sale_id, customer_id, customer_name, created_at) "
                               "VALUES (?, 't1', 's1', 'b1', 'd1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        SQLite::Statement line(db, "INSERT INTO sale_lines VALUES (?, ?, ?, ?, ?, ?)");
        SQLite::Statement payment(db, "INSERT INTO payments VALUES (?, ?, ?, ?, ?, ?)");
        for (int n = 0; n < kReceipts; ++n) {
            const int day = n / kReceiptsPerDay;
            const std::string id = "sale_" + std::to_string(n);
            const std::string at =
                kFirstDay.addSeconds(std::int64_t{86'400} * day + 8 * 3600 + (n % kReceiptsPerDay) * 36).toIso8601();
            const bool isRefund = n % 50 == 49;
            const int lineCount = isRefund ? 1 : 1 + n % 5;
            double subtotal = 0;
            for (int k = 0; k < lineCount; ++k) {
                const int product = (n * 7 + k * 131) % kProducts;
                const int quantity = isRefund ? -1 : 1 + (n + k) % 3;
                subtotal += quantity * unitPrice(product);
                line.reset();
                line.bind(1, id + "_l" + std::to_string(k));
                line.bind(2, id);
                line.bind(3, "p" + std::to_string(product));
                line.bind(4, "Product " + std::to_string(product));
                line.bind(5, quantity);
                line.bind(6, unitPrice(product));
                line.exec();
            }
            std::vector<SaleTaxLine> taxLines;
            if (n % 2 == 0) {
                taxLines = {{"VAT", "VAT", 15, money::roundToCents(subtotal * 0.15)},
                            {"NHIL", "NHIL", 2.5, money::roundToCents(subtotal * 0.025)},
                            {"GETFL", "GETFund", 2.5, money::roundToCents(subtotal * 0.025)}};
            }
            double tax = 0;
            for (const SaleTaxLine& t : taxLines) tax += t.amount;
            const double total = money::roundToCents(subtotal + tax);
            const bool hasCustomer = n % 10 == 3;
            const bool onAccount = hasCustomer && n % 50 == 3;
            sale.reset();
            int i = 0;
            sale.bind(++i, id);
            sale.bind(++i, "op-" + std::to_string(day % 4));
            sale.bind(++i, subtotal);
            sale.bind(++i, tax);
            sale.bind(++i, json::compact(fields::mapList(taxLines)));
            sale.bind(++i, total);
            sale.bind(++i, onAccount ? total : 0.0);
            sale.bind(++i, isRefund ? "refunded" : "completed");
            sale.bind(++i, shiftId(day));
            sql::bindOptionalText(sale, ++i, isRefund ? std::optional("sale_" + std::to_string(n - 1)) : std::nullopt);
            const std::string customer = "cust_" + std::to_string(n % kCustomers);
            sql::bindOptionalText(sale, ++i, hasCustomer ? std::optional(customer) : std::nullopt);
            sql::bindOptionalText(sale, ++i, hasCustomer ? std::optional("Customer " + customer) : std::nullopt);
            sale.bind(++i, at);
            sale.exec();
            if (onAccount) continue;
            const auto method = static_cast<PaymentMethod>(n % 5);
            std::optional<std::string> reference;
            if (method == PaymentMethod::cash && !isRefund && n % 3 == 0) {
                reference = CashTenderEvidencePolicy::encode(total, std::ceil(total / 50) * 50 + 50);
            } else if (method == PaymentMethod::mobileMoney || method == PaymentMethod::card) {
                reference = "TX" + std::to_string(n);
            }
            payment.reset();
            payment.bind(1, id + "_pay");
            payment.bind(2, id);
            payment.bind(3, std::string(name(method)));
            payment.bind(4, total);
            sql::bindOptionalText(payment, 5, reference);
            payment.bind(6, at);
            payment.exec();
        }
        transaction.commit();
    }
};

BenchStore& benchStore() {
    static BenchStore store;
    return store;
}

// Steps through every row of the statement (over the month, when it binds ?1 and ?2), handing each to `row`.
template <class Row>
void eachRow(sqlite3* db, const std::string& sql, Row&& row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    const std::string start = kMonthStart.toIso8601();
    const std::string end = kMonthEnd.toIso8601();
    if (sqlite3_bind_parameter_count(statement) == 2) {
        sqlite3_bind_text(statement, 1, start.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, end.c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
    sqlite3_finalize(statement);
}

std::string_view textOf(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column))) : "";
}

// Reads every column of the row as the report needs it (text, or a number); returns the numbers' sum and the text
// bytes, so nothing read is left unused.
double readRow(sqlite3_stmt* row) {
    double checksum = 0;
    for (int c = 0; c < sqlite3_column_count(row); ++c) {
        if (sqlite3_column_type(row, c) == SQLITE_TEXT) {
            checksum += static_cast<double>(textOf(row, c).size());
        } else {
            checksum += sqlite3_column_double(row, c);
        }
    }
    return checksum;
}

// The month's receipts, as the store selects them: through its history index, in its list order.
const std::string kSales = " FROM sales AS sale";
const std::string kOfTheMonth =
    " WHERE sale.tenant_id = 't1' AND sale.store_id = 's1' "
    "AND julianday(sale.created_at) BETWEEN julianday(?1) AND julianday(?2) "
    "AND sale.status IN ('completed', 'refunded')";
const std::string kListOrder =
    " ORDER BY julianday(sale.created_at) DESC, rtrim(sale.created_at, 'Z') DESC, sale.id DESC";

// The floor: what the report gives, read in bare SQL over the same rows with the store's own indexes. Row by row
// what it lists receipt by receipt (each receipt's header and its payments, the columns the report reads of them:
// kReportSaleColumns and kReportPaymentColumns); the lines read once in the same order and added up as they
// come, per receipt (their totals) and per product and sign of the receipt (the sign kept from the receipt's row
// above rather than read again through the join, as the report does; the product figures, named after their
// first line where the catalogue no longer has the product; a line without a product is grouped by its name); the
// catalogue's names, SKUs and costs, the customers' names, the shifts the month touches and its drawer movements. Summing the lines by SQL GROUP BY instead sorts them in temporary trees and takes twice as
// long, so it is not the floor. The totals and the other breakdowns are sums of the rows read.
double floorOfTheMonth(sqlite3* db) {
    double checksum = 0;
    double gross = 0;
    double refunds = 0;
    // Each receipt's id and sign in list order, for its lines below, as the report keeps its receipts.
    std::vector<std::pair<std::string, bool>> receipts;
    eachRow(db,
            "SELECT sale.id, sale.created_at, sale.customer_id, sale.customer_name, sale.session_id, sale.status, "
            "sale.original_sale_id, sale.operator_id, sale.subtotal_amount, sale.discount_amount, sale.tax_amount, "
            "sale.tax_lines_json, sale.total_amount, sale.receivable_amount, sale.synced_at" +
                kSales + kOfTheMonth + kListOrder,
            [&](sqlite3_stmt* row) {
                checksum += readRow(row);
                const double total = sqlite3_column_double(row, 12);
                (total < 0 ? refunds : gross) += std::fabs(total);
                receipts.emplace_back(textOf(row, 0), total < 0);
            });
    eachRow(db,
            "SELECT sale.id, payment.method, payment.amount, payment.reference" + kSales +
                " JOIN payments AS payment ON payment.sale_id = sale.id" + kOfTheMonth + kListOrder,
            [&](sqlite3_stmt* row) { checksum += readRow(row); });
    struct Group {
        std::int64_t quantity = 0;
        double amount = 0;
        std::string name;  // of the group's first line: the product's name when the catalogue has it no more
    };
    std::unordered_map<std::string, Group> products;
    std::string key;
    std::size_t receipt = 0;  // of `receipts`, whose lines are being read
    bool refund = false;
    double receiptSubtotal = 0;
    std::int64_t receiptItems = 0;
    eachRow(db,
            "SELECT line.sale_id, line.product_id, line.quantity, line.unit_price, line.product_name" + kSales +
                " JOIN sale_lines AS line ON line.sale_id = sale.id" + kOfTheMonth + kListOrder,
            [&](sqlite3_stmt* row) {
                // The lines come receipt by receipt in list order, so the receipt is the one read or one further
                // on (a receipt without lines is passed over).
                if (const std::string_view id = textOf(row, 0); receipt == receipts.size() || receipts[receipt].first != id) {
                    checksum += receiptSubtotal + static_cast<double>(receiptItems);
                    while (receipt < receipts.size() && receipts[receipt].first != id) ++receipt;
                    if (receipt == receipts.size()) throw std::runtime_error("A line of a receipt not listed");
                    receiptSubtotal = 0;
                    receiptItems = 0;
                }
                refund = receipts[receipt].second;
                const int quantity = sqlite3_column_int(row, 2);
                const double amount = quantity * sqlite3_column_double(row, 3);
                receiptSubtotal += amount;
                receiptItems += std::abs(quantity);
                // A line without a product is grouped by its name.
                const std::string_view product = textOf(row, 1);
                key.assign(product.empty() ? textOf(row, 4) : product);
                key += product.empty() ? '=' : refund ? '-' : '+';
                const auto [it, first] = products.try_emplace(key);
                Group& group = it->second;
                if (first) group.name.assign(textOf(row, 4));
                group.quantity += std::abs(quantity);
                group.amount += std::fabs(amount);
            });
    checksum += receiptSubtotal + static_cast<double>(receiptItems);
    for (const auto& [product, group] : products) {
        checksum += group.amount + static_cast<double>(group.quantity + group.name.size());
    }
    eachRow(db, "SELECT id, name, sku, cost_price FROM products WHERE tenant_id = 't1' AND store_id = 's1'",
            [&](sqlite3_stmt* row) { checksum += readRow(row); });
    eachRow(db, "SELECT id, name FROM customers WHERE store_id = 's1'",
            [&](sqlite3_stmt* row) { checksum += readRow(row); });
    eachRow(db,
            "SELECT id, operator_id, opened_at, closed_at, opening_float, closing_cash, expected_cash FROM sessions "
            "WHERE tenant_id = 't1' AND store_id = 's1' AND branch_id = 'b1' AND device_id = 'd1' "
            "AND julianday(opened_at) <= julianday(?2) AND (closed_at IS NULL OR julianday(closed_at) >= julianday(?1))",
            [&](sqlite3_stmt* row) { checksum += readRow(row); });
    eachRow(db,
            "SELECT session_id, operator_id, type, amount, occurred_at FROM cash_movements "
            "WHERE tenant_id = 't1' AND store_id = 's1' AND branch_id = 'b1' AND device_id = 'd1' "
            "AND julianday(occurred_at) BETWEEN julianday(?1) AND julianday(?2)",
            [&](sqlite3_stmt* row) { checksum += readRow(row); });
    return checksum + gross - refunds;
}

SalesReportFilters monthFilters() { return {.start = kMonthStart, .end = kMonthEnd}; }

std::vector<Sale> readMonth() { return benchStore().controller->ledger.salesHistoryLedger(kMonthStart, kMonthEnd); }

void BM_RawSqlAggregateOfTheMonth(benchmark::State& state) {
    sqlite3* db = benchStore().store().connection().getHandle();
    for (auto _ : state) benchmark::DoNotOptimize(floorOfTheMonth(db));
}

// The controller's report of the month: what the reports page waits for.
void BM_MonthReportThroughTheController(benchmark::State& state) {
    ReportExports& reports = benchStore().controller->reports;
    std::size_t receipts = 0;
    for (auto _ : state) {
        const SalesReportSummary report = reports.buildSalesReport(monthFilters());
        receipts = report.sales.size();
        benchmark::DoNotOptimize(report.netSales);
    }
    state.counters["receipts"] = static_cast<double>(receipts);
}

// The report as the controller built it before it read the period's sums: the month's whole receipts, lines and
// all, added up by the service. For comparison only.
void BM_MonthReportFromWholeReceipts(benchmark::State& state) {
    BenchController& controller = *benchStore().controller;
    const SyncContext& scope = controller.context.syncContext;
    PosRepository& repository = *controller.context.repository;
    std::size_t receipts = 0;
    for (auto _ : state) {
        const auto movements = repository.listCashMovements({.branchId = scope.branchId,
                                                             .deviceId = scope.deviceId,
                                                             .storeId = scope.storeId,
                                                             .tenantId = scope.tenantId});
        const auto sessions = repository.listSessions(scope.deviceId, scope.storeId, scope.tenantId, scope.branchId);
        const auto products = InventoryService(repository).listProducts();
        const SalesReportSummary report = SalesReportService::buildSalesReport({.sales = readMonth(),
                                                                                .products = products,
                                                                                .customers = controller.customers.customers(),
                                                                                .sessions = sessions,
                                                                                .cashMovements = movements},
                                                                               monthFilters());
        receipts = report.sales.size();
        benchmark::DoNotOptimize(report.netSales);
    }
    state.counters["receipts"] = static_cast<double>(receipts);
}

void BM_ReadTheMonthsReceipts(benchmark::State& state) {
    benchStore();
    std::size_t read = 0;
    for (auto _ : state) read = readMonth().size();
    state.counters["receipts"] = static_cast<double>(read);
}

// The service alone over the month's receipts: handing it a copy of them and freeing the report are not timed.
void BM_BuildSalesReport(benchmark::State& state) {
    BenchStore& bench = benchStore();
    if (bench.month.empty()) bench.month = readMonth();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Sale> sales = bench.month;
        std::optional<SalesReportSummary> report;
        state.ResumeTiming();
        report = SalesReportService::buildSalesReport({.sales = std::move(sales),
                                                       .products = bench.products,
                                                       .customers = bench.customers,
                                                       .sessions = bench.sessions,
                                                       .cashMovements = bench.movements},
                                                      monthFilters());
        benchmark::DoNotOptimize(report->netSales);
        state.PauseTiming();
        report.reset();
        state.ResumeTiming();
    }
}

void BM_WriteAllSevenDocuments(benchmark::State& state) {
    BenchStore& bench = benchStore();
    if (bench.month.empty()) bench.month = readMonth();
    const SalesReportSummary report = SalesReportService::buildSalesReport(
        {.sales = bench.month, .products = bench.products, .sessions = bench.sessions}, monthFilters());
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (auto* build :
             {&SalesReportService::buildSummaryCsv, &SalesReportService::buildShiftReportCsv,
              &SalesReportService::buildCustomerReportCsv, &SalesReportService::buildTaxBreakdownCsv,
              &SalesReportService::buildPaymentBreakdownCsv, &SalesReportService::buildProductPerformanceCsv,
              &SalesReportService::buildDetailedSalesCsv}) {
            bytes += build(report).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_RawSqlAggregateOfTheMonth)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthReportThroughTheController)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MonthReportFromWholeReceipts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadTheMonthsReceipts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildSalesReport)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteAllSevenDocuments)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
