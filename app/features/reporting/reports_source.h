#pragma once

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/enums/staff_permission.h"
#include "data_local/store/store_change_stamp.h"
#include "providers/back_office/stock_alert_tally.h"
#include "reports/sales_report_service.h"

namespace pos {

class Clock;
class DemoPosController;

// What the reports page and the dashboard read from the controller, and the few commands they start, in one place
// for both pages. Every call goes to the controller's families (report exports, ledger, shifts, sign-in, receipt
// printing) and reads afresh; the report members throw the controller's refusal, which the page shows.
class ReportsSource {
public:
    explicit ReportsSource(DemoPosController& controller) : _controller(controller) {}

    DemoPosController& controller() const { return _controller; }
    const Clock& clock() const;
    bool isBusy() const;
    std::string statusMessage() const;

    // The signed-in, active operator holds the permission (silent; for enabling controls).
    bool hasPermission(StaffPermission permission) const;
    // The same check for an action the operator asked for: a refusal is audited as "access.denied".
    bool checkPermission(StaffPermission permission, const std::string& action) const;

    SalesReportSummary buildSalesReport(const SalesReportFilters& filters) const;
    std::string buildSalesSummaryCsv(const SalesReportSummary& report) const;
    std::string buildDetailedSalesReportCsv(const SalesReportSummary& report) const;
    std::string buildProductPerformanceReportCsv(const SalesReportSummary& report) const;
    std::string buildPaymentBreakdownReportCsv(const SalesReportSummary& report) const;
    std::string buildTaxBreakdownReportCsv(const SalesReportSummary& report) const;
    std::string buildCustomerReportCsv(const SalesReportSummary& report) const;
    std::string buildShiftReportCsv(const SalesReportSummary& report) const;

    // The catalogue of the scope: favourites first, then by name.
    std::vector<Product> products() const;
    // The same products as the screens hold them, in table order (ReportExports::catalogueEntries).
    std::vector<CatalogueEntry> catalogueEntries() const;
    std::int64_t productCount() const;
    // As the Dashboard shows it: none while a large catalogue's first count runs beside the screens.
    std::optional<std::int64_t> shownProductCount() const;
    bool isCountingProducts() const;
    // The sizes of the controller's stock lists (low, out, expiring, expired): the ones the sign-in alert counts.
    StockAlertCounts stockAlertCounts() const;
    // The first `limit` low and out-of-stock products, least stock first.
    std::vector<Product> shortestStockAlerts(std::size_t limit) const;
    // Completed and refunded receipts created from `from` to `to` (inclusive; a null bound is open), newest first.
    std::vector<Sale> salesHistoryLedger(const std::optional<DateTime>& from, const std::optional<DateTime>& to) const;
    // The `count` newest completed and refunded receipts.
    std::vector<Sale> newestReceipts(int count) const;
    std::optional<SessionRecord> currentSession() const;
    // Where the store's writes stand; none inside a transaction (ReportExports::changeStamp).
    std::optional<StoreChangeStamp> changeStamp() const;
    // Opening float, the cash payments of the shift's receipts and its signed drawer movements.
    double expectedCashForSession(const SessionRecord& session) const;
    std::set<std::string> failedSaleSyncIds() const;
    std::string staffDisplayNameForId(const std::string& operatorId) const;
    // staffDisplayNameForId over the staff as read now: for many ids, or another thread.
    std::function<std::string(const std::string&)> staffNamer() const;
    const StoreProfile& storeProfile() const;
    std::string activeBranchDisplayName() const;
    int expiryWarningDays() const;

    // Closes the operator's open shift with the counted cash (the controller's shift command); the outcome is the
    // status message. Never throws.
    QCoro::Task<void> closeSession(double closingCash, std::optional<std::string> notes);
    // Sends a marked copy of the receipt to the register's printer; the outcome is the status message. Callers do
    // not wait.
    QCoro::Task<void> reprintSaleReceipt(std::string saleId);

private:
    DemoPosController& _controller;
};

}  // namespace pos
