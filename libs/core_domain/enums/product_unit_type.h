#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Built-in unit kind of a product; a service never affects inventory.
enum class ProductUnitType { unit, kg, liter, meter, service };

inline constexpr std::array<ProductUnitType, 5> kProductUnitTypes = {
    ProductUnitType::unit, ProductUnitType::kg, ProductUnitType::liter, ProductUnitType::meter,
    ProductUnitType::service};

std::string_view name(ProductUnitType value);
// "ProductUnitType.kg"
std::string toString(ProductUnitType value);
// Tolerant: trimmed and lower-cased name; anything else ("piece", "pcs", "each", null) gives unit.
ProductUnitType productUnitTypeFromName(const std::optional<std::string>& text);

}  // namespace pos
