#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "core_domain/entities/product.h"
#include "core_domain/entities/session_record.h"
#include "reports/report_figures.h"
#include "reports/sales_report_summary.h"

namespace pos {

// Payment totals over a report's receipts. "Other" takes bank transfers, other tenders and the totals of receipts
// without payments. The items sold are the report's own itemCount, the figure its documents print.
struct SalesHistoryTotals {
    double cash = 0;
    double mobileMoney = 0;
    double card = 0;
    double other = 0;
    std::int64_t localReceipts = 0;  // not yet acknowledged by the cloud or the Main register

    static SalesHistoryTotals of(const std::vector<Sale>& receipts);
};

// Everything one rebuild of the reports page shows, computed once.
struct ReportPageData {
    SalesReportSummary report;
    SalesHistoryTotals totals;
    std::int64_t syncIssues = 0;
    report_figures::StockSummary stock;
    std::vector<ProductPerformance> top;
    std::vector<Product> unsold;
    QString rangeLabel;
    std::optional<SessionRecord> currentShift;
    bool canReprint = false;
    std::function<void(const std::string& saleId)> reprint;
    std::function<std::string(const std::string& operatorId)> staffName;
};

namespace report_tabs {

inline const QStringList kTitles = {"Overview", "Sales", "Payments", "Items", "Customers", "Shifts", "Stock"};

// The tab's scrolling body.
QWidget* build(int tab, const ReportPageData& data);

}  // namespace report_tabs
}  // namespace pos
