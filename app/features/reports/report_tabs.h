#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "core_domain/entities/product.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/value_objects/date_time.h"
#include "providers/reports/report_exports.h"
#include "reports/report_figures.h"
#include "reports/sales_report_summary.h"
#include "reports/takings.h"

namespace pos {

// Everything one rebuild of the reports page shows, computed once.
struct ReportPageData {
    SalesReportSummary report;
    SalesHistorySummary totals;  // of the report's receipts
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

// The figures of a page read (every member above but the range label, the shift, the reprint and the names), worked
// out wherever the read was made: on a page reader's thread for a long one.
ReportPageData reportPageFigures(ReportPageRead read, const DateTime& now, int expiryWarningDays);

namespace report_tabs {

inline const QStringList kTitles = {"Overview", "Sales", "Payments", "Items", "Customers", "Shifts", "Stock"};

// The tab's scrolling body, made in `parent`.
QWidget* build(int tab, const ReportPageData& data, QWidget* parent);
// Sets `data` on a body build() made of the same tab, in place where each block's shape (its rows, its methods) is
// unchanged, else that block made again; false when `body` is not such a body (nothing to keep: build anew).
bool update(QWidget* body, int tab, const ReportPageData& data);

}  // namespace report_tabs
}  // namespace pos
