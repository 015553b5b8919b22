#pragma once

#include <string>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "reports/sales_report_service.h"
#include "reports/sales_report_summary.h"

namespace pos {

class ControllerContext;
class CustomerBook;
class SalesLedger;

// The reports page's entry points: the report of the page's filters and its seven CSV documents. Each checks
// that the profiles and scope agree and that the operator holds the Reports permission (a refusal is audited as
// "access.denied"), then reads; nothing is written. Failures are thrown to the page, which shows them.
class ReportExports {
public:
    ReportExports(ControllerContext& context, const SalesLedger& ledger, const CustomerBook& customers)
        : _context(context), _ledger(ledger), _customers(customers) {}

    // Completed and refunded receipts of the scope with the catalogue, customers, shifts and cash movements.
    SalesReportSummary buildSalesReport(const SalesReportFilters& filters = {});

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
    // The same products as the screens hold them (no scope ids, times or JSON), in table order: for the page's
    // figures, which need no order, at a fraction of the read.
    std::vector<CatalogueEntry> catalogueEntries() const;

private:
    void requireReports(const std::string& action);

    ControllerContext& _context;
    const SalesLedger& _ledger;
    const CustomerBook& _customers;
};

}  // namespace pos
