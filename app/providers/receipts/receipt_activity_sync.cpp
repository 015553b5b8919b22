/*
 * Turns one receipt event into a sync task: it builds an id and a payload from the sale, the sync
 * scope and the clock, has the coordinator prepare the task and puts it in the outbox. The two
 * static helpers name how a sale was paid, and the receipt audits use them too, so both records
 * carry the same keys. queue lets failures through, while queueBestEffort wraps it and swallows
 * them.
 */
#include "providers/receipts/receipt_activity_sync.h"

#include "core_domain/enums/sync_operation.h"
#include "core_domain/services/crash_log_sanitizer.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/value_objects/money.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {
namespace {

// The receivable in whole minor units, halves away from zero.
std::int64_t receivableMinor(const Sale& sale) { return money::roundedMinorUnits(sale.receivableAmount); }

JsonMap nullableText(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(); }

}  // namespace

// The receivable is compared after rounding to minor units, so a remainder that rounds to zero
// counts as none. One cash payment with nothing receivable gives "cash"; with 6.00 left on account
// it gives "split_credit", or "split_refund_receivable" when the sale refers to an original. No
// payment and no receivable gives no method.
std::optional<std::string> ReceiptActivitySync::salePaymentAuditMethod(const Sale& sale) {
    const std::int64_t receivable = receivableMinor(sale);
    if (sale.payments.empty()) {
        if (receivable > 0) return "credit";
        if (receivable < 0) return "receivable_cancellation";
        return std::nullopt;
    }
    if (receivable != 0) return sale.originalSaleId ? "split_refund_receivable" : "split_credit";
    if (sale.payments.size() == 1) return std::string(name(sale.payments.front().method));
    return "split";
}

// Repeats are kept: two cash payments and a positive receivable give "cash", "cash", "credit".
std::vector<std::string> ReceiptActivitySync::salePaymentAuditMethods(const Sale& sale) {
    std::vector<std::string> methods;
    for (const Payment& payment : sale.payments) methods.emplace_back(name(payment.method));
    const std::int64_t receivable = receivableMinor(sale);
    if (receivable > 0) methods.emplace_back("credit");
    if (receivable < 0) methods.emplace_back("receivable_cancellation");
    return methods;
}

void ReceiptActivitySync::queue(const std::string& eventType, const std::optional<std::string>& failureReason,
                                bool isReprint, const Sale& sale, const std::string& status) {
    const SyncContext& scope = _context.syncContext;
    // Read once, so the event id and occurredAt rest on the same moment.
    const DateTime now = _context.clock.nowUtc();
    const std::string eventId = ScopedIdFactory::create(
        "receipt_event", {.tenantId = scope.tenantId, .storeId = scope.storeId, .deviceId = scope.deviceId,
                          .parts = {sale.id, eventType}, .now = now});
    const std::string receiptNumber = receiptNumberForSale(sale);
    // A reprint is credited to whoever is signed in; a first print, or a reprint with nobody
    // signed in, to the sale's operator. That operator also travels separately as
    // originalOperatorId.
    const std::string operatorId = isReprint && _context.currentOperator() ? _context.currentOperator()->id
                                                                          : sale.operatorId;

    JsonMap payload = JsonMap::object();
    payload["id"] = eventId;
    payload["eventType"] = eventType;
    payload["saleId"] = sale.id;
    payload["receiptId"] = receiptNumber;
    payload["receiptNumber"] = receiptNumber;
    payload["status"] = status;
    payload["isReprint"] = isReprint;
    payload["tenantId"] = scope.tenantId;
    payload["storeId"] = scope.storeId;
    payload["branchId"] = scope.branchId;
    payload["deviceId"] = scope.deviceId;
    payload["operatorId"] = operatorId;
    payload["originalOperatorId"] = sale.operatorId;
    payload["copyMarkedNotOriginal"] = isReprint;
    payload["paymentMethod"] = nullableText(salePaymentAuditMethod(sale));
    payload["paymentMethods"] = salePaymentAuditMethods(sale);
    payload["totalAmount"] = sale.totalAmount;
    // The key is left out when there is no failure, unlike paymentMethod, which is sent as null.
    if (failureReason) payload["failureReason"] = sanitizeCrashMessage(*failureReason);
    payload["occurredAt"] = now.toIso8601();

    const SyncTask task =
        _context.syncCoordinator->preparePendingTask(eventId, "receipt_event", SyncOperation::create, payload);
    _context.store->enqueue(task, outbox::SyncSequenceAssignment::nextFree);
}

void ReceiptActivitySync::queueBestEffort(const std::string& eventType,
                                          const std::optional<std::string>& failureReason, bool isReprint,
                                          const Sale& sale, const std::string& status) noexcept {
    // The catch-all is what makes noexcept hold: an exception leaving this method would end the
    // program.
    try {
        queue(eventType, failureReason, isReprint, sale, status);
    } catch (...) {
        // Dropped without a message: the receipt's own records never depend on its activity feed.
    }
}

}  // namespace pos
