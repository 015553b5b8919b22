/*
 * Converts discount types to and from text with percentage as the catch-all: name() gives it for
 * every value but fixed, the parser for every text but "fixed".
 */
#include "core_domain/enums/discount_type.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(DiscountType value) { return value == DiscountType::fixed ? "fixed" : "percentage"; }

std::string toString(DiscountType value) { return "DiscountType." + std::string(name(value)); }

DiscountType discountTypeFromName(const std::optional<std::string>& text) {
    return text::asciiLower(text::trim(text.value_or(""))) == "fixed" ? DiscountType::fixed
                                                                        : DiscountType::percentage;
}

}  // namespace pos
