/*
 * Writes a supplier order's status as text and reads it back by comparing input with the output of
 * name(), so respelling a name changes both directions.
 */
#include "core_domain/enums/purchase_status.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(PurchaseStatus value) {
    switch (value) {
        case PurchaseStatus::draft: return "draft";
        case PurchaseStatus::ordered: return "ordered";
        case PurchaseStatus::received: return "received";
        case PurchaseStatus::cancelled: return "cancelled";
    }
    return "draft";
}

std::string toString(PurchaseStatus value) { return "PurchaseStatus." + std::string(name(value)); }

PurchaseStatus purchaseStatusFromName(const std::optional<std::string>& text) {
    const std::string key = text::asciiLower(text::trim(text.value_or("")));
    for (PurchaseStatus value : kPurchaseStatuses) {
        // " RECEIVED " has become "received" by now and matches on the third pass; "part received"
        // matches on none.
        if (name(value) == key) return value;
    }
    return PurchaseStatus::draft;
}

}  // namespace pos
