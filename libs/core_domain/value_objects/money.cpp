#include "core_domain/value_objects/money.h"

#include <cmath>

#include <fmt/format.h>

#include "core_domain/errors.h"

namespace pos::money {
namespace {

constexpr double kDistinctPesewasBelow = 70'368'744'177'664.0;  // 2^46: below it doubles are finer than 0.01

}  // namespace

bool isSupportedAmount(double amount) {
    return std::isfinite(amount) && std::fabs(std::round(amount * 100.0)) <= static_cast<double>(kMaxMinorUnits);
}

std::int64_t roundedMinorUnits(double amount) {
    if (!std::isfinite(amount)) throw StateError("Amount must be finite");
    if (!isSupportedAmount(amount)) throw StateError("Amount exceeds the supported range");
    return static_cast<std::int64_t>(std::round(amount * 100.0));
}

std::optional<std::int64_t> tryMinorUnits(double amount) {
    if (!isSupportedAmount(amount)) return std::nullopt;
    const double scaled = amount * 100.0;
    const double rounded = std::round(scaled);
    // amount x 100 is scaled + productError exactly. From about 2e13 the rounding of the product alone can
    // swallow a fraction of a pesewa, so the error is added back before the test.
    const double productError = std::fma(amount, 100.0, -scaled);
    const bool nearWhole = std::fabs((scaled - rounded) + productError) <= kMinorUnitTolerance;
    // Large amounts typed with two decimals are not within 1e-6 of a pesewa as doubles; they are the double
    // nearest to that many pesewas, which is what reading the text gives. From 2^46 doubles are coarser than a
    // pesewa, two amounts read as one double, and only the first test holds.
    const bool readingOfPesewas = std::fabs(amount) < kDistinctPesewasBelow && amount == rounded / 100.0;
    if (!nearWhole && !readingOfPesewas) return std::nullopt;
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
    if (!isSupportedAmount(amount)) return std::string(kInvalidAmountText);
    const std::int64_t minor = roundedMinorUnits(amount);
    const std::int64_t magnitude = minor < 0 ? -minor : minor;
    return fmt::format("{}{}.{:02d}", minor < 0 ? "-" : "", magnitude / 100, magnitude % 100);
}

std::string formatGhs(double amount) { return "GHS " + formatAmount(amount); }

}  // namespace pos::money
