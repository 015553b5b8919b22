#pragma once

#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "core_domain/entities/customer.h"
#include "data_local/sales/sale_line_rows.h"
#include "data_local/sales/sales_history_page.h"
#include "data_local/store/scope_filter.h"
#include "reports/sales_report_service.h"
#include "reports/sales_report_summary.h"

namespace SQLite {
class Database;
}

namespace pos {

// All a sales report reads besides its connection, taken on the UI thread: the report is then read on the store's
// connection (ReportExports::buildSalesReport) or on a page reader's (ReportExports::startPageRead) by one function.
struct SalesReportRead {
    SalesReportFilters filters;
    SalesHistoryQuery period;
    ScopeFilter shopRegister;  // the register's drawer movements and shifts
    ScopeFilter catalogue;     // the products the report names and costs
    std::function<std::vector<Customer>(SQLite::Database&)> customers;
};

// The report on `db`. `lines`, when given, are the period's lines being read on a connection of their own; otherwise
// they are summed on `db` after the receipts.
SalesReportSummary readSalesReport(SQLite::Database& db, const SalesReportRead& read,
                                   std::optional<std::future<SaleLineRows>> lines = std::nullopt);

}  // namespace pos
