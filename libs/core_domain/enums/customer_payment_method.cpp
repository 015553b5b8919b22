/*
 * Converts customer settlement methods to names, labels and codes, and parses them back. Labels
 * are borrowed from the sale tender through paymentMethodFor(), so both read alike except for
 * other. The parser accepts what code() and name() produce before it tries the extra aliases, and
 * reports unknown text as nullopt instead of picking a method.
 */
#include "core_domain/enums/customer_payment_method.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(CustomerPaymentMethod value) {
    switch (value) {
        case CustomerPaymentMethod::cash: return "cash";
        case CustomerPaymentMethod::mobileMoney: return "mobileMoney";
        case CustomerPaymentMethod::card: return "card";
        case CustomerPaymentMethod::bankTransfer: return "bankTransfer";
        case CustomerPaymentMethod::other: return "other";
    }
    return "other";
}

std::string toString(CustomerPaymentMethod value) { return "CustomerPaymentMethod." + std::string(name(value)); }

std::string_view label(CustomerPaymentMethod value) {
    // A tender the till also takes is named as the receipt names it.
    if (value == CustomerPaymentMethod::other) return "Other";
    // The other case has to be answered before this point, because the sale tender's label for it
    // is "Other/custom".
    return label(paymentMethodFor(value));
}

std::string_view code(CustomerPaymentMethod value) {
    switch (value) {
        case CustomerPaymentMethod::mobileMoney: return "mobile_money";
        case CustomerPaymentMethod::bankTransfer: return "bank_transfer";
        // The remaining names are single lower-case words, so they already have the form of a
        // code.
        default: return name(value);
    }
}

PaymentMethod paymentMethodFor(CustomerPaymentMethod value) {
    switch (value) {
        case CustomerPaymentMethod::cash: return PaymentMethod::cash;
        case CustomerPaymentMethod::mobileMoney: return PaymentMethod::mobileMoney;
        case CustomerPaymentMethod::card: return PaymentMethod::card;
        case CustomerPaymentMethod::bankTransfer: return PaymentMethod::bankTransfer;
        case CustomerPaymentMethod::other: return PaymentMethod::other;
    }
    return PaymentMethod::other;
}

std::optional<CustomerPaymentMethod> customerPaymentMethodTryParse(const std::optional<std::string>& text) {
    std::string folded = text::asciiLower(text::trim(text.value_or("")));
    // Separators are replaced one for one and runs are not collapsed: "bank transfer" becomes
    // "bank_transfer", but two blanks between the words give two underscores and no match.
    for (char& c : folded) {
        if (c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') c = '_';
    }
    for (CustomerPaymentMethod m : {CustomerPaymentMethod::cash, CustomerPaymentMethod::mobileMoney,
                                    CustomerPaymentMethod::card, CustomerPaymentMethod::bankTransfer,
                                    CustomerPaymentMethod::other}) {
        // Two spellings are tried because folding keeps the underscore: "Mobile-Money" becomes
        // "mobile_money" and equals the code, while "mobileMoney" becomes "mobilemoney" and equals
        // only the lower-cased name.
        if (code(m) == folded || text::asciiLower(name(m)) == folded) return m;
    }
    if (folded == "momo" || folded == "mobilemoney") return CustomerPaymentMethod::mobileMoney;
    if (folded == "pos" || folded == "cardpos") return CustomerPaymentMethod::card;
    if (folded == "bank" || folded == "transfer") return CustomerPaymentMethod::bankTransfer;
    return std::nullopt;
}

}  // namespace pos
