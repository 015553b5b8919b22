#pragma once

#include <string>

#include "core_domain/json.h"

namespace pos {

// One line of a receipt; the quantity is negative on a refund receipt.
struct SaleLine {
    std::string id{};
    std::string saleId{};
    std::string productId{};
    std::string productName{};  // as it was at the time of sale
    int quantity = 0;
    double unitPrice = 0;

    JsonMap toMap() const;
    bool operator==(const SaleLine&) const = default;
};

}  // namespace pos
