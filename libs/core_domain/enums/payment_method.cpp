/*
 * Converts sale payment methods to names and labels and reads names back. Parsing goes from strict
 * to loose: the exact name first, then folded aliases, then cash. There is no failure result, so a
 * caller cannot tell unknown or null text from real cash.
 */
#include "core_domain/enums/payment_method.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(PaymentMethod value) {
    switch (value) {
        case PaymentMethod::cash: return "cash";
        case PaymentMethod::mobileMoney: return "mobileMoney";
        case PaymentMethod::card: return "card";
        case PaymentMethod::bankTransfer: return "bankTransfer";
        case PaymentMethod::other: return "other";
    }
    return "cash";
}

std::string toString(PaymentMethod value) { return "PaymentMethod." + std::string(name(value)); }

std::string_view label(PaymentMethod value) {
    switch (value) {
        case PaymentMethod::cash: return "Cash";
        case PaymentMethod::mobileMoney: return "Mobile money";
        case PaymentMethod::card: return "Card/POS";
        case PaymentMethod::bankTransfer: return "Bank transfer";
        case PaymentMethod::other: return "Other/custom";
    }
    return "Cash";
}

PaymentMethod paymentMethodFromName(const std::optional<std::string>& text) {
    const std::string trimmed = text::trim(text.value_or(""));
    for (PaymentMethod m : kAllPaymentMethods) {
        if (name(m) == trimmed) return m;
    }
    // Dropping case and punctuation lets labels and codes through: "Card/POS" becomes "cardpos"
    // and gives card, "bank_transfer" becomes "banktransfer" and gives bankTransfer.
    const std::string folded = text::keepAsciiAlnum(text::asciiLower(trimmed));
    if (folded == "momo" || folded == "mobilemoney") return PaymentMethod::mobileMoney;
    if (folded == "pos" || folded == "cardpos" || folded == "card") return PaymentMethod::card;
    if (folded == "bank" || folded == "banktransfer") return PaymentMethod::bankTransfer;
    if (folded == "other" || folded == "custom") return PaymentMethod::other;
    // "CASH" also arrives here, since it is not the exact name and has no alias.
    return PaymentMethod::cash;
}

}  // namespace pos
