/*
 * Keeps name, code and label of each supplier return reason side by side in one row, from which
 * the three accessors read. The parser compares its input with those same codes and names, so a
 * changed row affects output and parsing alike.
 */
#include "core_domain/enums/supplier_return_reason.h"

#include "core_domain/text.h"

namespace pos {
namespace {

struct SupplierReturnReasonRow {
    std::string_view name, code, label;
};

const SupplierReturnReasonRow& supplierReturnReasonRow(SupplierReturnReason value) {
    // Rows must stand in the enum's declaration order, because the value itself is the index:
    // overSupply is 3 and takes the fourth row.
    static constexpr SupplierReturnReasonRow rows[] = {
        {"wrongDelivery", "wrong_delivery", "Wrong delivery"},
        {"damagedOnReceipt", "damaged_on_receipt", "Damaged on receipt"},
        {"qualityIssue", "quality_issue", "Quality issue"},
        {"overSupply", "over_supply", "Over-supply"},
        {"expiredOrShortDated", "expired_short_dated", "Expired / short-dated"},
        {"supplierRecall", "supplier_recall", "Supplier recall"},
        {"other", "other", "Other"},
    };
    return rows[static_cast<int>(value)];
}

}  // namespace

std::string_view name(SupplierReturnReason value) { return supplierReturnReasonRow(value).name; }
std::string toString(SupplierReturnReason value) { return "SupplierReturnReason." + std::string(name(value)); }
std::string_view code(SupplierReturnReason value) { return supplierReturnReasonRow(value).code; }
std::string_view label(SupplierReturnReason value) { return supplierReturnReasonRow(value).label; }

std::optional<SupplierReturnReason> supplierReturnReasonTryParseCode(std::string_view text) {
    const std::string key = text::asciiLower(text::trim(text));
    if (key.empty()) return std::nullopt;
    for (SupplierReturnReason value : kSupplierReturnReasons) {
        // Separators are not folded, so "wrong_delivery" and "wrongDelivery" match but
        // "wrong-delivery" does not. "expired_or_short_dated" fails too, as the code leaves out
        // the "or".
        if (code(value) == key || text::asciiLower(name(value)) == key) return value;
    }
    return std::nullopt;
}

}  // namespace pos
