#pragma once

#include <cstdint>

#include "core_domain/entities/purchase.h"
#include "core_domain/entities/supplier_payment.h"
#include "core_domain/json.h"

namespace pos {

// The order's balance before one payment, in minor units, as the payment's sync payload carries it.
struct PayableFigures {
    std::int64_t gross = 0;
    std::int64_t returnCredit = 0;
    std::int64_t paidBefore = 0;
    std::int64_t outstandingBefore = 0;
};

// The "supplier_payment" sync payload: the payment's map and the order's ledger before and after it.
JsonMap supplierPaymentPayload(const SupplierPayment& payment, const PayableFigures& figures, std::int64_t amountMinor);
// Quantity × unit cost of every line, each rounded to minor units.
std::int64_t purchaseGrossMinor(const Purchase& order);

}  // namespace pos
