/*
 * Converts between the two price modes and their names, treating whatever is not recognised as
 * inclusive as exclusive.
 */
#include "core_domain/enums/tax_price_mode.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(TaxPriceMode value) {
    return value == TaxPriceMode::inclusive ? "inclusive" : "exclusive";
}

std::string toString(TaxPriceMode value) { return "TaxPriceMode." + std::string(name(value)); }

TaxPriceMode taxPriceModeFromName(const std::optional<std::string>& text) {
    const std::string word = text::asciiLower(text::trim(text.value_or("")));
    // The separator is not folded, so "Tax_Inclusive" gives inclusive but "tax-inclusive" gives
    // exclusive.
    return word == "inclusive" || word == "tax_inclusive" ? TaxPriceMode::inclusive : TaxPriceMode::exclusive;
}

}  // namespace pos
