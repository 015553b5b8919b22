#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/enums/payment_method.h"
#include "sales/checkout_tender.h"

namespace pos::checkout {

struct TenderInputs {
    PaymentMethod paymentMethod = PaymentMethod::cash;
    std::optional<std::string> paymentReference{};
    std::optional<std::vector<CheckoutTender>> paymentTenders{};
    double totalAmount = 0;
    double receivableAmount = 0;
};

inline constexpr std::size_t kMaxCheckoutTenders = 5;

// The tenders of a sale in the given order: amounts in whole minor units, references normalised (external ones
// by their policy, cash ones as change evidence), no cash received amount. Together with the receivable they
// cover the total exactly; a method appears once, and an external reference once per method in any letter case.
std::vector<CheckoutTender> normalizeCheckoutTenders(const TenderInputs& inputs);

// Cash change evidence is exempt from the duplicate-reference rules: two sales may give the same change.
bool isCashEvidenceTender(PaymentMethod method, const std::optional<std::string>& reference);

}  // namespace pos::checkout
