#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"

namespace pos {

// A shop-defined unit of measure (a crate, a bundle).
struct UnitType {
    std::string id{};
    std::string name{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    // Products given this unit are stock-tracked unless the editor says otherwise.
    bool isStockTrackedByDefault = true;

    JsonMap toMap() const;
    // Tolerant: camelCase or snake_case keys, blank text counts as absent; only a map that is not a
    // JSON object is refused (FormatException).
    static UnitType fromMap(const JsonMap& map);

    bool operator==(const UnitType&) const = default;
};

}  // namespace pos
