#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "data_local/store/store_change_stamp.h"
#include "providers/reports/sales_report_read.h"
#include "providers/reports/shown_product_count.h"
#include "reports/sales_report_service.h"
#include "reports/sales_report_summary.h"

class QObject;

namespace SQLite {
class Database;
}

namespace pos {

class Connectivity;
class ControllerContext;
class CustomerBook;
class SalesLedger;
class Shifts;
class SnapshotWorker;

// What the reports page reads of the store, of one moment: the report of its filters, the catalogue's entries for
// its stock figures and unsold list, and the receipts whose sync failed.
struct ReportPageRead {
    SalesReportSummary report;
    std::vector<CatalogueEntry> catalogue;
    std::set<std::string> failedSaleIds;
};

// What the report's customer and shift filters are made of, of one moment: the customers, the shifts and, of the
// whole history, the newest receipt naming each customer id and each shift id (SalesLedger::filterReceipts).
struct ReportFilterRead {
    std::vector<Customer> customers;
    std::vector<SessionRecord> sessions;
    std::vector<Sale> receipts;
};

// The reports page's entry points: the report of the page's filters and its seven CSV documents. Each checks
// that the profiles and scope agree and that the operator holds the Reports permission (a refusal is audited as
// "access.denied"), then reads; nothing is written. Failures are thrown to the page, which shows them.
class ReportExports {
public:
    ReportExports(ControllerContext& context, const SalesLedger& ledger, const CustomerBook& customers,
                  const Shifts& shifts, const Connectivity& connectivity)
        : _context(context),
          _ledger(ledger),
          _customers(customers),
          _shifts(shifts),
          _connectivity(connectivity),
          _shownProductCount(std::make_unique<ShownProductCount>(context)) {}

    // Completed and refunded receipts of the scope with the catalogue, customers, shifts and cash movements.
    SalesReportSummary buildSalesReport(const SalesReportFilters& filters = {});

    // The page's read is made here when the period holds no more receipts, and the catalogue no more products, than
    // these: beyond them it takes longer than a frame.
    static constexpr std::int64_t kReceiptsReadInline = 200;
    static constexpr std::int64_t kProductsReadInline = 1000;
    bool pageReadsLong(const SalesReportFilters& filters) const;
    ReportPageRead pageRead(const SalesReportFilters& filters);
    // The same read on a worker (SnapshotWorker), in one read transaction: `build` gets it there, and what it
    // returns is called on `context`'s thread. None once the controller is disposed; throws a refusal as
    // buildSalesReport does.
    using PageReadBuild = std::function<std::function<void()>(ReportPageRead)>;
    std::unique_ptr<SnapshotWorker> startPageRead(QObject* context, const SalesReportFilters& filters,
                                                  PageReadBuild build, std::function<void()> failed);
    // Where the store's writes stand, for the page to keep what it read until the next write; none while the
    // store's connection holds a transaction open (a read beside it would not see its writes). Checks first, as
    // buildSalesReport does, that the operator may read the report: kept figures are never shown to one who may not.
    std::optional<StoreChangeStamp> pageStamp();
    // The same moment without the check: for the Dashboard, whose figures any operator sees.
    std::optional<StoreChangeStamp> changeStamp() const;

    // The filters' read is made here while the customers and the whole history's receipts are no more than the
    // page reads at once; beyond, it runs on a worker as startPageRead does. Both check the Reports permission.
    bool filterReadsLong() const;
    ReportFilterRead filterRead();
    using FilterReadBuild = std::function<std::function<void()>(ReportFilterRead)>;
    std::unique_ptr<SnapshotWorker> startFilterRead(QObject* context, FilterReadBuild build,
                                                    std::function<void()> failed);

    std::string buildSalesSummaryCsv(const SalesReportSummary& summary);
    std::string buildShiftReportCsv(const SalesReportSummary& summary);
    std::string buildCustomerReportCsv(const SalesReportSummary& summary);
    std::string buildTaxBreakdownReportCsv(const SalesReportSummary& summary);
    std::string buildPaymentBreakdownReportCsv(const SalesReportSummary& summary);
    std::string buildProductPerformanceReportCsv(const SalesReportSummary& summary);
    std::string buildDetailedSalesReportCsv(const SalesReportSummary& summary);

    // The catalogue of the scope's tenant and store, every branch: favourites first, then by name (ASCII case
    // folded). A read for the reports page and the dashboard; no permission check.
    std::vector<Product> catalogueProducts() const;
    // How many products catalogueProducts() holds, counted without reading them.
    std::int64_t catalogueProductCount() const;
    // The same count as the Dashboard shows it (ShownProductCount): a large catalogue's is counted beside the
    // screens after a write, its last count shown meanwhile; none before the first.
    std::optional<std::int64_t> shownProductCount();
    bool isCountingProducts() const { return _shownProductCount->isCounting(); }
    // The same products as the screens hold them (no scope ids, times or JSON), in table order: for the page's
    // figures, which need no order, at a fraction of the read.
    std::vector<CatalogueEntry> catalogueEntries() const;

private:
    void requireReports(const std::string& action);
    SalesReportRead salesReportRead(const SalesReportFilters& filters) const;
    std::function<ReportFilterRead(SQLite::Database&)> filterReader() const;

    ControllerContext& _context;
    const SalesLedger& _ledger;
    const CustomerBook& _customers;
    const Shifts& _shifts;
    const Connectivity& _connectivity;
    std::unique_ptr<ShownProductCount> _shownProductCount;
};

}  // namespace pos
