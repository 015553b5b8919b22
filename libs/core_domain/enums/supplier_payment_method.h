#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// How a supplier was paid; map forms and rows carry the code.
enum class SupplierPaymentMethod { cash, mobileMoney, bankTransfer, cheque, other };

inline constexpr std::array<SupplierPaymentMethod, 5> kSupplierPaymentMethods = {
    SupplierPaymentMethod::cash, SupplierPaymentMethod::mobileMoney, SupplierPaymentMethod::bankTransfer,
    SupplierPaymentMethod::cheque, SupplierPaymentMethod::other};

std::string_view name(SupplierPaymentMethod value);
// "SupplierPaymentMethod.mobileMoney"
std::string toString(SupplierPaymentMethod value);
// "Cash", "Mobile money", "Bank transfer", "Cheque", "Other": the method as payment messages name it; the till's
// own tenders as label(PaymentMethod) names them.
std::string_view label(SupplierPaymentMethod value);
// "cash", "mobile_money", "bank_transfer", "cheque", "other"
std::string_view code(SupplierPaymentMethod value);
// Trimmed, lower-cased, "-" and blanks made "_"; a code or lower-cased name, or "momo"/"mobilemoney" and
// "bank"/"transfer"; else null.
std::optional<SupplierPaymentMethod> supplierPaymentMethodTryParse(const std::optional<std::string>& text);

}  // namespace pos
