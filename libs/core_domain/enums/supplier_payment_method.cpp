/*
 * Gives each supplier payment method three texts: the identifier from name(), the wording from
 * label() and the snake_case form from code(). Parsing folds the input and tries code and name for
 * each method before a few short aliases, and reports failure as nullopt instead of picking a
 * default.
 */
#include "core_domain/enums/supplier_payment_method.h"

#include "core_domain/enums/payment_method.h"
#include "core_domain/text.h"

namespace pos {

std::string_view name(SupplierPaymentMethod value) {
    switch (value) {
        case SupplierPaymentMethod::cash: return "cash";
        case SupplierPaymentMethod::mobileMoney: return "mobileMoney";
        case SupplierPaymentMethod::bankTransfer: return "bankTransfer";
        case SupplierPaymentMethod::cheque: return "cheque";
        case SupplierPaymentMethod::other: return "other";
    }
    return "other";
}

std::string toString(SupplierPaymentMethod value) { return "SupplierPaymentMethod." + std::string(name(value)); }

std::string_view label(SupplierPaymentMethod value) {
    switch (value) {
        // A tender the till also takes is named as the receipt names it.
        case SupplierPaymentMethod::cash:
            // The argument's type selects the PaymentMethod overload, so this is no recursion, and
            // a changed till label shows up here too.
            return label(PaymentMethod::cash);
        case SupplierPaymentMethod::mobileMoney:
            return label(PaymentMethod::mobileMoney);
        case SupplierPaymentMethod::bankTransfer:
            return label(PaymentMethod::bankTransfer);
        case SupplierPaymentMethod::cheque: return "Cheque";
        case SupplierPaymentMethod::other: return "Other";
    }
    return "Other";
}

std::string_view code(SupplierPaymentMethod value) {
    switch (value) {
        case SupplierPaymentMethod::mobileMoney: return "mobile_money";
        case SupplierPaymentMethod::bankTransfer: return "bank_transfer";
        // For cash, cheque and other the name is one lower-case word and serves as the code; a new
        // method with a camel-case name needs its own case above.
        default: return name(value);
    }
}

std::optional<SupplierPaymentMethod> supplierPaymentMethodTryParse(const std::optional<std::string>& text) {
    std::string key = text::asciiLower(text::trim(text.value_or("")));
    for (char& c : key) {
        if (c == '-' || c == ' ') c = '_';
    }
    for (SupplierPaymentMethod value : kSupplierPaymentMethods) {
        // The name is lower-cased because the key already is: "mobileMoney" arrives as
        // "mobilemoney", while "Mobile Money" arrives as "mobile_money" and equals the code.
        if (code(value) == key || text::asciiLower(name(value)) == key) return value;
    }
    if (key == "momo" || key == "mobilemoney") return SupplierPaymentMethod::mobileMoney;
    if (key == "bank" || key == "transfer") return SupplierPaymentMethod::bankTransfer;
    // Null and blank input end here too, since no code, name or alias is empty.
    return std::nullopt;
}

}  // namespace pos
