/*
 * Passes each call from the report pages to the part of the controller that answers it, such as
 * reports, salesLedger or shifts. The class keeps no results: its only state is the reference to
 * the controller, which must outlive it. An export needs buildSalesReport first, because the CSV
 * builders take the summary it returns. The two commands are coroutines that await the
 * controller's own.
 */
#include "features/reporting/reports_source.h"

#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/receipt_printing.h"
#include "providers/reports/report_exports.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

const Clock& ReportsSource::clock() const { return _controller.clock(); }
bool ReportsSource::isBusy() const { return _controller.isBusy(); }
std::string ReportsSource::statusMessage() const { return _controller.statusMessage(); }

bool ReportsSource::hasPermission(StaffPermission permission) const {
    return _controller.signIn().hasPermission(permission);
}

bool ReportsSource::checkPermission(StaffPermission permission, const std::string& action) const {
    return _controller.signIn().checkPermission(permission, action);
}

SalesReportSummary ReportsSource::buildSalesReport(const SalesReportFilters& filters) const {
    return _controller.reports().buildSalesReport(filters);
}

// The CSV builders take a finished summary, not filters, so a page can pass the one it already
// shows without asking for the report again.
std::string ReportsSource::buildSalesSummaryCsv(const SalesReportSummary& report) const {
    return _controller.reports().buildSalesSummaryCsv(report);
}
std::string ReportsSource::buildDetailedSalesReportCsv(const SalesReportSummary& report) const {
    return _controller.reports().buildDetailedSalesReportCsv(report);
}
std::string ReportsSource::buildProductPerformanceReportCsv(const SalesReportSummary& report) const {
    return _controller.reports().buildProductPerformanceReportCsv(report);
}
std::string ReportsSource::buildPaymentBreakdownReportCsv(const SalesReportSummary& report) const {
    return _controller.reports().buildPaymentBreakdownReportCsv(report);
}
std::string ReportsSource::buildTaxBreakdownReportCsv(const SalesReportSummary& report) const {
    return _controller.reports().buildTaxBreakdownReportCsv(report);
}
std::string ReportsSource::buildCustomerReportCsv(const SalesReportSummary& report) const {
    return _controller.reports().buildCustomerReportCsv(report);
}
std::string ReportsSource::buildShiftReportCsv(const SalesReportSummary& report) const {
    return _controller.reports().buildShiftReportCsv(report);
}

std::vector<Product> ReportsSource::products() const { return _controller.reports().catalogueProducts(); }

std::vector<CatalogueEntry> ReportsSource::catalogueEntries() const { return _controller.reports().catalogueEntries(); }

std::int64_t ReportsSource::productCount() const { return _controller.reports().catalogueProductCount(); }
// An empty result doesn't mean zero products and must be tested before use, whereas productCount
// gives a plain number.
std::optional<std::int64_t> ReportsSource::shownProductCount() const {
    return _controller.reports().shownProductCount();
}
bool ReportsSource::isCountingProducts() const { return _controller.reports().isCountingProducts(); }

StockAlertCounts ReportsSource::stockAlertCounts() const { return _controller.backOffice().stockAlertCounts(); }

std::vector<Product> ReportsSource::shortestStockAlerts(std::size_t limit) const {
    return _controller.backOffice().shortestStockAlerts(limit);
}

// The start and end of a ReportBounds can be passed as they are: its end is the last microsecond
// of a day, which fits the inclusive upper bound here.
std::vector<Sale> ReportsSource::salesHistoryLedger(const std::optional<DateTime>& from,
                                                   const std::optional<DateTime>& to) const {
    return _controller.salesLedger().salesHistoryLedger(from, to);
}

std::vector<Sale> ReportsSource::newestReceipts(int count) const {
    return _controller.salesLedger().newestReceipts(count);
}

std::optional<SessionRecord> ReportsSource::currentSession() const { return _controller.currentSession(); }

// An empty stamp says nothing about whether the store changed, so callers must handle it apart
// from a real one.
std::optional<StoreChangeStamp> ReportsSource::changeStamp() const { return _controller.reports().changeStamp(); }

// The caller supplies the session; it is not looked up through currentSession here.
double ReportsSource::expectedCashForSession(const SessionRecord& session) const {
    return _controller.shifts().expectedCashForSession(session);
}

std::set<std::string> ReportsSource::failedSaleSyncIds() const {
    return _controller.connectivity().failedSaleSyncIds();
}

std::string ReportsSource::staffDisplayNameForId(const std::string& operatorId) const {
    return _controller.signIn().staffDisplayNameForId(operatorId);
}

// Fetch the namer once and reuse it for a list of receipts; staffDisplayNameForId goes back to the
// sign-in on each call.
std::function<std::string(const std::string&)> ReportsSource::staffNamer() const {
    return _controller.signIn().staffNamer();
}

const StoreProfile& ReportsSource::storeProfile() const { return _controller.storeProfile(); }
std::string ReportsSource::activeBranchDisplayName() const { return _controller.activeBranchDisplayName(); }
int ReportsSource::expiryWarningDays() const { return _controller.backOffice().expiryWarningDays(); }

// Cash comes first here but second in the shift command. The notes are taken by value so that the
// coroutine's frame owns them, and moved on because they aren't needed again.
QCoro::Task<void> ReportsSource::closeSession(double closingCash, std::optional<std::string> notes) {
    co_await _controller.shifts().closeSession(std::move(notes), closingCash);
}

// The id is taken by value because a caller that doesn't wait may be gone before the reprint ends;
// a reference to its string could then dangle.
QCoro::Task<void> ReportsSource::reprintSaleReceipt(std::string saleId) {
    co_await _controller.receiptPrinting().reprintSaleReceipt(std::move(saleId));
}

}  // namespace pos
