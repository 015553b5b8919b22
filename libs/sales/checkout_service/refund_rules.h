#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/refund_reason.h"
#include "sales/checkout_service.h"

// The quantity and evidence rules of a refund; the money side is in refund_allocation.h.
namespace pos::checkout {

// Units of a product in a by-product list; 0 when it is not there.
std::int64_t unitsOf(const RefundSelection& units, const std::string& productId);

// The trimmed detail, or none when blank; at most 160 UTF-16 units without control characters, and required
// for RefundReason::other.
std::optional<std::string> normalizeRefundReasonDetail(RefundReason reason, const std::optional<std::string>& detail);

// A stored receipt whose lines, figures, tax lines and payments hold together, so its shares can be computed.
void validateRefundableSale(const Sale& original);

// Units not yet refunded by product, in the order of the original lines (0 included).
RefundSelection remainingRefundQuantities(const Sale& original, const std::vector<Sale>& history);

// The selection checked against what remains, in the caller's order.
RefundSelection normalizeRefundSelection(const RefundSelection& selection, const RefundSelection& remaining);

// Final when it takes everything that remains of every product.
bool isFinalRefund(const RefundSelection& selection, const RefundSelection& remaining);

// "Partial refund for <id>" (or "Final refund for <id>"), LF, "Return reason [<code>]: <label>" and " • <detail>".
std::string refundReceiptNotes(bool final, const std::string& originalSaleId, RefundReason reason,
                               const std::optional<std::string>& detail);

}  // namespace pos::checkout
