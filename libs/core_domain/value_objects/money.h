#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Amounts are doubles in major units (cedis); exact work uses integer minor units (pesewas).
namespace pos::money {

inline constexpr double kMatchTolerance = 0.009;
inline constexpr double kMinorUnitTolerance = 0.000001;
inline constexpr std::int64_t kMaxMinorUnits = 9'000'000'000'000'000LL;

// True when the amount is finite and x100 rounded stays within 9e15 minor units: what readers of outside
// records accept.
bool isSupportedAmount(double amount);
// x100 rounded half away from zero, with no check of whole pesewas (the map forms' "…Minor" companions).
// Throws StateError "Amount must be finite" or "Amount exceeds the supported range" outside isSupportedAmount.
std::int64_t roundedMinorUnits(double amount);
// Exact minor units, or nullopt when not finite, beyond 9e15, or neither within 1e-6 of a whole pesewa nor
// (below 2^46, where doubles still tell pesewas apart) the double that a two-decimal text reads as.
std::optional<std::int64_t> tryMinorUnits(double amount);
// As tryMinorUnits, throwing StateError "<label> must be finite" or "<label> must use supported two-decimal currency".
std::int64_t requireMinorUnits(double amount, std::string_view label);
double fromMinorUnits(std::int64_t minor);
// Sums and products of minor units that must stay exact: StateError "<label> exceeds the supported range" when
// the result does not fit in 64 bits.
std::int64_t addMinorUnits(std::int64_t a, std::int64_t b, std::string_view label);
std::int64_t multiplyMinorUnits(std::int64_t minor, std::int64_t factor, std::string_view label);
// Two finite amounts match when they differ by at most 0.009.
bool amountsMatch(double a, double b);
// Rounded to two decimals, half away from zero.
double roundToCents(double amount);
// The one text of an amount, for screens, receipts, CSV files and report documents alike: the minor units
// (x100, half away from zero) with two decimals, no grouping, "-" before a negative amount ("12.50", "-0.01").
// What rounds to zero reads "0.00" whatever its sign. Anything roundedMinorUnits refuses (not finite, beyond
// 9e15 minor units) reads kInvalidAmountText rather than a figure nobody can trust.
std::string formatAmount(double amount);
// "GHS " and formatAmount: "GHS 12.50", "GHS -12.50".
std::string formatGhs(double amount);
inline constexpr std::string_view kInvalidAmountText = "invalid amount";

}  // namespace pos::money
