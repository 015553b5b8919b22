#pragma once

#include <string>
#include <string_view>

#include "core_domain/json.h"

// The one writer of JSON text that is hashed, signed, checksummed or sent. Numbers: integers in plain digits;
// doubles in their shortest round-trip digits with ".0" after a whole value and an exponent only below 1e-6 or
// from 1e21 ("1e-7", "1e+21"). Strings escape only '"', '\\' and control characters (\b \t \n \f \r, else \u00xx);
// valid UTF-8 is written byte for byte, and each ill-formed sequence as U+FFFD, so the output always parses.
namespace pos::json {

// Arrays and objects nested deeper than this are refused by parse and by the writers.
inline constexpr int kMaxNestingDepth = 256;

// No white space, members in their stored order.
std::string compact(const JsonMap& value);
// Each writer throws ArgumentError for a tree nested deeper than kMaxNestingDepth.
// Two spaces per level, one member or element per line, "name": value, [] and {} when empty, no final line break.
std::string indented(const JsonMap& value);
// Compact with object members sorted by name at every level.
std::string canonical(const JsonMap& value);
// One double as the writer prints it; throws ArgumentError for NaN and infinities.
std::string formatDouble(double value);
// A JSON string literal, quotes included; ill-formed UTF-8 becomes U+FFFD.
std::string quote(std::string_view text);

// Parses JSON text; throws FormatException on malformed input and on nesting deeper than kMaxNestingDepth.
JsonMap parse(std::string_view text);

}  // namespace pos::json
