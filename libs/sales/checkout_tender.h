#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/payment_method.h"

namespace pos {

// One tender of a checkout as the payment entry gives it. The normalised tender of a completed sale carries the
// amount in whole minor units, the normalised reference and no cash received amount.
struct CheckoutTender {
    PaymentMethod method = PaymentMethod::cash;
    double amount = 0;  // major units
    std::optional<std::string> paymentReference{};
    // Cash only: what the customer handed over, from which the change evidence reference is made.
    std::optional<double> cashReceivedAmount{};

    bool operator==(const CheckoutTender&) const = default;
};

}  // namespace pos
