#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// A stock conflict waiting for a manager: a movement another till already completed (an offline sale of the last
// units, say) took a product below zero when it arrived here. The movement was applied; this says so.
struct StockConflictReview {
    std::string id{};
    std::string productId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::vector<std::string> deviceIds{};  // the till that made the movement, and this one
    std::int64_t stockBefore = 0;
    std::int64_t quantityRequested = 0;
    std::int64_t quantityAvailable = 0;
    std::int64_t oversellQuantity = 0;
    std::vector<std::string> movementIds{};
    std::vector<std::string> saleIds{};
    DateTime detectedAt{};

    bool operator==(const StockConflictReview&) const = default;
};

}  // namespace pos
