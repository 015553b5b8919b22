/*
 * Names the kinds of stock change and reads them back from loosely spelled text. Parsing first
 * folds the input to lower case with underscores, then looks it up in an alias table rather than
 * through name(), so a new kind needs a row there as well as a case in the switch.
 */
#include "core_domain/enums/stock_movement_type.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(StockMovementType value) {
    switch (value) {
        case StockMovementType::purchase: return "purchase";
        case StockMovementType::supplierReturn: return "supplierReturn";
        case StockMovementType::sale: return "sale";
        case StockMovementType::damage: return "damage";
        case StockMovementType::correction: return "correction";
        case StockMovementType::refund: return "refund";
        case StockMovementType::openingStock: return "openingStock";
        case StockMovementType::transfer: return "transfer";
        case StockMovementType::restock: return "restock";
        case StockMovementType::adjustment: return "adjustment";
    }
    return "adjustment";
}

std::string toString(StockMovementType value) { return "StockMovementType." + std::string(name(value)); }

StockMovementType stockMovementTypeFromName(const std::optional<std::string>& text) {
    std::string key = text::asciiLower(text::trim(text.value_or("")));
    for (char& c : key) {
        // Each character is replaced singly and runs are not collapsed: "Return/Refund" becomes
        // "return_refund" and matches, while "return / refund" gets three underscores and does
        // not.
        if (c == '-' || c == '/' || c == ' ') c = '_';
    }
    struct Alias { std::string_view word; StockMovementType value; };
    // Words must be written as the folding leaves them, in lower case with underscores. That is
    // why "supplierreturn" and "openingstock" are listed: they are what the camel-case names turn
    // into.
    static constexpr Alias aliases[] = {
        {"purchase", StockMovementType::purchase},
        {"supplier_return", StockMovementType::supplierReturn},
        {"supplierreturn", StockMovementType::supplierReturn},
        {"return_to_supplier", StockMovementType::supplierReturn},
        {"sale", StockMovementType::sale},
        {"damage", StockMovementType::damage},
        {"spoilage", StockMovementType::damage},
        {"write_off", StockMovementType::damage},
        {"correction", StockMovementType::correction},
        {"adjust", StockMovementType::correction},
        {"return", StockMovementType::refund},
        {"refund", StockMovementType::refund},
        {"return_refund", StockMovementType::refund},
        {"opening", StockMovementType::openingStock},
        {"opening_stock", StockMovementType::openingStock},
        {"openingstock", StockMovementType::openingStock},
        {"transfer", StockMovementType::transfer},
        {"restock", StockMovementType::restock},
    };
    for (const Alias& alias : aliases) {
        if (alias.word == key) return alias.value;
    }
    // adjustment has no row of its own, as its name arrives here anyway; "adjust" does have one
    // and gives correction.
    return StockMovementType::adjustment;
}

}  // namespace pos
