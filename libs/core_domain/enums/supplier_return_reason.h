#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Why goods went back to the supplier; the code and label go into the return's evidence reference.
enum class SupplierReturnReason {
    wrongDelivery,
    damagedOnReceipt,
    qualityIssue,
    overSupply,
    expiredOrShortDated,
    supplierRecall,
    other
};

inline constexpr std::array<SupplierReturnReason, 7> kSupplierReturnReasons = {
    SupplierReturnReason::wrongDelivery, SupplierReturnReason::damagedOnReceipt, SupplierReturnReason::qualityIssue,
    SupplierReturnReason::overSupply,    SupplierReturnReason::expiredOrShortDated,
    SupplierReturnReason::supplierRecall, SupplierReturnReason::other};

std::string_view name(SupplierReturnReason value);
// "SupplierReturnReason.overSupply"
std::string toString(SupplierReturnReason value);
// "wrong_delivery"; expiredOrShortDated is "expired_short_dated".
std::string_view code(SupplierReturnReason value);
// "Over-supply", "Expired / short-dated"
std::string_view label(SupplierReturnReason value);
// Trimmed and lower-cased; the first value whose code or lower-cased name equals it, else null.
std::optional<SupplierReturnReason> supplierReturnReasonTryParseCode(std::string_view text);

}  // namespace pos
