#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/enums/stock_movement_type.h"

namespace pos {

// Why staff changed stock by hand; the code and label go into the movement's evidence reference.
enum class ManualStockAdjustmentReason {
    stockCountGain,
    stockCountLoss,
    damageWriteOff,
    dataCorrectionAdd,
    dataCorrectionRemove,
    otherAdd,
    otherRemove
};

inline constexpr std::array<ManualStockAdjustmentReason, 7> kManualStockAdjustmentReasons = {
    ManualStockAdjustmentReason::stockCountGain,    ManualStockAdjustmentReason::stockCountLoss,
    ManualStockAdjustmentReason::damageWriteOff,    ManualStockAdjustmentReason::dataCorrectionAdd,
    ManualStockAdjustmentReason::dataCorrectionRemove, ManualStockAdjustmentReason::otherAdd,
    ManualStockAdjustmentReason::otherRemove};

std::string_view name(ManualStockAdjustmentReason value);
// "ManualStockAdjustmentReason.damageWriteOff"
std::string toString(ManualStockAdjustmentReason value);
// "stock_count_gain"; damageWriteOff is "damage_writeoff".
std::string_view code(ManualStockAdjustmentReason value);
// "Stock count shortage", "Damage / write-off"
std::string_view label(ManualStockAdjustmentReason value);
// +1 or -1: the sign of the movement's quantityDelta.
int direction(ManualStockAdjustmentReason value);
// The type of the movement the adjustment writes.
StockMovementType movementType(ManualStockAdjustmentReason value);
// Trimmed and lower-cased; the first value whose code or lower-cased name equals it, else null.
std::optional<ManualStockAdjustmentReason> manualStockAdjustmentReasonTryParseCode(std::string_view text);

}  // namespace pos
