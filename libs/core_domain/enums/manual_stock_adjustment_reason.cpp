/*
 * Describes each manual stock reason by one table row, from which its name, code, label, sign and
 * movement type are read. The accessors all go through manualReasonRow(), and the parser compares
 * text with what code() and name() return, so a reason's wording is changed in one place.
 */
#include "core_domain/enums/manual_stock_adjustment_reason.h"

#include "core_domain/text.h"

namespace pos {
namespace {

struct ManualReasonRow {
    std::string_view name, code, label;
    int direction;
    StockMovementType movementType;
};

// Rows are found by the enum's numeric value, so they must stand in the enum's order:
// damageWriteOff is 2 and takes the third row. The index is not checked, so value must be a
// declared reason. The table is static, which keeps the returned reference valid after the call.
const ManualReasonRow& manualReasonRow(ManualStockAdjustmentReason value) {
    using T = StockMovementType;
    static constexpr ManualReasonRow rows[] = {
        {"stockCountGain", "stock_count_gain", "Stock count gain", +1, T::correction},
        {"stockCountLoss", "stock_count_loss", "Stock count shortage", -1, T::correction},
        {"damageWriteOff", "damage_writeoff", "Damage / write-off", -1, T::damage},
        {"dataCorrectionAdd", "data_correction_add", "Data correction add", +1, T::correction},
        {"dataCorrectionRemove", "data_correction_remove", "Data correction remove", -1, T::correction},
        {"otherAdd", "other_add", "Other add", +1, T::adjustment},
        {"otherRemove", "other_remove", "Other remove", -1, T::adjustment},
    };
    return rows[static_cast<int>(value)];
}

}  // namespace

std::string_view name(ManualStockAdjustmentReason value) { return manualReasonRow(value).name; }
std::string toString(ManualStockAdjustmentReason value) {
    return "ManualStockAdjustmentReason." + std::string(name(value));
}
std::string_view code(ManualStockAdjustmentReason value) { return manualReasonRow(value).code; }
std::string_view label(ManualStockAdjustmentReason value) { return manualReasonRow(value).label; }
int direction(ManualStockAdjustmentReason value) { return manualReasonRow(value).direction; }
StockMovementType movementType(ManualStockAdjustmentReason value) { return manualReasonRow(value).movementType; }

std::optional<ManualStockAdjustmentReason> manualStockAdjustmentReasonTryParseCode(std::string_view text) {
    const std::string key = text::asciiLower(text::trim(text));
    if (key.empty()) return std::nullopt;
    for (ManualStockAdjustmentReason value : kManualStockAdjustmentReasons) {
        // Underscores are kept, so "DAMAGE_WRITEOFF" matches the code and "damageWriteOff" the
        // lower-cased name, but "damage_write_off" matches neither.
        if (code(value) == key || text::asciiLower(name(value)) == key) return value;
    }
    return std::nullopt;
}

}  // namespace pos
