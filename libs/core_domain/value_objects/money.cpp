#include "core_domain/value_objects/money.h"

#include <cmath>

#include <fmt/format.h>

#include "core_domain/errors.h"

namespace pos::money {

std::int64_t roundedMinorUnits(double amount) {
    return static_cast<std::int64_t>(std::round(amount * 100.0));
}

std::optional<std::int64_t> tryMinorUnits(double amount) {
    if (!std::isfinite(amount)) return std::nullopt;
    const double scaled = amount * 100.0;
    const double rounded = std::round(scaled);
    if (std::fabs(scaled - rounded) > kMinorUnitTolerance) return std::nullopt;
    if (std::fabs(rounded) > static_cast<double>(kMaxMinorUnits)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::int64_t requireMinorUnits(double amount, std::string_view label) {
    if (!std::isfinite(amount)) throw StateError(std::string(label) + " must be finite");
    if (auto minor = tryMinorUnits(amount)) return *minor;
    throw StateError(std::string(label) + " must use supported two-decimal currency");
}

double fromMinorUnits(std::int64_t minor) { return static_cast<double>(minor) / 100.0; }

std::int64_t addMinorUnits(std::int64_t a, std::int64_t b, std::string_view label) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw StateError(std::string(label) + " exceeds the supported range");
    return sum;
}

std::int64_t multiplyMinorUnits(std::int64_t minor, std::int64_t factor, std::string_view label) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(minor, factor, &product)) {
        throw StateError(std::string(label) + " exceeds the supported range");
    }
    return product;
}

bool amountsMatch(double a, double b) {
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= kMatchTolerance;
}

double roundToCents(double amount) {
    if (!std::isfinite(amount)) return amount;
    return std::round(amount * 100.0) / 100.0;
}

std::string formatAmount(double amount) {
    const double cents = roundToCents(amount);
    return fmt::format("{:.2f}", cents == 0.0 ? 0.0 : cents);
}

std::string formatGhs(double amount) { return "GHS " + formatAmount(amount); }

}  // namespace pos::money
