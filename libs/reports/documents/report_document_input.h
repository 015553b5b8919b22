#pragma once

#include <map>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/value_objects/date_time.h"
#include "reports/sales_report_summary.h"

namespace pos {

// What the report documents are written from, gathered by the reports page at the moment of each save or print.
struct ReportDocumentInput {
    std::string storeName{};
    std::string branchLabel{};
    std::string currencyCode{"GHS"};
    std::string periodLabel{};
    std::string filterSummary{};
    SalesReportSummary summary{};
    std::vector<Product> products{};
    DateTime generatedAt{};  // local
    // Display names of the staff ids the report holds (receipts and shifts), taken as the document is gathered.
    std::map<std::string, std::string> staffNames{};
};

// The words both documents share.
namespace report_words {

// Enum names in title form: "_" to blanks, each word's first letter upper-cased ("mobileMoney" -> "MobileMoney").
std::string titleWord(std::string_view text);
// "Ready" for an untracked or service product, else "Out of stock" at 0 or below, "Low stock" up to the reorder
// level, "Ready" above it.
std::string stockStatus(const Product& product);
// The customer name, or "Walk-in".
std::string customerLabel(const Sale& sale);
// The staff member's display name from the input, else the id as it is.
std::string staffLabel(const ReportDocumentInput& input, const std::string& operatorId);

}  // namespace report_words

}  // namespace pos
