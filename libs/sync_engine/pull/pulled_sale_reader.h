#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/json.h"

// The strict reading of a receipt that arrives from the cloud or over the LAN: every field in one exact form,
// totals that agree with the lines, tax lines and payments, the right signs for a sale or a refund, complete
// credit custody and safe payment references. Nothing is repaired.
namespace pos::pull {

// The receipt of the payload in the scope (tenant and branch always the scope's; store and device the payload's
// when present). Throws FormatException with the reason.
Sale requireSaleFromPayload(const JsonMap& payload, const SyncContext& scope);
// The same with every failure turned into none.
std::optional<Sale> saleFromPayload(const JsonMap& payload, const SyncContext& scope);

// A cash payment whose reference holds the encoded cash tendered: equal values recur across receipts, so it is
// not an external reference.
bool isCashTenderEvidence(const Payment& payment);
// tenant, store, method and lower-cased reference joined by U+0000, for each payment with a non-empty external
// reference, in payment order (a key the receipt repeats appears twice).
std::vector<std::string> paymentReferenceKeys(const Sale& sale);

}  // namespace pos::pull
