#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/enums/refund_reason.h"
#include "sales/checkout_service.h"

namespace pos {

class ControllerContext;
class ReceiptPrinting;
class SalesLedger;

// Refunds of completed receipts from the receipts screen: the dialog opens with the refundable quantities and a
// fingerprint of the receipt, and refundSale re-checks both before the checkout engine records the refund
// receipt, which is then printed and audited on the original. A recorded refund always forces a sync run.
class Refunds {
public:
    // Gives the operator's open shift, opening one when there is none; the sell flow installs its own.
    using SessionProvider = std::function<SessionRecord()>;

    Refunds(ControllerContext& context, const SalesLedger& ledger, ReceiptPrinting& printing);

    // Never throws; the outcome is in the status line. quantities: product id -> positive units to return.
    QCoro::Task<void> refundSale(std::string saleId, std::string fingerprint, RefundSelection quantities,
                                 RefundReason reason, std::optional<std::string> reasonDetail);

    // SHA-256 (lower-case hex) of the receipt's and its refunds' map forms without their sync stamps: any change
    // to the receipt or a new refund changes it, a sync acknowledgement does not.
    std::string saleRefundFingerprint(const Sale& sale) const;
    // Product id -> units still refundable, in the receipt's line order; empty for a refund receipt or a receipt
    // that is not completed.
    RefundSelection refundableQuantitiesForSale(const Sale& sale) const;
    double refundedAmountForSale(const Sale& sale) const;
    // The refund receipts of a sale, oldest first, then by id.
    std::vector<Sale> refundReceiptsForSale(const std::string& saleId) const;
    // "Your operator account does not have Refund permission." or none.
    std::optional<std::string> refundActionBlockedReason() const;

    void setSessionProvider(SessionProvider provider) { _sessionProvider = std::move(provider); }

private:
    SessionRecord ensureSession();

    ControllerContext& _context;
    const SalesLedger& _ledger;
    ReceiptPrinting& _printing;
    SessionProvider _sessionProvider{};
};

}  // namespace pos
