#include "providers/reports/report_exports.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/sales/report_receipts.h"
#include "data_local/sales/sale_line_rows.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/inventory_service.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"

namespace pos {

namespace {

ScopeFilter catalogueScope(const SyncContext& scope) { return {.storeId = scope.storeId, .tenantId = scope.tenantId}; }

// The shift ids the receipts and movements name, trimmed, each once. A period's receipts come shift by shift, so
// an id is looked at again only where it changes.
std::vector<std::string> shiftIdsOf(const std::vector<Sale>& receipts, const std::vector<CashMovement>& movements) {
    std::vector<std::string> ids;
    const std::string* last = nullptr;
    const auto add = [&](const std::string& id) {
        if (last && *last == id) return;
        last = &id;
        if (std::string trimmed = text::trim(id); !trimmed.empty()) ids.push_back(std::move(trimmed));
    };
    for (const Sale& receipt : receipts) {
        if (receipt.sessionId) add(*receipt.sessionId);
    }
    for (const CashMovement& movement : movements) add(movement.sessionId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The period's lines read on a connection of their own while the receipts are read on the store's: the report waits
// for the longer of the two reads, not for both. Only with the store's file on disk and no transaction open on its
// connection (another connection would not see that transaction's writes); otherwise none, and the lines are
// summed as the store reads them after the receipts. Every write is made on this thread, which waits here, so both
// connections read the same moment.
std::optional<std::future<SaleLineRows>> readLinesBeside(SqliteLocalStore& store, const SalesHistoryQuery& period) {
    std::error_code error;
    if (store.transactionDepth() > 0 || !std::filesystem::is_regular_file(store.databasePath(), error)) {
        return std::nullopt;
    }
    return std::async(std::launch::async, [path = store.databasePath(), period] {
        SnapshotConnection connection(path);
        std::optional<SaleLineRows> lines =
            connection.run([&](SQLite::Database& db) { return readSaleLineRows(db, period); });
        if (!lines) throw StateError("The report's sale lines could not be read");
        return std::move(*lines);
    });
}

}  // namespace

std::vector<Product> ReportExports::catalogueProducts() const {
    std::vector<Product> products = _context.repository->listProducts(catalogueScope(_context.syncContext));
    // Each name lowered once, and positions sorted rather than products: lowering both names in every comparison
    // made a catalogue of 50,000 products cost a million allocations, and moving whole products as many copies.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(products.size());
    for (std::size_t i = 0; i < products.size(); ++i) keys.emplace_back(text::asciiLower(products[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return std::make_tuple(!products[a.second].isFavorite, std::cref(a.first)) <
               std::make_tuple(!products[b.second].isFavorite, std::cref(b.first));
    });
    std::vector<Product> sorted;
    sorted.reserve(products.size());
    for (const auto& key : keys) sorted.push_back(std::move(products[key.second]));
    return sorted;
}

std::vector<CatalogueEntry> ReportExports::catalogueEntries() const {
    return _context.store->getCatalogueEntries(catalogueScope(_context.syncContext));
}

std::int64_t ReportExports::catalogueProductCount() const {
    return _context.store->countProducts(catalogueScope(_context.syncContext));
}

void ReportExports::requireReports(const std::string& action) {
    // The page is gated too, but figures of the whole shop must not depend on which screen asks.
    _context.guard().requirePermission(StaffPermission::reports, action);
}

SalesReportSummary ReportExports::buildSalesReport(const SalesReportFilters& filters) {
    requireReports("Sales report");
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter shopRegister{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    SqliteLocalStore& store = *_context.store;
    // The period's receipts as a report reads them, their lines summed for the receipts the report keeps: every
    // figure of whole receipts at a fraction of the read.
    const SalesHistoryQuery period = _ledger.periodQuery(filters.start, filters.end);
    std::optional<std::future<SaleLineRows>> lines = readLinesBeside(store, period);
    // The catalogue the inventory lists, only as far as the report names and costs its products.
    const std::vector<Product> products = store.getReportProducts(InventoryService(*_context.repository).scope());
    std::vector<Sale> receipts = readReportReceipts(store, period);
    // The register's drawer movements and shifts around the period, not its whole history, with any shift a
    // receipt or movement of the period names.
    const std::vector<CashMovement> movements = store.getCashMovementsAround(shopRegister, filters.start, filters.end);
    const std::vector<SessionRecord> sessions =
        store.getSessionsAround(shopRegister, filters.start, filters.end, shiftIdsOf(receipts, movements));
    return SalesReportService::buildSalesReport(
        {.sales = std::move(receipts),
         .products = products,
         .customers = _customers.customers(),
         .sessions = sessions,
         .cashMovements = movements},
        [&](const std::vector<Sale>& receipts) {
            return lines ? sumSaleLineRows(lines->get(), receipts) : store.sumSaleLines(period, receipts);
        },
        filters);
}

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

std::string ReportExports::buildDetailedSalesReportCsv(const SalesReportSummary& summary) {
    requireReports("Report export");
    return SalesReportService::buildDetailedSalesCsv(summary);
}

}  // namespace pos
