#pragma once

#include <string>
#include <string_view>

#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/date_time_text.h"

// The one set of display forms the screens and a few file writers share.
namespace pos {

// "GHS " and the amount with exactly two decimals, no grouping ("GHS 1234567.89", "GHS -12.50"). Rounds the exact
// binary value, an exact half away from zero (0.125 -> 0.13, 1.005 -> 1.00); a negative amount keeps its sign
// even when it rounds to zero ("GHS -0.00"). From 1e21 the shortest exponent form; NaN, Infinity, -Infinity.
std::string formatMoney(double amount);
// The amount part of formatMoney.
std::string formatFixed2(double amount);

// A cell a spreadsheet could run as a formula gets a leading apostrophe; negative numbers stay numbers.
std::string spreadsheetSafeCsvValue(std::string_view value);

}  // namespace pos
