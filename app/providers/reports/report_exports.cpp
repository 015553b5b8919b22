/*
 * Reads the sales report, the catalogue and the filter lists out of the store for the reports
 * page, and turns a finished report into CSV text. The page can ask pageReadsLong or
 * filterReadsLong first: a short read runs on the calling thread over the store's connection, a
 * long one goes to a SnapshotWorker with a connection of its own. Both ways share the same
 * readers, which are gathered beforehand as values that need only a database to run. Reads of
 * report figures, filter lists and CSV check the Reports permission before anything else; the
 * plain catalogue reads, change stamp and length checks do not.
 */
#include "providers/reports/report_exports.h"

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/ledgers/catalogue_reader.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/sales/report_receipts.h"
#include "data_local/sales/sale_line_rows.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/inventory_service.h"
#include "providers/command_guard.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/shifts/shifts.h"
#include "providers/snapshot_worker.h"

namespace pos {

namespace {

ScopeFilter catalogueScope(const SyncContext& scope) { return {.storeId = scope.storeId, .tenantId = scope.tenantId}; }

// The period's lines read on a connection of their own while the receipts are read on the store's: the report waits
// for the longer of the two reads, not for both. Only with the store's file on disk and no transaction open on its
// connection (another connection would not see that transaction's writes); otherwise none, and the lines are
// summed as the store reads them after the receipts. Every write is made on this thread, which waits here, so both
// connections read the same moment.
std::optional<std::future<SaleLineRows>> readLinesBeside(SqliteLocalStore& store, const SalesHistoryQuery& period) {
    // With an error code passed in, a path that is missing or not a file gives false instead of an
    // exception, and the caller falls back to the single read.
    std::error_code error;
    if (store.transactionDepth() > 0 || !std::filesystem::is_regular_file(store.databasePath(), error)) {
        return std::nullopt;
    }
    // The async policy forces a thread; a deferred one would read only when the result is asked
    // for, and nothing would overlap. Path and period are copied because the task may outlive this
    // call's arguments. Should the receipts' read throw, destroying the future still waits for
    // this task to finish.
    return std::async(std::launch::async, [path = store.databasePath(), period] {
        SnapshotConnection connection(path);
        std::optional<SaleLineRows> lines =
            connection.run([&](SQLite::Database& db) { return readSaleLineRows(db, period); });
        // Thrown on the other thread, this is kept in the future and surfaces where the lines are
        // taken from it, so a failed read cannot pass for a period without sales.
        if (!lines) throw StateError("The report's sale lines could not be read");
        return std::move(*lines);
    });
}

}  // namespace

// Sorts light keys of lowered name and position, then moves the products into that order.
std::vector<Product> ReportExports::catalogueProducts() const {
    std::vector<Product> products = _context.repository->listProducts(catalogueScope(_context.syncContext));
    // Each name lowered once, and positions sorted rather than products: lowering both names in every comparison
    // made a catalogue of 50,000 products cost a million allocations, and moving whole products as many copies.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(products.size());
    for (std::size_t i = 0; i < products.size(); ++i) keys.emplace_back(text::asciiLower(products[i].name), i);
    // False sorts before true, so negating isFavorite puts favourites first: a favourite "Water"
    // precedes an ordinary "Apple". Equal keys keep the order listProducts gave them, and
    // std::cref lets the tuples compare names without copying them.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return std::make_tuple(!products[a.second].isFavorite, std::cref(a.first)) <
               std::make_tuple(!products[b.second].isFavorite, std::cref(b.first));
    });
    std::vector<Product> sorted;
    sorted.reserve(products.size());
    // Each position occurs once among the keys, so no product is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(products[key.second]));
    return sorted;
}

std::vector<CatalogueEntry> ReportExports::catalogueEntries() const {
    return _context.store->getCatalogueEntries(catalogueScope(_context.syncContext));
}

std::int64_t ReportExports::catalogueProductCount() const {
    return _context.store->countProducts(catalogueScope(_context.syncContext));
}

std::optional<std::int64_t> ReportExports::shownProductCount() {
    return _shownProductCount->count(catalogueScope(_context.syncContext));
}

// Returning at all means the operator may go on; a refusal is thrown, so callers have no result to
// test and must call this before they read.
void ReportExports::requireReports(const std::string& action) {
    // The page is gated too, but figures of the whole shop must not depend on which screen asks.
    _context.guard().requirePermission(StaffPermission::reports, action);
}

// Gathers all that readSalesReport needs besides the database: period, scope and customer reader.
// The same value then serves a read here or on a worker, which need not go back to the controller.
SalesReportRead ReportExports::salesReportRead(const SalesReportFilters& filters) const {
    const SyncContext& scope = _context.syncContext;
    return {.filters = filters,
            .period = _ledger.periodQuery(filters.start, filters.end),
            .shopRegister = {.branchId = scope.branchId,
                             .deviceId = scope.deviceId,
                             .storeId = scope.storeId,
                             .tenantId = scope.tenantId},
            .catalogue = InventoryService(*_context.repository).scope(),
            .customers = _customers.customersReader()};
}

SalesReportSummary ReportExports::buildSalesReport(const SalesReportFilters& filters) {
    requireReports("Sales report");
    const SalesReportRead read = salesReportRead(filters);
    SqliteLocalStore& store = *_context.store;
    // Started before the receipts are read, since the gain lies in the overlap. Without a future,
    // readSalesReport reads the lines itself.
    std::optional<std::future<SaleLineRows>> lines = readLinesBeside(store, read.period);
    return readSalesReport(store.connection(), read, std::move(lines));
}

bool ReportExports::pageReadsLong(const SalesReportFilters& filters) const {
    SqliteLocalStore& store = *_context.store;
    // Counting stops at 1001 products, enough to know the limit of 1000 is passed; exactly 1000
    // still reads inline. A large catalogue settles the answer without looking at receipts.
    return store.countProductsUpTo(catalogueScope(_context.syncContext), kProductsReadInline + 1) >
               kProductsReadInline ||
           reportReceiptsExceed(store.connection(), _ledger.periodQuery(filters.start, filters.end),
                                kReceiptsReadInline);
}

// Braced members are evaluated in order, so the permission check inside buildSalesReport comes
// before the other two reads.
ReportPageRead ReportExports::pageRead(const SalesReportFilters& filters) {
    return {.report = buildSalesReport(filters),
            .catalogue = catalogueEntries(),
            .failedSaleIds = _connectivity.failedSaleSyncIds()};
}

std::unique_ptr<SnapshotWorker> ReportExports::startPageRead(QObject* context, const SalesReportFilters& filters,
                                                             PageReadBuild build, std::function<void()> failed) {
    if (_context.isDisposed()) return nullptr;
    // Checked here and not in the job, so a refusal is thrown to the caller before any worker
    // exists instead of arriving through `failed`.
    requireReports("Sales report");
    // The job holds only values and readers, never `this`: it runs on another thread, where the
    // controller's state must not be touched.
    auto job = [read = salesReportRead(filters), catalogue = catalogueScope(_context.syncContext),
                failedSales = _connectivity.failedSaleSyncIdsReader(),
                build = std::move(build)](SnapshotConnection& connection) -> std::function<void()> {
        std::optional<ReportPageRead> page = connection.run([&](SQLite::Database& db) {
            // One read transaction: the report, the stock figures and the sync flags are of the same moment.
            SQLite::Transaction moment(db, SQLite::TransactionBehavior::DEFERRED);
            // No separate read of the lines is passed in, because a second connection would stand
            // outside this transaction and could see another moment. The transaction is not
            // committed: its destructor rolls back, which loses nothing as the block only reads,
            // and the result is complete by then.
            return ReportPageRead{.report = readSalesReport(db, read),
                                  .catalogue = readCatalogueEntries(db, catalogue).entries,
                                  .failedSaleIds = failedSales(db)};
        });
        // A page read in full is still dropped if the worker was cancelled meanwhile, so `build`
        // is not run for a result no longer wanted.
        if (!page || connection.cancelled()) return {};
        return build(std::move(*page));
    };
    return std::make_unique<SnapshotWorker>(_context.store->databasePath(), context, std::move(job), std::move(failed));
}

std::optional<StoreChangeStamp> ReportExports::pageStamp() {
    requireReports("Sales report");
    return changeStamp();
}

std::optional<StoreChangeStamp> ReportExports::changeStamp() const {
    if (_context.store->transactionDepth() > 0) return std::nullopt;
    return changeStampOf(*_context.store);
}

// The database is a parameter of the returned function, not captured, so filterRead can pass the
// store's connection and the worker its own.
std::function<ReportFilterRead(SQLite::Database&)> ReportExports::filterReader() const {
    return [customers = _customers.customersReader(), sessions = _shifts.sessionsReader(),
            receipts = _ledger.filterReceiptsReader()](SQLite::Database& db) {
        return ReportFilterRead{.customers = customers(db), .sessions = sessions(db), .receipts = receipts(db)};
    };
}

// An open start and end make the period the whole history, measured against the same 200 receipts
// as the page. Many customers alone are enough to answer yes.
bool ReportExports::filterReadsLong() const {
    return _customers.hasManyCustomers() ||
           reportReceiptsExceed(_context.store->connection(), _ledger.periodQuery(std::nullopt, std::nullopt),
                                kReceiptsReadInline);
}

// Needs no transaction around the three lists: the store is written on this same thread, so no
// write can fall between them.
ReportFilterRead ReportExports::filterRead() {
    requireReports("Sales report");
    return filterReader()(_context.store->connection());
}

std::unique_ptr<SnapshotWorker> ReportExports::startFilterRead(QObject* context, FilterReadBuild build,
                                                               std::function<void()> failed) {
    if (_context.isDisposed()) return nullptr;
    // As in startPageRead, a refusal reaches the caller directly and no worker is started.
    requireReports("Sales report");
    auto job = [read = filterReader(),
                build = std::move(build)](SnapshotConnection& connection) -> std::function<void()> {
        std::optional<ReportFilterRead> lists = connection.run([&](SQLite::Database& db) {
            // One read transaction: a receipt's customer or shift is never newer than the lists beside it.
            SQLite::Transaction moment(db, SQLite::TransactionBehavior::DEFERRED);
            return read(db);
        });
        // Covers both a read that gave nothing and one cancelled after it finished; neither
        // reaches `build`.
        if (!lists || connection.cancelled()) return {};
        return build(std::move(*lists));
    };
    return std::make_unique<SnapshotWorker>(_context.store->databasePath(), context, std::move(job), std::move(failed));
}

// The permission is checked again although the summary is already in hand, so one read under a
// permitted operator cannot be exported once another without the permission is seated. The six
// exports below keep the same rule.
std::string ReportExports::buildSalesSummaryCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildSummaryCsv(summary);
}

std::string ReportExports::buildShiftReportCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildShiftReportCsv(summary);
}

std::string ReportExports::buildCustomerReportCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildCustomerReportCsv(summary);
}

std::string ReportExports::buildTaxBreakdownReportCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildTaxBreakdownCsv(summary);
}

std::string ReportExports::buildPaymentBreakdownReportCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildPaymentBreakdownCsv(summary);
}

std::string ReportExports::buildProductPerformanceReportCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildProductPerformanceCsv(summary);
}

// Like the others it is given only the summary, so the document matches the report it was made
// from, not sales made since.
std::string ReportExports::buildDetailedSalesReportCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildDetailedSalesCsv(summary);
}

}  // namespace pos
