#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core_domain/enums/cash_movement_type.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// Cash paid into or out of a shift's drawer.
struct CashMovement {
    // What the store keeps of the texts, in UTF-16 code units.
    static constexpr std::size_t kMaxReasonLength = 160;
    static constexpr std::size_t kMaxNotesLength = 240;

    std::string id{};
    std::string sessionId{};
    std::string operatorId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    CashMovementType type = CashMovementType::drawerCorrection;
    // Recorded as a positive number; the type gives the sign.
    double amount = 0;
    DateTime occurredAt{};
    std::optional<std::string> reason{};
    std::optional<std::string> notes{};

    // |amount|, positive for payIn and drawerCorrection, negative for payOut and expense.
    double signedAmount() const;
    JsonMap toMap() const;
    // Throws FormatException for a missing required key, a value of another kind, or a "type" that is not a
    // known type name: a misspelt pay-out must not be read as cash added to the drawer. An absent or null "type"
    // reads as drawerCorrection.
    static CashMovement fromMap(const JsonMap& map);

    bool operator==(const CashMovement&) const = default;
};

}  // namespace pos
