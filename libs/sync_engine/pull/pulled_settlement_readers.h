#pragma once

#include <optional>

#include "core_domain/entities/customer_payment.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/supplier_payment.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/json.h"

// Readers of the pulled settlements and supplier orders. The payment readers are strict (canonical ids, a positive
// whole number of pesewas, the right evidence for cash and non-cash); the purchase reader needs only the order's
// identity and dates and fills gaps in its lines with placeholders. Each gives none for a payload it refuses and
// never raises; the records carry the scope's tenant, store and branch.
namespace pos::pull {

std::optional<CustomerPayment> customerPaymentFromPayload(const JsonMap& payload, const SyncContext& scope);
std::optional<SupplierPayment> supplierPaymentFromPayload(const JsonMap& payload, const SyncContext& scope);
std::optional<Purchase> purchaseFromPayload(const JsonMap& payload, const SyncContext& scope);

// The reason a payment reader refuses the payload (FormatException), for tests and diagnostics.
CustomerPayment requireCustomerPaymentFromPayload(const JsonMap& payload, const SyncContext& scope);
SupplierPayment requireSupplierPaymentFromPayload(const JsonMap& payload, const SyncContext& scope);

}  // namespace pos::pull
