#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The money range of what people type and of the totals formed from it: at most GHS 999,999,999.99, as cash
// tenders and credit limits. Records read from outside keep the wider money::isSupportedAmount.
namespace pos::money {

inline constexpr std::int64_t kMaxEnteredMinorUnits = 99'999'999'999LL;

// True when a finite amount rounds to more pesewas than kMaxEnteredMinorUnits.
bool isAboveEnteredRange(double amount);
// "<label> is outside the supported range: at most GHS 999,999,999.99."
std::string outOfRangeMessage(std::string_view label);
// Why a typed amount cannot be kept, or none: "<label> must be a finite non-negative amount.", then
// outOfRangeMessage, then "<label> must use at most two decimal places.", so a huge figure is not called fractional.
std::optional<std::string> enteredAmountRefusal(double amount, std::string_view label);
// An accepted amount in minor units times a quantity: outOfRangeMessage when the total leaves the money range
// (or 64 bits), else none.
std::optional<std::string> enteredTotalRefusal(std::int64_t minor, std::int64_t quantity, std::string_view label);

}  // namespace pos::money
