#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/enums/payment_method.h"

namespace pos {

enum class CustomerPaymentMethod { cash, mobileMoney, card, bankTransfer, other };

std::string_view name(CustomerPaymentMethod value);
// "CustomerPaymentMethod.mobileMoney"
std::string toString(CustomerPaymentMethod value);
// "Cash", "Mobile money", "Card/POS", "Bank transfer", "Other": customer statements and settlement lists; the
// till's own tenders as label(PaymentMethod) names them.
std::string_view label(CustomerPaymentMethod value);
// The form written in maps and rows: "cash", "mobile_money", "card", "bank_transfer", "other".
std::string_view code(CustomerPaymentMethod value);
// The sale tender method of the same name: a settlement is money received by that method.
PaymentMethod paymentMethodFor(CustomerPaymentMethod value);
// Code or name in any case ("-" and blanks read as "_"), or the aliases momo, mobilemoney, pos, cardpos, bank,
// transfer; nullopt for anything else.
std::optional<CustomerPaymentMethod> customerPaymentMethodTryParse(const std::optional<std::string>& text);

}  // namespace pos
