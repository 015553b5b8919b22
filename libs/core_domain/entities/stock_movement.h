#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/enums/stock_movement_type.h"
#include "core_domain/enums/sync_conflict_status.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One signed change of a product's stock; a product's movements form its stock ledger.
struct StockMovement {
    std::string id{};
    std::string productId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    // Negative takes stock out, positive puts it in.
    std::int64_t quantityDelta = 0;
    std::optional<std::int64_t> quantityBefore{};
    std::optional<std::int64_t> quantityAfter{};
    StockMovementType type = StockMovementType::adjustment;
    DateTime occurredAt{};
    std::optional<std::string> saleId{};
    // Evidence: a purchase or supplier-return reference, or the manual adjustment reference.
    std::optional<std::string> reference{};
    std::optional<std::string> operatorId{};
    SyncConflictStatus conflictStatus = SyncConflictStatus::none;

    JsonMap toMap() const;
    // Throws FormatException for a missing required key or a value of another kind.
    static StockMovement fromMap(const JsonMap& map);

    bool operator==(const StockMovement&) const = default;
};

}  // namespace pos
