/*
 * Converts cue types to their text names and back, and decides which cues call for the operator's
 * attention. The reverse lookup walks the enum and compares with name(), so the spellings are kept
 * in one place.
 */
#include "providers/sell/cashier_sell_flow_cue.h"

namespace pos {

std::string_view name(CashierSellFlowCueType value) {
    switch (value) {
        case CashierSellFlowCueType::ready: return "ready";
        case CashierSellFlowCueType::scanIgnored: return "scanIgnored";
        case CashierSellFlowCueType::scanNotFound: return "scanNotFound";
        case CashierSellFlowCueType::itemAdded: return "itemAdded";
        case CashierSellFlowCueType::checkoutStarted: return "checkoutStarted";
        case CashierSellFlowCueType::checkoutCompleted: return "checkoutCompleted";
        case CashierSellFlowCueType::checkoutFailed: return "checkoutFailed";
        case CashierSellFlowCueType::receiptPrintSucceeded: return "receiptPrintSucceeded";
        case CashierSellFlowCueType::receiptPrintFailed: return "receiptPrintFailed";
        case CashierSellFlowCueType::receiptReprintSucceeded: return "receiptReprintSucceeded";
        case CashierSellFlowCueType::receiptReprintFailed: return "receiptReprintFailed";
    }
    // Reached only by a value outside the declared types; the switch has no default, which lets a
    // compiler warn about a type without a name.
    return "ready";
}

CashierSellFlowCueType cashierSellFlowCueTypeFromName(std::string_view wanted) {
    // Relies on the types being numbered from 0 without gaps and on receiptReprintFailed being the
    // last. A type declared after it would not be found and would come back as ready.
    for (int i = 0; i <= static_cast<int>(CashierSellFlowCueType::receiptReprintFailed); ++i) {
        const auto type = static_cast<CashierSellFlowCueType>(i);
        if (name(type) == wanted) return type;
    }
    return CashierSellFlowCueType::ready;
}

bool CashierSellFlowCue::needsOperatorAttention() const {
    switch (type) {
        case CashierSellFlowCueType::scanIgnored:
        case CashierSellFlowCueType::scanNotFound:
        case CashierSellFlowCueType::checkoutFailed:
        case CashierSellFlowCueType::receiptPrintFailed:
        case CashierSellFlowCueType::receiptReprintFailed: return true;
        // A new type counts as harmless until it is listed above, so a new failure type must be
        // added here by hand.
        default: return false;
    }
}

}  // namespace pos
