#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

enum class PaymentMethod { cash, mobileMoney, card, bankTransfer, other };

// Declaration order.
inline constexpr std::array<PaymentMethod, 5> kAllPaymentMethods = {
    PaymentMethod::cash, PaymentMethod::mobileMoney, PaymentMethod::card, PaymentMethod::bankTransfer,
    PaymentMethod::other};

std::string_view name(PaymentMethod value);
// "PaymentMethod.mobileMoney"
std::string toString(PaymentMethod value);
// "Cash", "Mobile money", "Card/POS", "Bank transfer", "Other/custom"
std::string_view label(PaymentMethod value);
// Tolerant and never failing: the exact name after trimming, else folded aliases ("MOMO", "Card/POS",
// "bank_transfer", "custom"); anything else, null included, is cash.
PaymentMethod paymentMethodFromName(const std::optional<std::string>& text);

}  // namespace pos
