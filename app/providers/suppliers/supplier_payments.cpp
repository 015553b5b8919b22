/*
 * Records a payment to a supplier against a received order and builds the sync payload that
 * describes it. Run by the command guard, recordSupplierPayment first checks the operator, the
 * order, the dialog's fingerprint, the amount and the texts, then builds the records and their
 * sync tasks in memory, and saves them all in one transaction. A cash payment also gets a drawer
 * pay-out, whose id the payment carries. The amount arrives as a major-unit double and is turned
 * once into integer minor units, on which the balance check and the sums are done. The audit entry
 * and the status text follow the commit.
 */
#include <cmath>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/minor_currency_message.h"
#include "providers/suppliers/supplier_orders.h"
#include "providers/suppliers/supplier_payment_payload.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Both limits count UTF-16 units of the trimmed text. The refusal messages below spell out 80 and
// 160, so change them together with these.
constexpr std::size_t kMaxSupplierPaymentReference = 80;
constexpr std::size_t kMaxSupplierPaymentNote = 160;

// Whole pesewas above zero, or the sentence that refuses the amount.
std::int64_t supplierPaymentMinor(double amount) {
    // The finiteness test is needed for NaN, which is not <= 0 and would otherwise get past the
    // comparison.
    if (!std::isfinite(amount) || amount <= 0) throw StateError("Supplier payment amount must be greater than zero.");
    if (money::isAboveEnteredRange(amount)) throw StateError(money::outOfRangeMessage("Supplier payment amount"));
    // Rounding is tried only on a supported amount; any other leaves this empty and is refused
    // below.
    const std::optional<std::int64_t> minor =
        money::isSupportedAmount(amount) ? std::optional(money::roundedMinorUnits(amount)) : std::nullopt;
    // Converting back shows whether rounding lost anything: 12.34 becomes 1234 and returns as
    // 12.34, while 12.345 returns about 0.005 away and is refused. The tolerance is there because
    // a double cannot hold most decimal fractions exactly.
    if (!minor || std::abs(money::fromMinorUnits(*minor) - amount) > money::kMinorUnitTolerance) {
        throw StateError("Supplier payment amount must use at most two decimal places.");
    }
    return *minor;
}

// Expects both texts already trimmed to none when blank. The test for a missing reference looks
// only at presence, so a reference of spaces would otherwise satisfy a non-cash payment.
void checkReferenceAndNote(const SupplierPaymentDraft& draft) {
    if (!SupplierOrders::isNormalText(draft.externalReference, kMaxSupplierPaymentReference)) {
        throw StateError("Supplier payment reference must be 80 normal-text characters or fewer.");
    }
    if (!SupplierOrders::isNormalText(draft.note, kMaxSupplierPaymentNote)) {
        throw StateError("Supplier payment note must be 160 normal-text characters or fewer.");
    }
    const bool cash = draft.method == SupplierPaymentMethod::cash;
    if (!cash && !draft.externalReference) {
        throw StateError(std::string(label(draft.method)) +
                         " supplier payment requires a transaction/reference number.");
    }
    if (cash && draft.externalReference) throw StateError("Cash supplier payment must not claim an external reference.");
}

}  // namespace

// Only builds the movement; the caller saves it with the payment. An operator must be signed in,
// because the account is read here without a test. Drawer cash needs the shift permission on top
// of the purchase permission that the caller checks.
std::optional<CashMovement> SupplierOrders::buildPayOut(const Purchase& order, std::int64_t amountMinor,
                                                        const DateTime& now) {
    _context.guard().requirePermission(StaffPermission::shiftManagement, "Cash supplier payment");
    const auto& shift = till().openShift;
    // The current session may carry a closing time, so its presence alone does not prove an open
    // shift.
    if (!shift || shift->closedAt) throw StateError("Open a shift before paying a supplier from drawer cash.");
    const SyncContext& scope = _context.syncContext;
    const std::string& cashier = till().operatorAccount->id;
    return CashMovement{
        .id = ScopedIdFactory::createEvidenceBound("supplier_cash", scope.tenantId, scope.storeId, scope.branchId,
                                                   scope.deviceId, {order.id, std::to_string(amountMinor), cashier},
                                                   now),
        .sessionId = shift->id,
        .operatorId = cashier,
        .tenantId = scope.tenantId,
        .storeId = scope.storeId,
        .branchId = scope.branchId,
        .deviceId = scope.deviceId,
        .type = CashMovementType::payOut,
        .amount = money::fromMinorUnits(amountMinor),
        .occurredAt = now,
        .reason = "Supplier payment " + order.reference,
        .notes = "Supplier: " + order.supplierName,
    };
}

QCoro::Task<bool> SupplierOrders::recordSupplierPayment(std::string orderId, SupplierPaymentDraft draft) {
    CommandSpec spec{.action = "Supplier payment",
                     .busyText = "Supplier payment paused while another action finishes.",
                     .syncAfterSuccess = true};
    // The order id and the draft are copied into the closure, so the body does not depend on this
    // function's own parameters. It is mutable because the draft's texts are trimmed in place.
    return _context.guard().run(std::move(spec), [this, orderId, draft]() mutable -> QCoro::Task<void> {
        _context.guard().requirePermission(StaffPermission::purchaseManage, "Supplier payment");
        _context.guard().requireBusinessWriteAllowed("Supplier payment", true);
        // Has to come before the account is dereferenced, both below and in buildPayOut.
        if (!till().operatorAccount) throw StateError("No authenticated operator");
        const std::optional<Purchase> order = purchaseById(orderId);
        if (!order || order->status != PurchaseStatus::received) {
            throw StateError("Supplier payment requires one received purchase.");
        }
        // A payment or return credit recorded since the dialog opened changes the fingerprint, so
        // an amount chosen against an old balance is refused. Testing this before the amount lets
        // the operator read that the balance changed, not merely that the payment is too large.
        if (supplierPaymentLedgerFingerprint(*order) != draft.ledgerFingerprint) {
            throw StateError(
                "Supplier balance changed while the payment window was open. Refresh Suppliers and review the "
                "current balance.");
        }
        const std::int64_t amountMinor = supplierPaymentMinor(draft.amount);
        const std::int64_t outstanding = supplierOutstandingMinorForPurchase(*order);
        if (outstanding < 1) throw StateError("This supplier order has no outstanding balance.");
        // Compared in whole minor units, so paying the exact balance is accepted: with 5500
        // outstanding, 5500 passes and 5501 is refused.
        if (amountMinor > outstanding) {
            throw StateError("Supplier payment exceeds the remaining balance of " +
                             formatMinorCurrencyForMessage(outstanding) + ".");
        }
        // Trimming comes before the checks and before the payment id is built from the reference,
        // so the same cleaned text is checked, stored and used in the id.
        draft.externalReference = text::trimToNull(draft.externalReference);
        draft.note = text::trimToNull(draft.note);
        checkReferenceAndNote(draft);

        // One instant serves the pay-out, the payment and both ids, so the two records carry the
        // same time.
        const DateTime now = _context.clock.nowUtc();
        const bool cash = draft.method == SupplierPaymentMethod::cash;
        // This can still refuse the command, for want of a permission or an open shift, so it runs
        // before anything is saved.
        const std::optional<CashMovement> payOut = cash ? buildPayOut(*order, amountMinor, now) : std::nullopt;
        const SyncContext& scope = _context.syncContext;
        const std::string& cashier = till().operatorAccount->id;
        // The stored amount is converted back from the minor units, not copied from the draft, so
        // the record matches the figure checked against the balance.
        const SupplierPayment payment{
            .id = ScopedIdFactory::createEvidenceBound(
                "supplier_payment", scope.tenantId, scope.storeId, scope.branchId, scope.deviceId,
                {order->id, std::string(code(draft.method)), std::to_string(amountMinor),
                 draft.externalReference.value_or(""), cashier},
                now),
            .purchaseId = order->id,
            .purchaseReference = order->reference,
            .supplierName = order->supplierName,
            .operatorId = cashier,
            .tenantId = scope.tenantId,
            .storeId = scope.storeId,
            .branchId = scope.branchId,
            .deviceId = scope.deviceId,
            .method = draft.method,
            .amount = money::fromMinorUnits(amountMinor),
            .occurredAt = now,
            .externalReference = draft.externalReference,
            .notes = draft.note,
            .cashMovementId = payOut ? std::optional(payOut->id) : std::nullopt,
        };
        // These must be read before the transaction: once the payment is saved, the paid total
        // would include it and no longer be the figure before it.
        const PayableFigures figures{.gross = purchaseGrossMinor(*order),
                                     .returnCredit = supplierReturnCreditMinorForPurchase(*order),
                                     .paidBefore = supplierPaidMinorForPurchase(*order),
                                     .outstandingBefore = outstanding};

        SyncCoordinator& coordinator = *_context.syncCoordinator;
        // Nothing is queued until the transaction, so the numbers are counted up here. If the next
        // one is 41, a cash payment gives 41 to the pay-out and 42 to the payment; any other
        // method gives the payment 41.
        std::int64_t sequence = coordinator.nextPendingSequenceNumber();
        std::vector<SyncTask> tasks;
        // The pay-out takes the lower number because the payment refers to it by id.
        if (payOut) {
            tasks.push_back(coordinator.preparePendingTask(payOut->id, "cash_movement", SyncOperation::create,
                                                           payOut->toMap(), sequence++));
        }
        tasks.push_back(coordinator.preparePendingTask(payment.id, "supplier_payment", SyncOperation::create,
                                                       supplierPaymentPayload(payment, figures, amountMinor), sequence));
        PosRepository& repository = *_context.repository;
        // The records and their tasks are stored together or not at all; otherwise a failure
        // midway could leave a payment without its drawer movement or without the task that syncs
        // it.
        repository.runInImmediateTransaction([&] {
            if (payOut) repository.saveCashMovement(*payOut);
            repository.saveSupplierPayment(payment);
            for (const SyncTask& task : tasks) _context.store->enqueue(task);
        });

        // Cannot fall below zero, since an amount above the balance was refused earlier.
        const std::int64_t outstandingAfter = outstanding - amountMinor;
        // Recorded only once the transaction has returned, so a payment that failed to save leaves
        // no audit entry.
        _context.audit().recordAfterCommit(
            {.eventType = "purchase.supplier_payment_recorded",
             .entityType = "purchase",
             .entityId = order->id,
             .details = JsonMap{{"supplierPaymentId", payment.id},
                                {"supplierName", payment.supplierName},
                                {"purchaseReference", payment.purchaseReference},
                                {"method", std::string(code(payment.method))},
                                {"amountMinor", amountMinor},
                                {"returnCreditMinor", figures.returnCredit},
                                {"paidBeforeMinor", figures.paidBefore},
                                {"outstandingAfterMinor", outstandingAfter},
                                {"externalReference", optionalJson(payment.externalReference)},
                                {"cashMovementId", optionalJson(payment.cashMovementId)}}});
        _context.setStatus("Supplier payment recorded \u2022 " + formatMinorCurrencyForMessage(amountMinor) +
                           " \u2022 balance " + formatMinorCurrencyForMessage(outstandingAfter));
        // The only coroutine keyword in this body; without it the lambda would be an ordinary
        // function that has to return a task itself.
        co_return;
    });
}

// The figures after the payment are derived from those before it: paid 3000 and outstanding 5500
// with an amount of 2000 give 5000 and 3500. The amount in minor units must be the one the payment
// was built from, as it is not compared with the payment's own amount.
JsonMap supplierPaymentPayload(const SupplierPayment& payment, const PayableFigures& figures, std::int64_t amountMinor) {
    JsonMap payload = payment.toMap();
    payload["ledgerVersion"] = 1;
    // Fixed text, true because recordSupplierPayment accepts only received orders; another caller
    // would have to keep to that.
    payload["purchaseStatus"] = "received";
    payload["grossPurchaseMinor"] = figures.gross;
    payload["supplierReturnCreditMinor"] = figures.returnCredit;
    payload["paidBeforeMinor"] = figures.paidBefore;
    payload["paymentAmountMinor"] = amountMinor;
    payload["paidAfterMinor"] = figures.paidBefore + amountMinor;
    payload["outstandingBeforeMinor"] = figures.outstandingBefore;
    payload["outstandingAfterMinor"] = figures.outstandingBefore - amountMinor;
    return payload;
}

std::int64_t purchaseGrossMinor(const Purchase& order) {
    std::int64_t gross = 0;
    for (const PurchaseLine& line : order.lines) {
        // Each line is rounded before it is added, so binary drift in one product does not build
        // up over the order: 3 × 0.10 comes out slightly above 0.30 as a double and still counts
        // as 30. An order without lines gives 0.
        gross += money::roundedMinorUnits(static_cast<double>(line.quantity) * line.unitCost);
    }
    return gross;
}


}  // namespace pos
