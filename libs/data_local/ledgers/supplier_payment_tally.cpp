/*
 * Groups payments by order id, then sums one order's share in integer minor units; only payments
 * already added are counted.
 */
#include "data_local/ledgers/supplier_payment_tally.h"

#include "core_domain/value_objects/money.h"
#include "data_local/store/scope_filter.h"

namespace pos {

void SupplierPaymentTally::add(const std::string& purchaseId, Payment payment) {
    _byPurchase[purchaseId].push_back(std::move(payment));
}

std::int64_t SupplierPaymentTally::paidMinorFor(const Purchase& purchase) const {
    const auto found = _byPurchase.find(purchase.id);
    if (found == _byPurchase.end()) return 0;
    const ScopeFilter scope{.branchId = purchase.branchId, .storeId = purchase.storeId, .tenantId = purchase.tenantId};
    std::int64_t paid = 0;
    for (const Payment& payment : found->second) {
        // The map is keyed by order id alone, so scope is checked for each payment here.
        if (!scope.admits(payment.tenantId, payment.storeId, payment.branchId)) continue;
        // Converted before adding, so no floating-point error builds up: in hundredths, 0.1 and
        // 0.2 add as 10 + 20 = 30.
        paid = money::addMinorUnits(paid, money::requireMinorUnits(payment.amount, "Supplier payment amount"),
                                    "Purchase payable");
    }
    return paid;
}

}  // namespace pos
