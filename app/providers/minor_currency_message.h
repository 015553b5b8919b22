#pragma once

#include <cstdint>
#include <string>

namespace pos {

// "GHS " and the minor units as major units with two decimals ("GHS 12.50", "GHS -0.05"): the money of the
// payment, return and statement messages.
std::string formatMinorCurrencyForMessage(std::int64_t minor);

}  // namespace pos
