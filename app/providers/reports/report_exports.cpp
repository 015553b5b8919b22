#include "providers/reports/report_exports.h"

#include <algorithm>
#include <tuple>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/inventory_service.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"

namespace pos {

namespace {

ScopeFilter catalogueScope(const SyncContext& scope) { return {.storeId = scope.storeId, .tenantId = scope.tenantId}; }

}  // namespace

std::vector<Product> ReportExports::catalogueProducts() const {
    auto products = _context.repository->listProducts(catalogueScope(_context.syncContext));
    std::stable_sort(products.begin(), products.end(), [](const Product& a, const Product& b) {
        return std::make_tuple(!a.isFavorite, text::asciiLower(a.name)) <
               std::make_tuple(!b.isFavorite, text::asciiLower(b.name));
    });
    return products;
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
    PosRepository& repository = *_context.repository;
    const std::vector<Product> products = InventoryService(repository).listProducts();
    const std::vector<SessionRecord> sessions =
        repository.listSessions(scope.deviceId, scope.storeId, scope.tenantId, scope.branchId);
    const std::vector<CashMovement> movements = repository.listCashMovements(
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
    // The period's receipts without their lines, the store summing those lines for the receipts the report keeps:
    // every figure of whole receipts at a fraction of the read.
    SalesHistoryQuery period = _ledger.periodQuery(filters.start, filters.end);
    period.withLines = false;
    SqliteLocalStore& store = *_context.store;
    return SalesReportService::buildSalesReport(
        {.sales = store.getSalesHistory(period),
         .products = products,
         .customers = _customers.customers(),
         .sessions = sessions,
         .cashMovements = movements},
        [&](const std::vector<Sale>& receipts) { return store.sumSaleLines(period, receipts); }, filters);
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
