#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/purchase.h"

namespace pos {

// Supplier payments read once and kept by the order they pay, so the payables of many orders are summed without a
// query per order. Only what a sum needs is kept: the amount and the payment's scope.
class SupplierPaymentTally {
public:
    struct Payment {
        double amount = 0;
        std::optional<std::string> tenantId;
        std::optional<std::string> storeId;
        std::optional<std::string> branchId;
    };

    void add(const std::string& purchaseId, Payment payment);

    // The order's payments within its tenant, store and branch (any device), in minor units. Throws StateError for
    // an amount that is not whole minor units.
    std::int64_t paidMinorFor(const Purchase& purchase) const;

private:
    std::unordered_map<std::string, std::vector<Payment>> _byPurchase;
};

}  // namespace pos
