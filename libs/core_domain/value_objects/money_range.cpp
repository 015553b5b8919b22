/*
 * Judges typed amounts, and the totals formed by multiplying accepted ones by a quantity, and
 * answers with the refusal text or with none when they may be kept.
 */
#include "core_domain/value_objects/money_range.h"

#include <cmath>

#include "core_domain/value_objects/money.h"

namespace pos::money {

bool isAboveEnteredRange(double amount) {
    return std::round(amount * 100.0) > static_cast<double>(kMaxEnteredMinorUnits);
}

std::string outOfRangeMessage(std::string_view label) {
    return std::string(label) + " is outside the supported range: at most GHS 999,999,999.99.";
}

std::optional<std::string> enteredAmountRefusal(double amount, std::string_view label) {
    if (!std::isfinite(amount) || amount < 0) return std::string(label) + " must be a finite non-negative amount.";
    // Range goes before decimals: 999,999,999.994 rounds to 99,999,999,999 pesewas, which is still
    // in range, and is then refused for its third decimal.
    if (isAboveEnteredRange(amount)) return outOfRangeMessage(label);
    if (!tryMinorUnits(amount)) return std::string(label) + " must use at most two decimal places.";
    return std::nullopt;
}

std::optional<std::string> enteredTotalRefusal(std::int64_t minor, std::int64_t quantity, std::string_view label) {
    std::int64_t total = 0;
    if (__builtin_mul_overflow(minor, quantity, &total) || total > kMaxEnteredMinorUnits ||
        total < -kMaxEnteredMinorUnits) {
        return outOfRangeMessage(label);
    }
    return std::nullopt;
}

}  // namespace pos::money
