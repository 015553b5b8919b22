#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"

namespace pos {

class ControllerContext;

// What happened to a receipt after its sale committed (generated, printed, reprinted, a failed print), queued as a
// "receipt_event" sync task of its own, never inside the sale's commit.
class ReceiptActivitySync {
public:
    explicit ReceiptActivitySync(ControllerContext& context) : _context(context) {}

    // eventType: "generated", "printed", "reprinted", "print_failed" or "reprint_failed";
    // status: "generated", "printed" or "failed". Failures of the id factory, coordinator or outbox propagate.
    void queue(const std::string& eventType, const std::optional<std::string>& failureReason, bool isReprint,
               const Sale& sale, const std::string& status);
    // The same, dropping any failure: the sale, the print and the audit trail never depend on it.
    void queueBestEffort(const std::string& eventType, const std::optional<std::string>& failureReason,
                         bool isReprint, const Sale& sale, const std::string& status) noexcept;

    // The payment method key of receipt and checkout audits: "cash", "split", "credit", "split_credit", ...
    static std::optional<std::string> salePaymentAuditMethod(const Sale& sale);
    // The payment method names in order, then "credit" or "receivable_cancellation" for a receivable part.
    static std::vector<std::string> salePaymentAuditMethods(const Sale& sale);

private:
    ControllerContext& _context;
};

}  // namespace pos
