/*
 * Converts drawer movement types to names and screen labels, and reads names back. Parsing has no
 * word list of its own: it compares the text with name() for each entry of kCashMovementTypes, so
 * a new type must be added to both that array and the switches.
 */
#include "core_domain/enums/cash_movement_type.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(CashMovementType value) {
    switch (value) {
        case CashMovementType::payIn: return "payIn";
        case CashMovementType::payOut: return "payOut";
        case CashMovementType::expense: return "expense";
        case CashMovementType::drawerCorrection: return "drawerCorrection";
    }
    // Reached only by a value outside the enum, such as one made by a cast;
    // cashMovementTypeFromName falls back to the same type.
    return "drawerCorrection";
}

std::string toString(CashMovementType value) { return "CashMovementType." + std::string(name(value)); }

std::string_view label(CashMovementType value) {
    switch (value) {
        case CashMovementType::payIn: return "Pay in";
        case CashMovementType::payOut: return "Pay out";
        case CashMovementType::expense: return "Expense";
        case CashMovementType::drawerCorrection: return "Drawer correction";
    }
    return "Drawer correction";
}

std::optional<CashMovementType> cashMovementTypeTryParse(const std::optional<std::string>& text) {
    const std::string key = text::trim(text.value_or(""));
    for (CashMovementType value : kCashMovementTypes) {
        if (name(value) == key) return value;
    }
    return std::nullopt;
}

CashMovementType cashMovementTypeFromName(const std::optional<std::string>& text) {
    return cashMovementTypeTryParse(text).value_or(CashMovementType::drawerCorrection);
}

}  // namespace pos
