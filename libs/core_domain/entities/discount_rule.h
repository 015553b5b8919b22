#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/discount_type.h"
#include "core_domain/json.h"

namespace pos {

// A saved discount the cashier can apply: an amount (fixed) or a percentage.
struct DiscountRule {
    std::string id{};
    std::string name{};
    DiscountType type = DiscountType::percentage;
    double value = 0;
    bool isActive = true;

    JsonMap toMap() const;
    // Reads "id", "name", "type", "value" and "isActive", and normalises. A rule without an id gets
    // "discount_" + a process-wide unique microsecond number. A member of the wrong JSON type throws
    // FormatException.
    static DiscountRule fromMap(const JsonMap& map);
    // Name trimmed ("Discount" when blank), value bounded, id trimmed or derived from the name.
    DiscountRule normalized() const;
    DiscountRule copyWith(std::optional<bool> isActive) const;

    bool operator==(const DiscountRule&) const = default;
};

}  // namespace pos
