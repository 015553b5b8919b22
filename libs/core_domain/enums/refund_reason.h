#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

enum class RefundReason {
    customerChangedMind,
    damagedItem,
    wrongItem,
    qualityIssue,
    pricingError,
    duplicateSale,
    other,
};

std::string_view name(RefundReason value);
// "RefundReason.other"
std::string toString(RefundReason value);
// The label printed on refund receipts and checked in refund evidence ("Quality / expiry issue").
std::string_view label(RefundReason value);
// The exact name after trimming; labels and snake_case spellings give nullopt.
std::optional<RefundReason> refundReasonTryParse(const std::optional<std::string>& text);

}  // namespace pos
