/*
 * Takes a basket from payment entry to a stored sale. An entry opens and freezes the basket, and
 * must be closed before checkout, because completeTenderedSale refuses while it is open. Cash,
 * split and credit sales meet in completeTenderedSale: it checks permission, amounts, tenders,
 * references and stock, marks the register busy, awaits commitSale and then has
 * recordCommittedSale publish the result. Up to the commit a failure leaves basket, customer and
 * discount for a retry; after it, the caught follow-up failures only add to the status. Amounts
 * are compared in whole pesewas, not as doubles.
 */
#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/services/external_tender_reference_policy.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/receipts/receipt_activity_sync.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell/sell_messages.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "sales/checkout_service.h"

namespace pos {

namespace {

constexpr std::string_view kCheckoutBullet = " \xE2\x80\xA2 ";
// checkoutTenderValidationError spells this limit out in its message, so the two change together.
constexpr std::size_t kMaxTenders = 5;
constexpr std::int64_t kMaxBasketQuantity = 999'999;

std::string tenderLabel(PaymentMethod method) { return std::string(label(method)); }

// Multiplying by 100 in binary floating point can miss a whole number by a hair, hence the
// tolerance. 12.34 lands next to 1234 and passes; 12.345 gives about 1234.5, half a unit away from
// any whole number.
bool isWholeMinorAmount(double amount) {
    return std::fabs(amount * 100 - static_cast<double>(money::roundedMinorUnits(amount))) <= money::kMinorUnitTolerance;
}

}  // namespace

// --- Payment entry ----------------------------------------------------------------------------------------------------

bool SellFlow::beginSellPaymentEntry(PaymentMethod method) {
    // Returns true only when the entry is open. The refusals run from empty basket to blocked
    // register to disabled method, each with its own status, and leave the entry state untouched.
    const std::string key(name(method));
    if (_cart.isEmpty()) {
        const std::string message = "Add at least one item before taking payment.";
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::scanIgnored, .message = message, .methodKey = key});
        _context.notify();
        return false;
    }
    if (publishSellActionBlockedCue()) {
        _context.notify();
        return false;
    }
    // Checked again in normalizeTenders at completion, since the setting may change while the
    // entry is open.
    if (!_backOffice.systemSettings().isPaymentMethodEnabled(method)) {
        const std::string message = tenderLabel(method) + " is disabled in System Settings";
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::scanIgnored,
                .message = message,
                .amount = _cart.subtotal(),
                .methodKey = key});
        _context.notify();
        return false;
    }
    // From here the cart commands and selectCustomer refuse, so the amount being paid cannot shift
    // under the payer until endSellPaymentEntry runs.
    _paymentEntryOpen = true;
    _paymentEntryMethod = method;
    _context.setStatus("Waiting for " + tenderLabel(method) + " payment details");
    _context.notify();
    return true;
}

bool SellFlow::beginSplitPaymentEntry() {
    // Ends every refusal of this method the same way, under the key "split". The empty basket
    // passes no amount because nothing is due yet.
    const auto refuse = [this](const std::string& message, std::optional<double> amount) {
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::scanIgnored, .message = message, .amount = amount, .methodKey = "split"});
        _context.notify();
        return false;
    };
    if (_cart.isEmpty()) return refuse("Add at least one item before taking payment.", std::nullopt);
    if (publishSellActionBlockedCue()) {
        _context.notify();
        return false;
    }
    if (const auto reason = splitPaymentUnavailableReason()) return refuse(*reason, currentSaleTotalDue());
    _paymentEntryOpen = true;
    // A split has no single method; the empty value makes endSellPaymentEntry use its general
    // cancel wording.
    _paymentEntryMethod.reset();
    _context.setStatus("Waiting for split payment details");
    _context.notify();
    return true;
}

std::optional<std::string> SellFlow::splitPaymentUnavailableReason() const {
    const SystemSettings& settings = _backOffice.systemSettings();
    // Counts enabled methods because normalizeTenders refuses a repeated one: with a single method
    // enabled, no valid split could be built.
    std::size_t enabled = 0;
    for (PaymentMethod method : kAllPaymentMethods) enabled += settings.isPaymentMethodEnabled(method) ? 1 : 0;
    if (enabled < 2) return "Enable at least two payment methods before using split payment.";
    const double due = currentSaleTotalDue();
    // The finite test comes first because NaN compares false with everything and would slip past
    // due <= 0.
    if (!std::isfinite(due) || due <= 0) return "Split payment requires a positive amount due.";
    // Each part carries at least one pesewa.
    if (money::roundedMinorUnits(due) < 2) return "Split payment needs at least GHS 0.02 due.";
    return std::nullopt;
}

void SellFlow::endSellPaymentEntry(bool cancelled) {
    // Calling this with no entry open does nothing and sends no notify, so it may be called twice.
    if (!_paymentEntryOpen) return;
    // Kept before the reset below, because the cancel message still needs the method.
    const std::optional<PaymentMethod> method = _paymentEntryMethod;
    _paymentEntryOpen = false;
    _paymentEntryMethod.reset();
    // A finished entry closes without touching status or cue, leaving both to the checkout that
    // follows. Callers must close it this way before completeTenderedSale.
    if (cancelled) {
        _context.setStatus(method ? tenderLabel(*method) + " payment cancelled" : "Payment entry cancelled");
        setCue(CashierSellFlowCue::readyCue());
    }
    _context.notify();
}

// --- Checks -----------------------------------------------------------------------------------------------------------

std::optional<std::string> SellFlow::checkoutTenderValidationError(const std::vector<CheckoutTender>& tenders,
                                                                   double due) {
    // Returns the first problem found, or none. Sums are made in pesewas: for 10.00 due, 6.50 and
    // 3.50 give 650 + 350 = 1000 and match, while 6.50 and 3.49 give 999 and are refused.
    if (tenders.empty() || tenders.size() > kMaxTenders) return "Payment must use between 1 and 5 tender methods.";
    std::int64_t sum = 0;
    for (const CheckoutTender& tender : tenders) {
        const std::string label = tenderLabel(tender.method);
        if (!std::isfinite(tender.amount) || tender.amount < 0) return label + " amount is invalid.";
        if (!isWholeMinorAmount(tender.amount)) return label + " amount must use at most two decimal places.";
        const std::int64_t minor = money::roundedMinorUnits(tender.amount);
        // Zero parts are refused only while something is due; a zero-value sale needs its one zero
        // tender and is judged at the end.
        if (due > 0 && minor <= 0) return "Each split payment amount must be greater than zero.";
        if (tender.method != PaymentMethod::cash && tender.cashReceivedAmount) {
            return "Cash received can only be used on the cash part of a split payment.";
        }
        sum += minor;
    }
    // The amount due gets the same whole-pesewa test as the parts; otherwise rounding it could
    // make the sum look exact.
    if (!std::isfinite(due) || !isWholeMinorAmount(due) || sum != money::roundedMinorUnits(due)) {
        return "Split payment amounts must exactly match the amount due.";
    }
    // With nothing due, zero amounts add up correctly, so this is what stops a zero card payment
    // or a split of zeros.
    if (due == 0 && !(tenders.size() == 1 && tenders.front().method == PaymentMethod::cash)) {
        return "A zero-value sale can only be completed as exact cash.";
    }
    return std::nullopt;
}

// Checks the lines first and the totals after, so a bad item is reported by name before its effect
// shows up as an invalid subtotal. The finite tests are needed beside the range tests because NaN
// fails no comparison such as value < 0.
std::optional<std::string> SellFlow::checkoutAmountValidationError() const {
    for (const CartLine& line : _cart.lines()) {
        const Product& product = line.product;
        if (line.quantity < 1 || line.quantity > kMaxBasketQuantity) {
            return product.name + " has an invalid basket quantity.";
        }
        if (!std::isfinite(product.unitPrice) || product.unitPrice < 0) {
            return product.name + " has an invalid selling price. Fix the item before checkout.";
        }
        const double lineTotal = product.unitPrice * static_cast<double>(line.quantity);
        if (!std::isfinite(lineTotal) || lineTotal < 0) {
            return product.name + " produces an invalid line total. Fix the item before checkout.";
        }
    }
    const sale_pricing::BasketTotals totals = currentTotals();
    if (!std::isfinite(totals.subtotal) || totals.subtotal < 0) {
        return "Basket subtotal is invalid. Fix the affected item before checkout.";
    }
    // The discount carries its own error text, which is passed on ahead of the general discount
    // message below.
    if (totals.discount.error) return totals.discount.error;
    const double discount = totals.discount.amount;
    // A discount may equal the subtotal, giving a free basket, but not exceed it, which would push
    // the amount payable below zero.
    if (!std::isfinite(discount) || discount < 0 || discount > totals.subtotal) {
        return "Basket discount is invalid. Review Sell settings before checkout.";
    }
    if (!std::isfinite(totals.tax) || totals.tax < 0) return "Basket tax is invalid. Review Sell settings before checkout.";
    if (!std::isfinite(totals.totalDue) || totals.totalDue < 0) {
        return "Basket total is invalid. Fix the affected item or Sell settings before checkout.";
    }
    return std::nullopt;
}

void SellFlow::publishCheckoutValidationFailure(const std::string& message, PaymentMethod method) {
    _context.setStatus(message);
    const double subtotal = _cart.subtotal();
    // The failure may be about an unusable subtotal, so a value that is not finite is left out of
    // the cue.
    setCue({.type = CashierSellFlowCueType::checkoutFailed,
            .message = message,
            .amount = std::isfinite(subtotal) ? std::optional<double>(subtotal) : std::nullopt,
            .methodKey = std::string(name(method))});
    _context.notify();
}

std::string SellFlow::methodKeyFor(const std::vector<CheckoutTender>& tenders, std::int64_t) const {
    // No tenders means the whole amount goes on account; completeTenderedSale has already turned
    // away an empty list without a receivable.
    if (tenders.empty()) return "credit";
    if (tenders.size() == 1) return std::string(name(tenders.front().method));
    return "split";
}

// Returns cleaned copies of the tenders and throws StateError at the first repeated or disabled
// method. The copies, not the caller's list, go into the reference lookup and the stored sale, so
// both see the same form of a reference.
std::vector<CheckoutTender> SellFlow::normalizeTenders(const std::vector<CheckoutTender>& tenders) const {
    const SystemSettings& settings = _backOffice.systemSettings();
    std::vector<CheckoutTender> rebuilt;
    for (const CheckoutTender& tender : tenders) {
        const std::string label = tenderLabel(tender.method);
        for (const CheckoutTender& earlier : rebuilt) {
            if (earlier.method == tender.method) {
                throw StateError("Split payment cannot repeat " + label + "; combine it into one amount.");
            }
        }
        if (!settings.isPaymentMethodEnabled(tender.method)) throw StateError(label + " is disabled in System Settings");
        CheckoutTender copy = tender;
        // A cash reference is optional and blank becomes none; the other methods follow the
        // external reference policy for their method.
        copy.paymentReference = tender.method == PaymentMethod::cash
                                    ? text::trimToNull(tender.paymentReference)
                                    : ExternalTenderReferencePolicy::normalize(tender.method, tender.paymentReference);
        rebuilt.push_back(std::move(copy));
    }
    return rebuilt;
}

// Returns true when a reference is already on another receipt, with status, cue and notify done.
// Repository errors pass through to completeTenderedSale, which refuses the checkout too: a
// reference that cannot be checked is not accepted.
bool SellFlow::refuseReusedReference(const std::vector<CheckoutTender>& tenders, const std::string& methodKey) {
    const SyncContext& scope = _context.syncContext;
    for (const CheckoutTender& tender : tenders) {
        if (!tender.paymentReference) continue;
        // Cash references that begin with the evidence prefix are exempt from the reuse check;
        // other cash references are looked up like those of any method.
        if (tender.method == PaymentMethod::cash &&
            text::startsWith(*tender.paymentReference, CashTenderEvidencePolicy::kPrefix)) {
            continue;
        }
        // The search covers the store and tenant without branch or device, so a reference used at
        // another register of the store is found as well.
        const std::optional<Sale> earlier = _context.repository->findSaleByPaymentReference(
            tender.method, *tender.paymentReference, scope.storeId, scope.tenantId);
        if (!earlier) continue;
        const std::string message = tenderLabel(tender.method) + " reference is already recorded on receipt " +
                                    receiptNumberForSale(*earlier) + ". Verify the payment before retrying.";
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::checkoutFailed,
                .message = message,
                .amount = currentSaleTotalDue(),
                .methodKey = methodKey});
        _context.notify();
        return true;
    }
    return false;
}

// --- Completion -------------------------------------------------------------------------------------------------------

QCoro::Task<std::optional<Sale>> SellFlow::completeCashSale(PaymentMethod method,
                                                            std::optional<double> cashReceivedAmount,
                                                            std::optional<std::string> paymentReference) {
    // Despite its name this takes any method: it wraps the whole amount due in one tender, so the
    // sum check can only fail on an amount that is itself invalid.
    std::vector<CheckoutTender> tenders{{.method = method,
                                         .amount = currentSaleTotalDue(),
                                         .paymentReference = std::move(paymentReference),
                                         .cashReceivedAmount = cashReceivedAmount}};
    co_return co_await completeTenderedSale(std::move(tenders));
}

QCoro::Task<std::optional<Sale>> SellFlow::completeTenderedSale(std::vector<CheckoutTender> tenders,
                                                                std::int64_t receivableMinor,
                                                                std::optional<int> creditTermsDays) {
    // These two returns are silent: status and cue stay as they are, which for a busy register
    // preserves the progress of the running action.
    if (_cart.isEmpty() || _context.isBusy()) co_return std::nullopt;
    if (tenders.empty() && receivableMinor <= 0) co_return std::nullopt;
    if (_paymentEntryOpen) {
        publishSellActionBlockedCue();
        _context.notify();
        co_return std::nullopt;
    }
    // Taken from the caller's tenders before they are normalized, because a refusal by
    // normalizeTenders already needs the key.
    const std::string methodKey = methodKeyFor(tenders, receivableMinor);

    std::vector<CheckoutTender> rebuilt;
    // The guards and normalizeTenders refuse by throwing; the text is shown without its error
    // prefix. These early refusals use scanIgnored, the later checks use checkoutFailed.
    try {
        _context.guard().requirePermission(StaffPermission::sell, "Sale checkout");
        _context.guard().requireBusinessWriteAllowed("Sale checkout", true);
        rebuilt = normalizeTenders(tenders);
    } catch (const std::exception& error) {
        const std::string message = sell_messages::withoutBadState(error);
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::scanIgnored,
                .message = message,
                .amount = _cart.subtotal(),
                .methodKey = methodKey});
        _context.notify();
        co_return std::nullopt;
    }
    if (const auto problem = checkoutAmountValidationError()) {
        publishCheckoutValidationFailure(*problem, tenders.empty() ? PaymentMethod::cash : tenders.front().method);
        co_return std::nullopt;
    }
    // A credit sale brings no tenders, so there is no sum to match against the amount due and the
    // tender check is skipped.
    if (receivableMinor <= 0) {
        const double due = currentSaleTotalDue();
        if (const auto problem = checkoutTenderValidationError(rebuilt, due)) {
            _context.setStatus(*problem);
            setCue({.type = CashierSellFlowCueType::checkoutFailed,
                    .message = *problem,
                    .amount = due,
                    .methodKey = methodKey});
            _context.notify();
            co_return std::nullopt;
        }
    }
    try {
        if (refuseReusedReference(rebuilt, methodKey)) co_return std::nullopt;
    } catch (const std::exception& error) {
        publishCheckoutValidationFailure("Payment reference could not be checked: " +
                                             sell_messages::withoutBadState(error),
                                         rebuilt.empty() ? PaymentMethod::cash : rebuilt.front().method);
        co_return std::nullopt;
    }
    // A lowered line changes the total the tenders were just matched to, so the checkout stops
    // here. The cashier sees the stock cue and has to start payment again with the new amount.
    if (clampCartToAvailableStock()) {
        _context.notify();
        co_return std::nullopt;
    }

    // Set before the first co_await of this method. While the commit is suspended other commands
    // can run, and the busy flag is what makes them, and a second checkout, refuse. Every path
    // after this has to release it.
    _context.setBusy(true);
    const std::string started = receivableMinor > 0 ? "Credit checkout started"
                                : rebuilt.size() == 1 ? "Checkout started"
                                                      : "Split payment checkout started";
    _context.setStatus(started);
    setCue({.type = CashierSellFlowCueType::checkoutStarted,
            .message = started,
            .amount = _cart.subtotal(),
            .methodKey = methodKey});
    _context.notify();

    std::optional<Sale> sale;
    try {
        // rebuilt is passed by reference; it lives in this coroutine's frame, which stays alive
        // while the commit is awaited.
        sale = co_await commitSale(rebuilt, receivableMinor, creditTermsDays);
    } catch (const std::exception&) {
        sale.reset();
    }
    // Nothing is reset here, so basket, customer and discount stay for the retry. Busy is released
    // before the notify so that listeners see a usable register.
    if (!sale) {
        const std::string message = "Sale was not completed. Cart is still open; retry payment or ask a manager.";
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::checkoutFailed,
                .message = message,
                .amount = _cart.subtotal(),
                .methodKey = methodKey});
        _context.setBusy(false);
        _context.notify();
        co_return std::nullopt;
    }
    // The sale is stored and the basket emptied: from here on only the follow-ups can go wrong, and they are
    // reported beside the completed sale, never as a failed one.
    recordCommittedSale(*sale, methodKey, receivableMinor, rebuilt.size());
    // Released before printing, so a slow printer does not keep the next sale waiting.
    _context.setBusy(false);
    _context.notify();
    if (_committedSaleHooks.printReceipt) {
        try {
            // The hook gets the status text that recordCommittedSale has just composed, including
            // any warnings about sync or rendering.
            co_await _committedSaleHooks.printReceipt(*sale, _context.statusMessage());
        } catch (const std::exception&) {
            // The printer road reports its own failures; anything else must not unmake the sale.
        }
        _context.notify();
    }
    co_return sale;
}

// Builds the completion request from the current basket state. An operator must be signed in,
// since the result is dereferenced directly; completeTenderedSale runs its permission check first.
QCoro::Task<Sale> SellFlow::commitSale(const std::vector<CheckoutTender>& tenders, std::int64_t receivableMinor,
                                       std::optional<int> creditTermsDays) {
    const SessionRecord shift = _shifts.ensureSession();
    const UserAccount& op = *_context.currentOperator();
    const DateTime now = _context.clock.nowUtc();
    // Computed once, so subtotal, discount, tax and total in the request all come from the same
    // calculation.
    const sale_pricing::BasketTotals totals = currentTotals();
    const SyncContext& scope = _context.syncContext;
    std::optional<Customer> customer;
    // Looked up at commit time, so the sale records the customer's present name; without a
    // customer both fields stay empty.
    if (_selectedCustomerId) customer = customerById(*_selectedCustomerId);

    // Tax lines are worked out on the discounted base: a subtotal of 100.00 with 10.00 off is
    // split over 90.00. The payment method is that of the first tender, or cash for a credit sale,
    // while the full list travels in paymentTenders. Credit terms are dropped when nothing is
    // receivable.
    SaleCompletionRequest request{
        .saleId = ScopedIdFactory::create("sale", {.tenantId = scope.tenantId,
                                                   .storeId = scope.storeId,
                                                   .deviceId = scope.deviceId,
                                                   .parts = {op.id},
                                                   .now = now}),
        .tenantId = scope.tenantId,
        .storeId = _context.storeProfile.id,
        .deviceId = scope.deviceId,
        .operatorId = op.id,
        .sessionId = shift.id,
        .customerId = customer ? std::optional<std::string>(customer->id) : std::nullopt,
        .customerName = customer ? std::optional<std::string>(customer->name) : std::nullopt,
        .subtotalAmount = totals.subtotal,
        .discountAmount = totals.discount.amount,
        .taxAmount = totals.tax,
        .taxLines = sale_pricing::taxLinesForAmount(totals.subtotal - totals.discount.amount,
                                                    _backOffice.systemSettings()),
        .totalAmount = totals.totalDue,
        .paymentMethod = tenders.empty() ? PaymentMethod::cash : tenders.front().method,
        .notes = checkoutNotes(),
        .paymentTenders = tenders,
        .receivableAmount = money::fromMinorUnits(receivableMinor),
        .creditTermsDays = receivableMinor > 0 ? creditTermsDays : std::nullopt,
    };
    co_return co_await commitBasketSale(std::move(request));
}

QCoro::Task<Sale> SellFlow::commitBasketSale(SaleCompletionRequest request) {
    // The service is a local of this coroutine and must outlive the call it makes, so the task is
    // awaited here and not handed back unawaited.
    CheckoutService service(*_context.repository, *_context.syncCoordinator, _context.clock);
    co_return co_await service.completeSale(_cart, std::move(request));
}

// Clears what belongs to the sale but, unlike abandonBasket, leaves payment entry and cue alone.
// It does not notify, so the caller does.
void SellFlow::resetAfterRoomCharge() {
    _cart.clear();
    _selectedCustomerId.reset();
    _discountSelection = std::string(sale_pricing::kDefaultToken);
}

// Publishes and logs a sale that is already stored. The cue states the completion; the status
// starts with the same news and collects warnings from the steps below. The caller does the
// notify.
void SellFlow::recordCommittedSale(const Sale& sale, const std::string& methodKey, std::int64_t receivableMinor,
                                   std::size_t tenderCount) {
    const std::string number = receiptNumberForSale(sale);
    const std::string completed = std::string(receivableMinor > 0 ? "Credit sale completed"
                                              : tenderCount == 1  ? "Checkout completed"
                                                                  : "Split payment completed") +
                                  std::string(kCheckoutBullet) + "Receipt " + number;
    setCue({.type = CashierSellFlowCueType::checkoutCompleted,
            .message = completed,
            .saleId = sale.id,
            .amount = sale.totalAmount,
            .methodKey = methodKey});
    // Customer and discount are dropped only now, after the commit, which is why a failed checkout
    // can be retried with both intact.
    _selectedCustomerId.reset();
    _discountSelection = std::string(sale_pricing::kDefaultToken);

    const std::optional<std::string> auditMethod = ReceiptActivitySync::salePaymentAuditMethod(sale);
    _context.audit().recordAfterCommit(
        {.eventType = "receipt.generated",
         .entityType = "sale",
         .entityId = sale.id,
         .details = JsonMap{{"status", "generated"},
                            {"totalAmount", sale.totalAmount},
                            {"paymentMethod", auditMethod ? JsonMap(*auditMethod) : JsonMap(nullptr)},
                            {"paymentMethods", ReceiptActivitySync::salePaymentAuditMethods(sale)}}});
    std::string status = "Sale completed" + std::string(kCheckoutBullet) + "Receipt " + number;
    // A receipt event that cannot be queued is only mentioned in the status; the stored sale
    // stands.
    try {
        ReceiptActivitySync(_context).queue("generated", std::nullopt, false, sale, "generated");
    } catch (const std::exception& error) {
        status += ". The receipt event was not queued for sync: " + sell_messages::withoutBadState(error);
    }
    // Stored with empty text before rendering, so the last receipt points at this sale even when
    // the renderer throws or no hook is set.
    _lastCommittedReceipt = CommittedReceipt{.sale = sale, .text = {}};
    if (_committedSaleHooks.renderReceipt) {
        try {
            _lastCommittedReceipt->text = _committedSaleHooks.renderReceipt(sale);
        } catch (const std::exception& error) {
            status += ". The receipt could not be prepared: " + sell_messages::withoutBadState(error);
        }
    }
    // Set last so that both warnings are included; completeTenderedSale then reads this text for
    // the print hook.
    _context.setStatus(status);
}

// Writes the discount and tax into the sale's notes, joined by "; ", as in "Discount GHS ...
// (...); Tax included GHS ...". A sale with neither gets no notes.
std::optional<std::string> SellFlow::checkoutNotes() const {
    const sale_pricing::BasketTotals totals = currentTotals();
    const SystemSettings& settings = _backOffice.systemSettings();
    std::vector<std::string> parts;
    if (totals.discount.amount > 0) {
        parts.push_back("Discount GHS " + money::formatAmount(totals.discount.amount) + " (" + totals.discount.label +
                        ")");
    }
    if (totals.tax > 0) {
        // Outside the Ghana tax mode the store's own tax name is used, with "Tax" when that name
        // is blank.
        const std::string taxName = settings.taxMode == TaxMode::ghana
                                        ? "VAT/NHIL/GETFund"
                                        : text::trimToNull(_context.storeProfile.taxDisplayName).value_or("Tax");
        parts.push_back(taxName + (settings.taxPriceMode == TaxPriceMode::inclusive ? " included" : " added") +
                        " GHS " + money::formatAmount(totals.tax));
    }
    if (parts.empty()) return std::nullopt;
    std::string notes = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) notes += "; " + parts[i];
    return notes;
}

// --- Credit -----------------------------------------------------------------------------------------------------------

QCoro::Task<std::optional<Sale>> SellFlow::completeCreditSale() {
    // Refusals before the shared checkout set the status and notify but publish no cue, so the
    // previous cue stays.
    const auto refuse = [this](const std::string& message) {
        _context.setStatus(message);
        _context.notify();
    };
    std::optional<Customer> customer;
    std::int64_t outstanding = 0;
    // All lookups sit in one try, so a failed read of the customer or the balance refuses the sale
    // and never counts as a balance of zero.
    try {
        if (_selectedCustomerId) customer = customerById(*_selectedCustomerId);
        if (!customer) {
            refuse("Select an approved credit customer before using On account.");
            co_return std::nullopt;
        }
        customer = customerById(customer->id);
        if (!customer || !customer->creditEnabled) {
            refuse("This customer is not approved for credit sales.");
            co_return std::nullopt;
        }
        outstanding = _context.repository->customerOutstandingMinorForCustomer(*customer);
    } catch (const std::exception& error) {
        refuse("Credit sale failed: " + sell_messages::withoutBadState(error));
        co_return std::nullopt;
    }
    const std::int64_t due = money::roundedMinorUnits(currentSaleTotalDue());
    const std::int64_t limit = money::roundedMinorUnits(customer->creditLimitAmount);
    // All in pesewas: with a limit of 500.00 and 420.00 outstanding, 80.00 due gives 50000 >=
    // 42000 + 8000 and passes exactly at the limit. One pesewa more is refused with 80.00 shown as
    // available.
    if (customer->creditTermsDays && due > 0 && limit >= outstanding + due) {
        // The whole amount due goes in as receivable with no tenders, which selects the credit
        // path in completeTenderedSale.
        co_return co_await completeTenderedSale({}, due, customer->creditTermsDays);
    }
    if (limit < outstanding + due) {
        refuse("Credit limit exceeded. Available credit is " + money::formatGhs(money::fromMinorUnits(limit - outstanding)) +
               ".");
    } else {
        // Left for a customer whose limit suffices but who has no credit terms, or for a basket
        // with nothing due.
        refuse("Customer credit authority is incomplete.");
    }
    co_return std::nullopt;
}

// Explains in words why credit is not on offer, and none when no obstacle was found. It changes no
// state and publishes nothing, so a screen can ask repeatedly.
std::optional<std::string> SellFlow::creditSaleUnavailableReason() const {
    if (!_signIn.canSell()) return "Your operator account does not have Sell permission.";
    if (_cart.isEmpty()) return "Add an item before creating a credit sale.";
    try {
        const std::optional<Customer> customer =
            _selectedCustomerId ? customerById(*_selectedCustomerId) : std::nullopt;
        if (!customer) return "Select an approved credit customer first.";
        if (!customer->creditEnabled || !customer->creditTermsDays) {
            return "Selected customer is not approved for credit sales.";
        }
        const std::int64_t outstanding = _context.repository->customerOutstandingMinorForCustomer(*customer);
        const std::int64_t remaining =
            std::max<std::int64_t>(money::roundedMinorUnits(customer->creditLimitAmount) - outstanding, 0);
        if (remaining < money::roundedMinorUnits(currentSaleTotalDue())) {
            return "Credit limit exceeded. Available credit is " + money::formatGhs(money::fromMinorUnits(remaining)) +
                   ".";
        }
    } catch (const std::exception&) {
        return "Customer credit could not be checked.";
    }
    return std::nullopt;
}

std::optional<SellFlow::CreditSaleQuote> SellFlow::creditSaleQuote() const {
    // Also ensures that a customer id is selected, which the dereference below depends on.
    if (!canCompleteCreditSale()) return std::nullopt;
    try {
        const std::optional<Customer> customer = customerById(*_selectedCustomerId);
        if (!customer || !customer->creditTermsDays) return std::nullopt;
        const std::int64_t due = money::roundedMinorUnits(currentSaleTotalDue());
        const std::int64_t outstanding = _context.repository->customerOutstandingMinorForCustomer(*customer);
        const std::int64_t limit = money::roundedMinorUnits(customer->creditLimitAmount);
        return CreditSaleQuote{.customerName = customer->name,
                               .amount = money::fromMinorUnits(due),
                               .dueDate = creditDueDate(_context.clock.nowUtc(), *customer->creditTermsDays),
                               .termsDays = *customer->creditTermsDays,
                               .creditLeftAfter = money::fromMinorUnits(limit - outstanding - due)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The yes-or-no form of the credit rules, using the same limit comparison as completeCreditSale. A
// customer or balance that cannot be read counts as no, so credit is not offered on unknown
// figures.
bool SellFlow::canCompleteCreditSale() const {
    if (!_signIn.canSell() || _cart.isEmpty() || !_selectedCustomerId) return false;
    try {
        const std::optional<Customer> customer = customerById(*_selectedCustomerId);
        if (!customer || !customer->creditEnabled || !customer->creditTermsDays) return false;
        const std::int64_t due = money::roundedMinorUnits(currentSaleTotalDue());
        const std::int64_t outstanding = _context.repository->customerOutstandingMinorForCustomer(*customer);
        return due > 0 && money::roundedMinorUnits(customer->creditLimitAmount) >= outstanding + due;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace pos
