#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// A named buyer of the shop, who may be allowed to buy on account.
struct Customer {
    std::string id{};
    std::optional<std::string> tenantId{};
    std::string storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::string name{};
    std::optional<std::string> phone{};
    std::optional<std::string> email{};
    std::optional<std::string> address{};
    std::optional<std::string> notes{};
    bool creditEnabled = false;
    double creditLimitAmount = 0;  // most the customer may owe
    std::optional<int> creditTermsDays{};
    DateTime createdAt{};
    DateTime updatedAt{};

    JsonMap toMap() const;
    // "Ama — 024 • ama@example.com": the name with the phone and e-mail that are not blank.
    std::string displayLabel() const;

    bool operator==(const Customer&) const = default;
};

}  // namespace pos
