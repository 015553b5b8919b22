/*
 * Works out what can still be returned on a completed receipt and carries a refund from request to
 * stored, printed and audited receipt. The read methods build on refundReceiptsForSale, which
 * reloads a sale's refunds from the store on each call, so the quantities, the refunded amount and
 * the fingerprint are not cached here. refundSale takes the shared busy flag, runs the guards,
 * reloads the receipt and compares its fingerprint with the caller's before the checkout service
 * runs. Once checkout returns, later failures change only how the outcome is reported, and the
 * forced sync still follows.
 */
#include "providers/receipts/refunds.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/receipt_printing.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

constexpr std::string_view kRefundNotCompleted = "Refund was not completed. Review the receipt and try again.";
// UTF-8 bytes written as escapes, so the status text does not depend on the encoding the source is
// compiled with.
constexpr std::string_view kRefundBullet = "\xE2\x80\xA2";

// Works on the map toMap returns, so the sale keeps its stamp; erasing a key that is absent does
// nothing.
JsonMap withoutSyncStamp(const Sale& sale) {
    JsonMap map = sale.toMap();
    map.erase("syncedAt");
    return map;
}

// Counts units whatever their sign: refund lines of -2 and -1 give 3. Widening before abs keeps
// even the lowest 32-bit quantity in range.
std::int64_t returnedItems(const Sale& refund) {
    std::int64_t total = 0;
    for (const SaleLine& line : refund.lines) total += std::abs(static_cast<std::int64_t>(line.quantity));
    return total;
}

}  // namespace

// Keeps references only, so the context, ledger and printing must outlive this object and any
// refundSale still suspended.
Refunds::Refunds(ControllerContext& context, const SalesLedger& ledger, ReceiptPrinting& printing)
    : _context(context), _ledger(ledger), _printing(printing) {}

// --- Reads
// ------------------------------------------------------------------------------------------------------------

std::vector<Sale> Refunds::refundReceiptsForSale(const std::string& saleId) const {
    const SyncContext& scope = _context.syncContext;
    // The receipt's own refunds by their index, not the whole history searched for them.
    std::vector<Sale> refunds = _context.store->getRefundReceiptsOf(saleId, scope.tenantId, scope.storeId);
    // The id breaks ties between equal timestamps. std::sort is not stable, and without a full
    // order the same refunds could hash to different fingerprints.
    std::sort(refunds.begin(), refunds.end(), [](const Sale& a, const Sale& b) {
        if (a.createdAt.microsecondsSinceEpoch() != b.createdAt.microsecondsSinceEpoch()) {
            return a.createdAt.microsecondsSinceEpoch() < b.createdAt.microsecondsSinceEpoch();
        }
        return a.id < b.id;
    });
    return refunds;
}

// Hashes the sale as the caller holds it together with refunds read fresh from the store. A stale
// sale object therefore gives a different hash from the stored receipt once that has changed.
std::string Refunds::saleRefundFingerprint(const Sale& sale) const {
    JsonMap refunds = JsonMap::array();
    for (const Sale& refund : refundReceiptsForSale(sale.id)) refunds.push_back(withoutSyncStamp(refund));
    JsonMap document = JsonMap::object();
    document["receipt"] = withoutSyncStamp(sale);
    document["refunds"] = std::move(refunds);
    return crypto::sha256Hex(json::compact(document));
}

RefundSelection Refunds::refundableQuantitiesForSale(const Sale& sale) const {
    if (sale.originalSaleId || sale.status != SaleStatus::completed) return {};
    std::unordered_map<std::string, std::int64_t> refunded;
    for (const Sale& refund : refundReceiptsForSale(sale.id)) {
        for (const SaleLine& line : refund.lines) {
            // Refund lines carry negative quantities, so the sign is flipped to add up units per
            // product over all refunds. With 5 sold and refund lines of -2 and -1, refunded is 3
            // and 2 are left.
            if (line.quantity < 0) refunded[line.productId] += -static_cast<std::int64_t>(line.quantity);
        }
    }
    RefundSelection remaining;
    for (const SaleLine& line : sale.lines) {
        const auto it = refunded.find(line.productId);
        const std::int64_t left = line.quantity - (it == refunded.end() ? 0 : it->second);
        // A product with nothing left is omitted, not listed with zero, so an empty result means
        // there is nothing to refund.
        if (left > 0) remaining.emplace_back(line.productId, left);
    }
    return remaining;
}

double Refunds::refundedAmountForSale(const Sale& sale) const {
    double total = 0;
    // Refund totals are stored negative, hence the subtraction: refunds of -12.50 and -7.50 give
    // 20.00.
    for (const Sale& refund : refundReceiptsForSale(sale.id)) total -= refund.totalAmount;
    return total;
}

// Covers the permission alone, and gives the same text when nobody is signed in. The
// business-write guard is consulted only in refundSale, so a refund can still be refused after
// this returns none.
std::optional<std::string> Refunds::refundActionBlockedReason() const {
    const auto& op = _context.currentOperator();
    if (op && op->hasPermission(StaffPermission::refund)) return std::nullopt;
    return "Your operator account does not have Refund permission.";
}

// An installed provider replaces the repository lookup entirely. The fallback dereferences the
// current operator, so the caller must have checked that one is signed in.
SessionRecord Refunds::ensureSession() {
    if (_sessionProvider) return _sessionProvider();
    const SyncContext& scope = _context.syncContext;
    return _context.repository->getOrCreateOpenSession(scope.branchId, scope.deviceId, _context.currentOperator()->id,
                                                       scope.storeId, scope.tenantId);
}

// --- Refund
// -----------------------------------------------------------------------------------------------------------

QCoro::Task<void> Refunds::refundSale(std::string saleId, std::string fingerprint, RefundSelection quantities,
                                      RefundReason reason, std::optional<std::string> reasonDetail) {
    // This early return leaves the flag alone because it belongs to the other action. No co_await
    // stands between this check and setBusy(true), so no other coroutine on this thread can slip
    // in between.
    if (_context.isBusy()) {
        _context.setStatus("Refund paused while another action finishes.");
        _context.notify();
        co_return;
    }
    _context.setBusy(true);
    _context.notify();

    bool recorded = false;
    std::string recordedMessage;
    try {
        // Both guards come before the receipt is read or a session opened, so a refusal ends in
        // the catch below with nothing recorded.
        _context.guard().requirePermission(StaffPermission::refund, "Refund");
        _context.guard().requireBusinessWriteAllowed("Refund", true);
        const std::optional<Sale> receipt = _ledger.saleById(saleId);
        if (!receipt) {
            _context.setStatus("Refund unavailable: receipt no longer exists.");
        } else if (saleRefundFingerprint(*receipt) != fingerprint) {
            // Compared ahead of the checks below, so a receipt refunded since the dialog opened
            // ends here and not at "already refunded".
            _context.setStatus("Receipt changed before the refund started. Review it again.");
        } else if (receipt->originalSaleId) {
            _context.setStatus("Refund receipts cannot be refunded again.");
        } else if (receipt->status != SaleStatus::completed) {
            _context.setStatus(receipt->status == SaleStatus::refunded ? "Receipt is already refunded."
                                                                       : "Only completed receipts can be refunded.");
        } else {
            // ensureSession's fallback relies on this check.
            if (!_context.currentOperator()) throw StateError("No authenticated operator");
            const UserAccount op = *_context.currentOperator();
            const SessionRecord shift = ensureSession();
            const SyncContext& scope = _context.syncContext;
            const std::string refundId = ScopedIdFactory::create("refund", {.tenantId = scope.tenantId,
                                                                            .storeId = scope.storeId,
                                                                            .deviceId = scope.deviceId,
                                                                            .parts = {receipt->id, op.id},
                                                                            .now = _context.clock.nowUtc()});
            CheckoutService checkout(*_context.repository, *_context.syncCoordinator, _context.clock);
            // The quantities and reason detail are copied into the request; the detail must stay
            // intact because the audit entry reads it after checkout.
            RefundRequest request{.operatorId = op.id,
                                  .originalSaleId = receipt->id,
                                  .quantities = quantities,
                                  .reason = reason,
                                  .reasonDetail = reasonDetail,
                                  .refundSaleId = refundId,
                                  .sessionId = shift.id};
            const Sale refund = co_await checkout.refundSale(std::move(request));
            // Set straight after checkout returns, before anything else can throw: from here on
            // the handlers report the refund as recorded and the sync at the end runs.
            recorded = true;
            recordedMessage =
                "Refund recorded " + std::string(kRefundBullet) + " Original receipt " + receiptNumberForSale(*receipt);

            // Read again because the copy loaded earlier still has its old status. The new status
            // decides between final and partial; if the receipt cannot be found, the refund is
            // reported as partial.
            const std::optional<Sale> reread = _ledger.saleById(receipt->id);
            const bool final = reread && reread->status == SaleStatus::refunded;
            const std::string message = std::string(final ? "Final" : "Partial") + " refund recorded " +
                                        std::string(kRefundBullet) + " Original receipt " +
                                        receiptNumberForSale(*receipt);
            std::optional<Sale> printedOriginal = reread ? reread : receipt;
            co_await _printing.printSaleReceipt(refund, std::move(printedOriginal), message);

            JsonMap details = JsonMap::object();
            details["refundSaleId"] = refund.id;
            details["amount"] = refund.totalAmount;
            details["returnedItems"] = returnedItems(refund);
            if (reread) {
                // Counted after the refund: 5 units sold and 2 returned leave 3. A receipt now
                // marked refunded yields an empty selection, so the count is 0, while null means
                // the receipt could not be reread.
                std::int64_t remaining = 0;
                for (const auto& [productId, units] : refundableQuantitiesForSale(*reread)) remaining += units;
                details["remainingItems"] = remaining;
            } else {
                details["remainingItems"] = nullptr;
            }
            // A missing session or device id is written as an explicit null, so these keys are
            // present in every entry; reasonDetail is left out when there is none.
            details["sessionId"] = refund.sessionId ? JsonMap(*refund.sessionId) : JsonMap();
            details["originalDeviceId"] = receipt->deviceId ? JsonMap(*receipt->deviceId) : JsonMap();
            details["refundDeviceId"] = refund.deviceId ? JsonMap(*refund.deviceId) : JsonMap();
            details["reasonCode"] = std::string(name(reason));
            details["reasonLabel"] = std::string(label(reason));
            if (const auto detail = text::trimToNull(reasonDetail)) details["reasonDetail"] = *detail;
            _context.audit().recordAfterCommit({.eventType = final ? "sale.refunded" : "sale.partially_refunded",
                                                .entityType = "sale",
                                                .entityId = receipt->id,
                                                .details = details});
        }
    } catch (const std::exception& error) {
        // Once recorded the refund stands: the status must not tell the cashier to try again. A refusal says why,
        // so the cashier (or the manager called over) can act on it.
        _context.setStatus(recorded ? recordedMessage
                                    : std::string(kRefundNotCompleted) + " " + plainErrorMessage(error));
    } catch (...) {
        _context.setStatus(recorded ? recordedMessage : std::string(kRefundNotCompleted));
    }
    // Reached after success, refusal and failure alike, since neither handler rethrows. The flag
    // is released before the sync, so it is not held while that runs.
    _context.setBusy(false);
    _context.notify();
    if (recorded) co_await _context.guard().runForcedSync();
}

}  // namespace pos
