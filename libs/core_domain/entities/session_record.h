#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One cashier shift, from opening with a float to closing with a counted drawer.
struct SessionRecord {
    std::string id{};
    std::string operatorId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    DateTime openedAt{};
    // Null while the shift is open.
    std::optional<DateTime> closedAt{};
    double openingFloat = 0;
    double closingCash = 0;
    double expectedCash = 0;
    std::optional<std::string> notes{};

    // A null value keeps the current one.
    struct Changes {
        std::optional<DateTime> closedAt{};
        std::optional<double> closingCash{};
        std::optional<double> expectedCash{};
        std::optional<std::string> notes{};
        std::optional<double> openingFloat{};
    };

    SessionRecord copyWith(const Changes& changes) const;
    bool isOpen() const { return !closedAt.has_value(); }
    JsonMap toMap() const;
    // Throws FormatException for a missing required key or a value of another kind.
    static SessionRecord fromMap(const JsonMap& map);

    bool operator==(const SessionRecord&) const = default;
};

}  // namespace pos
