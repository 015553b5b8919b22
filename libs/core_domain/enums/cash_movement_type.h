#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Cash paid into or out of a shift's drawer. payIn and drawerCorrection add to the drawer; payOut and expense
// take from it.
enum class CashMovementType { payIn, payOut, expense, drawerCorrection };

inline constexpr std::array<CashMovementType, 4> kCashMovementTypes = {
    CashMovementType::payIn, CashMovementType::payOut, CashMovementType::expense,
    CashMovementType::drawerCorrection};

std::string_view name(CashMovementType value);
// "CashMovementType.payOut"
std::string toString(CashMovementType value);
// "Pay in", "Pay out", "Expense", "Drawer correction"
std::string_view label(CashMovementType value);
// The exact name after trimming (case-sensitive), else null.
std::optional<CashMovementType> cashMovementTypeTryParse(const std::optional<std::string>& text);
// Tolerant, for local readers: as cashMovementTypeTryParse, anything else gives drawerCorrection.
CashMovementType cashMovementTypeFromName(const std::optional<std::string>& text);

}  // namespace pos
