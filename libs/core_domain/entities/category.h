#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"

namespace pos {

// A group of products on the stock and sell pages.
struct Category {
    std::string id{};
    std::string name{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};

    JsonMap toMap() const;

    bool operator==(const Category&) const = default;
};

}  // namespace pos
