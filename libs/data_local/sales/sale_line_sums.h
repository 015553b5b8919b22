#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"

namespace pos {

// The lines of a set of receipts that share a product and the sign of their receipts' totals; a line without a
// product id stands alone.
struct SaleLineGroup {
    std::string productId{};        // as stored
    std::string productName{};      // of the group's first line
    std::string lineId{};           // of the group's first line
    bool ofRefundReceipts = false;  // the receipts' totals are negative
    std::int64_t quantity = 0;      // the sum of the lines' quantities without sign
    double amount = 0;              // the sum of |quantity x unit price|

    bool operator==(const SaleLineGroup&) const = default;
};

// The lines of the receipts given, summed by the store. Lines are met receipt by receipt in the order given and
// in basket order within a receipt.
struct SaleLineSums {
    std::vector<Sale::LineTotals> receipts{};  // one per receipt given, in that order
    std::vector<SaleLineGroup> groups{};       // in the order their first lines are met
};

}  // namespace pos
