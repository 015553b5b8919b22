#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/payment_method.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One tender taken on a receipt.
struct Payment {
    std::string id{};
    std::string saleId{};
    PaymentMethod method = PaymentMethod::cash;
    double amount = 0;
    // The tender's external reference, or the encoded cash tender reference.
    std::optional<std::string> reference{};
    std::optional<DateTime> receivedAt{};

    JsonMap toMap() const;
    bool operator==(const Payment&) const = default;
};

}  // namespace pos
