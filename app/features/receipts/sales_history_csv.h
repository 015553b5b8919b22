#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"

namespace pos {

inline constexpr const char* kSalesHistoryCsvHeader =
    "receipt,dateTime,customerId,customerName,paymentMethod,itemCount,subtotalAmount,discount,tax,taxBreakdown,"
    "totalAmount,refundState,syncState,operatorLabel";

// The receipts-history CSV of the rows in the order given: the plain header, then one fully quoted, formula-guarded
// line per sale, every line ending in LF. `operatorName` turns an operator id into a display name.
std::string salesHistoryCsv(const std::vector<Sale>& sales,
                            const std::function<std::string(const std::string&)>& operatorName);
// One sale's line without its line end (for writers that stream the rows).
std::string salesHistoryCsvRow(const Sale& sale, const std::function<std::string(const std::string&)>& operatorName);

}  // namespace pos
