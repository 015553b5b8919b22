#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One ordered product of a supplier order.
struct PurchaseLine {
    std::string id{};
    std::string purchaseId{};
    std::string productId{};
    // The product's SKU when the line was written.
    std::optional<std::string> sku{};
    std::string productName{};
    std::int64_t quantity = 0;
    double unitCost = 0;
    // A new selling price to apply on receipt.
    std::optional<double> sellingPrice{};
    std::optional<DateTime> expiryDate{};
    std::optional<std::string> notes{};

    JsonMap toMap() const;

    bool operator==(const PurchaseLine&) const = default;
};

}  // namespace pos
