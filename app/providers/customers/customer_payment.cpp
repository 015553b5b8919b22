/*
 * Records a customer's payment against the receivable of one credit sale. The command checks
 * rights, sale, amount and texts, then builds the payment, a cash pay-in if it was paid in cash,
 * and the sync tasks, before a single transaction stores them. Checks refuse by throwing ahead of
 * that transaction, so a refused payment writes nothing. Sums are compared and subtracted in
 * integer minor units and turned back into amounts for the stored records. Audit and status come
 * last, once the data is committed.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/minor_currency_message.h"
#include "providers/ledger/sales_ledger.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

constexpr std::string_view kPaymentAction = "Customer receivable payment";
// The limits also stand as plain numbers in the messages of recordCustomerPayment, so a change
// here must be made there too.
constexpr std::size_t kMaxReference = 80;
constexpr std::size_t kMaxNote = 160;

// An absent value passes. Length is counted in UTF-16 units, so an emoji outside the basic plane
// counts as two.
bool isNormalText(const std::optional<std::string>& value, std::size_t maxLength) {
    return !value || (text::utf16Length(*value) <= maxLength && !text::hasControlCharacters(*value));
}

// Whole pesewas above zero, or the sentence that refuses the amount.
std::int64_t paymentMinor(double amount) {
    // The finite test is needed for NaN, which compares false with everything and would slip past
    // the test against zero.
    if (!std::isfinite(amount) || amount <= 0) throw StateError("Customer payment amount must be greater than zero.");
    if (!money::isSupportedAmount(amount)) {
        throw StateError("Customer payment amount must use at most two decimal places.");
    }
    const std::int64_t minor = money::roundedMinorUnits(amount);
    // Converts back to see whether rounding changed the amount: 12.50 becomes 1250 and returns as
    // 12.50, while 12.345 returns about 0.005 away. The difference is held against the tolerance
    // because doubles rarely match exactly.
    if (std::abs(money::fromMinorUnits(minor) - amount) > money::kMinorUnitTolerance) {
        throw StateError("Customer payment amount must use at most two decimal places.");
    }
    return minor;
}

// What the payment's sync payload adds to its map form: the sale's receivable before and after it.
struct ReceivableFigures {
    std::int64_t original = 0;
    std::int64_t cancelled = 0;
    std::int64_t settledBefore = 0;
    // Given by the caller, not derived from the three figures above.
    std::int64_t outstandingBefore = 0;
};

// Settled rises and outstanding falls by the same payment. With 3000 settled, 6000 outstanding and
// a payment of 2500, the payload says 5500 settled and 3500 outstanding afterwards. The figures
// are written after toMap, so they win over an entry of the same key.
JsonMap ledgerPayload(const CustomerPayment& payment, const ReceivableFigures& figures, std::int64_t amountMinor) {
    JsonMap payload = payment.toMap();
    payload["ledgerVersion"] = 1;
    payload["originalReceivableMinor"] = figures.original;
    payload["receivableCancelledMinor"] = figures.cancelled;
    payload["settledBeforeMinor"] = figures.settledBefore;
    payload["settledAfterMinor"] = figures.settledBefore + amountMinor;
    payload["outstandingBeforeMinor"] = figures.outstandingBefore;
    payload["outstandingAfterMinor"] = figures.outstandingBefore - amountMinor;
    return payload;
}

}  // namespace

// Builds the cash movement without saving it; the caller stores it with the payment. Cash needs
// the shift permission on top of the right to sell, as it changes the money of a shift. The
// operator is dereferenced unchecked, so the caller must have made sure someone is signed in.
std::optional<CashMovement> CustomerBook::buildPayIn(const Sale& sale, std::int64_t amountMinor, const DateTime& now) {
    _context.guard().requirePermission(StaffPermission::shiftManagement, "Cash customer payment");
    const auto& shift = till().openShift;
    // A shift that is present but already closed is refused like a missing one, because the
    // movement is booked to its session.
    if (!shift || shift->closedAt) throw StateError("Open a shift before receiving customer debt in cash.");
    const SyncContext& scope = _context.syncContext;
    const std::string& operatorId = till().operatorAccount->id;
    return CashMovement{
        .id = ScopedIdFactory::createEvidenceBound("customer_cash", scope.tenantId, scope.storeId, scope.branchId,
                                                   scope.deviceId, {sale.id, std::to_string(amountMinor), operatorId},
                                                   now),
        .sessionId = shift->id,
        .operatorId = operatorId,
        .tenantId = scopeId(scope.tenantId),
        .storeId = scope.storeId,
        .branchId = scopeId(scope.branchId),
        .deviceId = scopeId(scope.deviceId),
        .type = CashMovementType::payIn,
        .amount = money::fromMinorUnits(amountMinor),
        .occurredAt = now,
        .reason = customerPayInReason(sale),
        .notes = "Customer: " + sale.customerName.value_or(""),
    };
}

// Requires a signed-in operator and a sale with customer id and name, since all three are
// dereferenced; recordCustomerPayment checks them first. The reference must already be trimmed, as
// it goes into the id. For cash, the payment stores the id of its pay-in, which ties the two
// records together.
CustomerPayment CustomerBook::buildPayment(const CustomerPaymentRequest& request, const Sale& sale,
                                           std::int64_t amountMinor, const DateTime& now,
                                           const std::optional<CashMovement>& payIn) const {
    const SyncContext& scope = _context.syncContext;
    const std::string& operatorId = till().operatorAccount->id;
    const std::string methodCode(code(request.method));
    return CustomerPayment{
        .id = ScopedIdFactory::createEvidenceBound(
            "customer_payment", scope.tenantId, scope.storeId, scope.branchId, scope.deviceId,
            {sale.id, methodCode, std::to_string(amountMinor), request.reference.value_or(""), operatorId}, now),
        .saleId = sale.id,
        .customerId = *sale.customerId,
        .customerName = *sale.customerName,
        .operatorId = operatorId,
        .tenantId = scopeId(scope.tenantId),
        .storeId = scope.storeId,
        .branchId = scopeId(scope.branchId),
        .deviceId = scopeId(scope.deviceId),
        .method = request.method,
        .amount = money::fromMinorUnits(amountMinor),
        .occurredAt = now,
        .externalReference = request.reference,
        .notes = request.note,
        .cashMovementId = payIn ? std::optional(payIn->id) : std::nullopt,
    };
}

// The request is taken by value and moved into the body, which owns it and trims it in place. The
// body uses this, so the book must outlive the returned task.
QCoro::Task<bool> CustomerBook::recordCustomerPayment(CustomerPaymentRequest request) {
    // Busy: the status says so, rather than leaving an earlier success on screen for a payment not taken.
    CommandSpec spec{.action = "Customer payment",
                     .busyText = std::string(kPaymentAction) + " paused while another action finishes.",
                     .syncAfterSuccess = true};
    return _context.guard().run(std::move(spec), [this, request = std::move(request)]() mutable -> QCoro::Task<void> {
        const std::string action(kPaymentAction);
        _context.guard().requirePermission(StaffPermission::sell, action);
        _context.guard().requireBusinessWriteAllowed(action, true);
        if (!till().operatorAccount) throw StateError("Sign in before recording customer payment.");

        const std::optional<Sale> sale = SalesLedger(_context).saleById(request.saleId);
        // A sale that points to an original sale is refused, so payments attach to the original
        // alone. Writing the last test as a negated comparison also refuses a receivable that is
        // NaN.
        if (!sale || sale->originalSaleId || !(sale->receivableAmount > 0)) {
            throw StateError("Select an original credit sale.");
        }
        // buildPayment dereferences both values, so this check must stay ahead of it.
        if (text::isBlankOrNull(sale->customerId) || text::isBlankOrNull(sale->customerName)) {
            throw StateError("Credit sale customer custody is incomplete.");
        }
        const std::int64_t amountMinor = paymentMinor(request.amount);
        const std::int64_t outstanding = customerOutstandingMinorForSale(*sale);
        // Paying the exact balance is allowed: 6000 against 6000 passes, 6001 is refused, and a
        // settled sale takes no payment at all.
        if (outstanding < 1 || outstanding < amountMinor) {
            throw StateError("Customer payment exceeds the remaining receivable balance.");
        }

        // Trimming comes before the checks below, so a reference of spaces counts as none: it
        // fails a non-cash payment and is accepted for cash.
        request.reference = text::trimToNull(request.reference);
        request.note = text::trimToNull(request.note);
        if (!isNormalText(request.reference, kMaxReference)) {
            throw StateError("Customer payment reference must be 80 normal-text characters or fewer.");
        }
        if (!isNormalText(request.note, kMaxNote)) {
            throw StateError("Customer payment note must be 160 normal-text characters or fewer.");
        }
        const bool cash = request.method == CustomerPaymentMethod::cash;
        // The reference and the method must agree both ways: a non-cash payment has to name its
        // transaction, and cash may not carry one.
        if (!cash && !request.reference) {
            throw StateError(std::string(label(request.method)) +
                             " customer payment requires a transaction/reference number.");
        }
        if (cash && request.reference) {
            throw StateError("Cash customer payment must not claim an external reference.");
        }

        // One instant serves both the pay-in and the payment, so their times agree exactly.
        const DateTime now = _context.clock.nowUtc();
        const std::optional<CashMovement> payIn =
            cash ? buildPayIn(*sale, amountMinor, now) : std::optional<CashMovement>();
        const CustomerPayment payment = buildPayment(request, *sale, amountMinor, now, payIn);

        PosRepository& repository = *_context.repository;
        // Read before the payment is saved, so the settled figure does not include it yet. Moving
        // this below the transaction would count the payment twice in the after figures.
        const ReceivableFigures figures{
            .original = money::requireMinorUnits(sale->receivableAmount, "Original customer receivable"),
            .cancelled = repository.customerReceivableCancelledMinorForSale(*sale),
            .settledBefore = repository.customerSettledMinorForSale(*sale),
            .outstandingBefore = outstanding,
        };
        const JsonMap payload = ledgerPayload(payment, figures, amountMinor);

        SyncCoordinator& coordinator = *_context.syncCoordinator;
        // For cash, the movement takes this number and the payment the next one; otherwise the
        // payment takes it. The movement goes first because the payment refers to its id.
        std::int64_t sequence = coordinator.nextPendingSequenceNumber();
        std::vector<SyncTask> tasks;
        if (payIn) {
            tasks.push_back(coordinator.preparePendingTask(payIn->id, "cash_movement", SyncOperation::create,
                                                           payIn->toMap(), sequence++));
        }
        // Sends the extended payload rather than the plain map, so the receiver gets the balances
        // before and after along with the payment.
        tasks.push_back(
            coordinator.preparePendingTask(payment.id, "customer_payment", SyncOperation::create, payload, sequence));
        // The records and their queue entries share one transaction, so a payment is not kept
        // without the task that sends it, nor a pay-in without its payment. The pay-in is saved
        // before the payment that names it.
        repository.runInImmediateTransaction([&] {
            if (payIn) repository.saveCashMovement(*payIn);
            repository.saveCustomerPayment(payment);
            for (const SyncTask& task : tasks) _context.store->enqueue(task);
        });

        // The same subtraction as in ledgerPayload, so audit, status and sync payload report one
        // balance.
        const std::int64_t outstandingAfter = figures.outstandingBefore - amountMinor;
        _context.audit().recordAfterCommit(
            {.eventType = "customer.receivable_payment_recorded",
             .entityType = "sale",
             .entityId = sale->id,
             .details = JsonMap{
                 {"customerPaymentId", payment.id},
                 {"customerId", payment.customerId},
                 {"method", std::string(code(payment.method))},
                 {"amountMinor", amountMinor},
                 {"outstandingAfterMinor", outstandingAfter},
                 {"externalReference", payment.externalReference ? JsonMap(*payment.externalReference) : JsonMap()},
                 {"cashMovementId", payIn ? JsonMap(payIn->id) : JsonMap()}}});
        _context.setStatus("Customer payment recorded \u2022 " + formatMinorCurrencyForMessage(amountMinor) +
                           " \u2022 balance " + formatMinorCurrencyForMessage(outstandingAfter));
        // The body awaits nothing; this statement is what makes the lambda a coroutine returning a
        // task.
        co_return;
    });
}

}  // namespace pos
