/*
 * Turns a product's unit kind into text and back; the parser compares input with what name()
 * returns, so one set of spellings serves both directions.
 */
#include "core_domain/enums/product_unit_type.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(ProductUnitType value) {
    switch (value) {
        case ProductUnitType::unit: return "unit";
        case ProductUnitType::kg: return "kg";
        case ProductUnitType::liter: return "liter";
        case ProductUnitType::meter: return "meter";
        case ProductUnitType::service: return "service";
    }
    return "unit";
}

std::string toString(ProductUnitType value) { return "ProductUnitType." + std::string(name(value)); }

ProductUnitType productUnitTypeFromName(const std::optional<std::string>& text) {
    const std::string folded = text::asciiLower(text::trim(text.value_or("")));
    for (ProductUnitType value : kProductUnitTypes) {
        if (name(value) == folded) return value;
    }
    // Null or blank input folds to an empty key that equals no name, so it ends here just as "pcs"
    // does.
    return ProductUnitType::unit;
}

}  // namespace pos
