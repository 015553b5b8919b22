#pragma once

#include <cstddef>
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
// Receipts whose total is not negative: refund receipts are not transactions of their own.
std::size_t saleReceiptCount(const SalesReportSummary& summary);
// Net sales per sale receipt; 0 without sale receipts.
double averageSale(const SalesReportSummary& summary);

}  // namespace report_words

}  // namespace pos
