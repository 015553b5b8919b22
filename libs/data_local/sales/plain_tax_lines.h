#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core_domain/entities/sale_tax_line.h"

namespace pos::sale_row {

// The tax lines of a `tax_lines_json` text in the plain shape the store writes: an array of objects holding
// exactly "code", "label", "ratePercent" and "amount", texts of printable ASCII without escapes, amounts within
// the supported range. Reading a period's receipts meets this shape on every row, and a general JSON tree per
// row was most of the cost. Any other text gives nullopt and is left to the general reader, which decides.
std::optional<std::vector<SaleTaxLine>> readPlainTaxLines(std::string_view text);
// The tax lines of a stored `tax_lines_json` (none for NULL or blank): the plain shape read as above, any other
// text by the general reader; nullopt when the text is not a JSON array or an element object is refused.
std::optional<std::vector<SaleTaxLine>> readTaxLines(std::optional<std::string_view> json);

}  // namespace pos::sale_row
