/*
 * Gives each refund reason two fixed texts, an identifier from name() and a wording from label().
 * Parsing goes through name() alone, so rewording a label leaves parsing as it is, though refund
 * evidence still depends on that wording.
 */
#include "core_domain/enums/refund_reason.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(RefundReason value) {
    switch (value) {
        case RefundReason::customerChangedMind: return "customerChangedMind";
        case RefundReason::damagedItem: return "damagedItem";
        case RefundReason::wrongItem: return "wrongItem";
        case RefundReason::qualityIssue: return "qualityIssue";
        case RefundReason::pricingError: return "pricingError";
        case RefundReason::duplicateSale: return "duplicateSale";
        case RefundReason::other: return "other";
    }
    // Reached when the value was cast from a number that is no enumerator; each listed case has
    // returned by now.
    return "other";
}

std::string toString(RefundReason value) { return "RefundReason." + std::string(name(value)); }

std::string_view label(RefundReason value) {
    switch (value) {
        case RefundReason::customerChangedMind: return "Customer changed mind";
        case RefundReason::damagedItem: return "Damaged item";
        case RefundReason::wrongItem: return "Wrong item";
        case RefundReason::qualityIssue: return "Quality / expiry issue";
        case RefundReason::pricingError: return "Pricing / cashier error";
        case RefundReason::duplicateSale: return "Duplicate sale";
        case RefundReason::other: return "Other";
    }
    return "Other";
}

std::optional<RefundReason> refundReasonTryParse(const std::optional<std::string>& text) {
    const std::string trimmed = text::trim(text.value_or(""));
    if (trimmed.empty()) return std::nullopt;
    // This list is written out by hand: a new reason must be added here too, or its own name would
    // give nullopt.
    for (RefundReason r : {RefundReason::customerChangedMind, RefundReason::damagedItem, RefundReason::wrongItem,
                           RefundReason::qualityIssue, RefundReason::pricingError, RefundReason::duplicateSale,
                           RefundReason::other}) {
        // Case counts: " damagedItem " matches once trimmed, "damageditem" does not.
        if (name(r) == trimmed) return r;
    }
    return std::nullopt;
}

}  // namespace pos
