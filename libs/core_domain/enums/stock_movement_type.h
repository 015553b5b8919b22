#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Kind of a signed stock change.
enum class StockMovementType {
    purchase,
    supplierReturn,
    sale,
    damage,
    correction,
    refund,
    openingStock,
    transfer,
    restock,
    adjustment
};

inline constexpr std::array<StockMovementType, 10> kStockMovementTypes = {
    StockMovementType::purchase,   StockMovementType::supplierReturn, StockMovementType::sale,
    StockMovementType::damage,     StockMovementType::correction,     StockMovementType::refund,
    StockMovementType::openingStock, StockMovementType::transfer,     StockMovementType::restock,
    StockMovementType::adjustment};

std::string_view name(StockMovementType value);
// "StockMovementType.openingStock"
std::string toString(StockMovementType value);
// Tolerant: trimmed, lower-cased, each "-", "/" and blank made "_", then the name or a fixed alias
// ("write_off" -> damage, "return_to_supplier" -> supplierReturn); anything else gives adjustment.
StockMovementType stockMovementTypeFromName(const std::optional<std::string>& text);

}  // namespace pos
