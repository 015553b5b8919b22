#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// exclusive: tax is added on top of prices at checkout; inclusive: prices include tax.
enum class TaxPriceMode { exclusive, inclusive };

std::string_view name(TaxPriceMode value);
// "TaxPriceMode.inclusive"
std::string toString(TaxPriceMode value);
// "inclusive" or "tax_inclusive" (trimmed, any case) give inclusive; anything else exclusive.
TaxPriceMode taxPriceModeFromName(const std::optional<std::string>& text);

}  // namespace pos
