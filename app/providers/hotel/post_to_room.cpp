/*
 * Decides when the basket may be charged to a hotel room and carries out the charge. The gates
 * work from the current hotel context, while completePostToRoomSale checks again against a
 * refreshed one. It then posts through the port, or prepares a queued write when offline, and
 * commits the local sale only after the hotel's answer has been matched to it. The sale and
 * payment ids are kept in _attempt together with a fingerprint of the basket, so a retry of an
 * unchanged basket uses the same ids.
 */
#include "providers/hotel/post_to_room.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/post_to_room_notes.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell/sell_messages.h"
#include "providers/shifts/shifts.h"

namespace pos {

namespace {

constexpr const char* kMethodKey = "postToRoom";
// Used for the queued write only; online, the port's postToRoom is called instead.
constexpr const char* kPostPath = "/domain/hotel/folios/pos/post";

// The message reaches the cashier word for word, because completePostToRoomSale shows the text of
// this exception type, while other exceptions get a fixed sentence.
HotelDesktopException hotelFailure(const char* message, const char* code) {
    return HotelDesktopException(message, std::string(code));
}

// A missing value becomes a JSON null, so the key stays in the object instead of vanishing.
JsonMap textOrNull(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(nullptr); }

}  // namespace

// The collaborators are held by reference and must outlive this object, also while a charge is
// suspended.
PostToRoom::PostToRoom(ControllerContext& context, HotelWorkspace& hotel, SellFlow& sellFlow, Shifts& shifts,
                       const BackOffice& backOffice, const CustomerBook& customers)
    : _context(context),
      _hotel(hotel),
      _sellFlow(sellFlow),
      _shifts(shifts),
      _backOffice(backOffice),
      _customers(customers) {}

// --- Gates ------------------------------------------------------------------------------------------------------------

bool PostToRoom::showPostToRoomAction() const {
    // Decides whether the action is shown at all. A context that belongs to another boundary
    // doesn't count, even if it has targets. The state of the connection and the basket isn't
    // looked at here: those only disable a visible action.
    const HotelDesktopContext& context = _hotel.desktopContext();
    return _context.currentOperator() && _backOffice.desktopProductEdition() == DesktopProductEdition::posHotel &&
           _context.operatorHasPermission(StaffPermission::hotelPostToRoom) &&
           context.boundary.matches(_hotel.activeHotelBoundary()) && context.serverAllowsPost() &&
           context.hasServerConfirmedTarget() && hasChargeableTarget(context);
}

bool PostToRoom::hasChargeableTarget(const HotelDesktopContext& context) {
    // Only cedi folios are offered: with none the cashier would open an empty lookup.
    return std::any_of(context.targets.begin(), context.targets.end(), chargeableInCedis);
}

bool PostToRoom::canPostToRoom() const {
    // Stricter than showing the action: the hotel must be reachable or ready for offline use, and
    // checkout must be idle with something in the basket.
    const HotelDesktopContext& context = _hotel.desktopContext();
    return showPostToRoomAction() && (context.isOnline || context.offlineReady) && !_context.isBusy() &&
           !_sellFlow.isPaymentEntryOpen() && !_sellFlow.cart().isEmpty() && !_sellFlow.sellActionBlockedReason();
}

std::optional<std::string> PostToRoom::postToRoomDisabledReason() const {
    // No reason is given for a hidden action, so an empty result can mean either hidden or
    // enabled. The checks below run in order and the first hit is the one shown: with no
    // connection, no offline readiness and an empty basket, the cashier reads the offline message.
    if (!showPostToRoomAction()) return std::nullopt;
    const HotelDesktopContext& context = _hotel.desktopContext();
    if (!context.isOnline && !context.offlineReady) return std::string(kHotelOfflineMessage);
    if (const auto blocked = _sellFlow.sellActionBlockedReason(); blocked && !text::isBlank(*blocked)) {
        return text::trim(*blocked);
    }
    if (_sellFlow.cart().isEmpty()) return "Add an item before posting to a room.";
    if (_context.isBusy() || _sellFlow.isPaymentEntryOpen()) return "Post-to-room is paused while checkout is busy.";
    return std::nullopt;
}

// Ignores case and surrounding blanks, so " ghs " passes, while "USD" or an empty code doesn't.
bool PostToRoom::chargeableInCedis(const HotelPostToRoomTarget& target) {
    return text::asciiUpper(text::trim(target.currencyCode)) == "GHS";
}

std::vector<HotelPostToRoomTarget> PostToRoom::hotelPostToRoomTargets() const {
    // Returns copies in the context's order, so the list a cashier is choosing from stays valid
    // when the context is replaced.
    std::vector<HotelPostToRoomTarget> targets;
    for (const HotelPostToRoomTarget& target : _hotel.desktopContext().targets) {
        if (chargeableInCedis(target)) targets.push_back(target);
    }
    return targets;
}

// --- Command ----------------------------------------------------------------------------------------------------------

std::string PostToRoom::basketFingerprint(const std::string& operatorId) const {
    // The fingerprint is the plain JSON text, compared as a string. A quantity going from 1 to 2,
    // another price, customer, discount or operator, or the same lines in another order all give a
    // different text and so a new attempt.
    JsonMap lines = JsonMap::array();
    for (const CartLine& line : _sellFlow.cart().lines()) {
        lines.push_back(JsonMap::array({line.product.id, line.quantity, line.product.unitPrice}));
    }
    const sale_pricing::BasketTotals totals = _sellFlow.currentTotals();
    return json::compact(JsonMap{{"operator", operatorId},
                                 {"lines", std::move(lines)},
                                 {"customer", textOrNull(_sellFlow.selectedCustomerId())},
                                 {"discount", _sellFlow.saleDiscountSelection()},
                                 {"total", totals.totalDue}});
}

// Mixes the hotel's answer with the discount still selected in the sell flow, so it has to run
// before the basket is reset. A missing or blank guest name is left out of the notes altogether.
std::string PostToRoom::receiptNotes(const HotelPostToRoomResult& result) const {
    const sale_pricing::BasketTotals totals = _sellFlow.currentTotals();
    JsonMap posting = JsonMap{{"roomNumber", result.roomNumber},
                              {"folioId", result.folioId},
                              {"folioNumber", result.folioNumber},
                              {"stayId", result.stayId},
                              {"reservationCode", result.reservationCode}};
    if (result.guestName && !text::isBlank(*result.guestName)) posting["guestName"] = *result.guestName;
    posting["sourceSaleId"] = result.sourceSaleId;
    posting["sourceSaleNumber"] = result.sourceSaleNumber;
    posting["discountSelection"] = _sellFlow.saleDiscountSelection();
    posting["discountLabel"] = totals.discount.label;
    posting["discountAmount"] = totals.discount.amount;
    return post_to_room_notes::write(posting);
}

// Ends a run that has already set busy. Busy is released before the notification, so listeners
// redraw with the action available again.
void PostToRoom::fail(const std::string& message) {
    _context.setStatus(message);
    _sellFlow.showCue({.type = CashierSellFlowCueType::checkoutFailed,
                       .message = message,
                       .amount = _sellFlow.currentSaleSubtotal(),
                       .methodKey = kMethodKey});
    _context.setBusy(false);
    _context.notify();
}

// The target is taken by value because the caller's copy may be gone by the time the coroutine
// resumes. Refusals and the failures caught below give an empty result; the reason goes to the
// cashier through the status or a cue.
QCoro::Task<std::optional<Sale>> PostToRoom::completePostToRoomSale(HotelPostToRoomTarget target) {
    // Repeats part of the gates because the state can change between drawing the button and
    // pressing it. A second press during a running charge ends here.
    if (_sellFlow.cart().isEmpty() || _context.isBusy() || _sellFlow.isPaymentEntryOpen()) co_return std::nullopt;
    try {
        // The guards throw when they refuse. This comes before busy is set, so the handler only
        // has to show the text and notify.
        _context.guard().requirePermission(StaffPermission::sell, "Post to room");
        _context.guard().requirePermission(StaffPermission::hotelPostToRoom, "Post to room");
        _context.guard().requireBusinessWriteAllowed("Post to room", true, true);
    } catch (const std::exception& error) {
        _context.setStatus(sell_messages::withoutBadState(error));
        _context.notify();
        co_return std::nullopt;
    }
    if (const auto problem = _sellFlow.checkoutAmountValidationError()) {
        _sellFlow.publishCheckoutValidationFailure(*problem, PaymentMethod::other);
        co_return std::nullopt;
    }
    // When this reports true, the run stops before anything is posted, and the notification lets
    // the screen show the basket as it now stands.
    if (_sellFlow.clampBasketToStock()) {
        _context.notify();
        co_return std::nullopt;
    }

    // Set before the first suspension, so no second charge can start while the hotel is being
    // asked. From here on, a failure caught below must go through fail, or the register would stay
    // busy.
    _context.setBusy(true);
    const std::string verifying = "Verifying active Hotel stay...";
    _context.setStatus(verifying);
    _sellFlow.showCue({.type = CashierSellFlowCueType::checkoutStarted,
                       .message = verifying,
                       .amount = _sellFlow.currentSaleTotalDue(),
                       .methodKey = kMethodKey});
    _context.notify();

    // Declared outside the try block because the handlers and the closing steps need them. Once
    // this flag is true, the handler for general failures treats the charge as existing at the
    // hotel.
    bool confirmedRemotely = false;
    bool queuedOffline = false;
    std::optional<Sale> sale;
    HotelDesktopContext refreshed;
    HotelPostToRoomResult result;
    try {
        refreshed = co_await _hotel.refreshHotelDesktopContext(false);
        // Checked again after the wait, since the operator's rights or the property's permission
        // may have changed meanwhile.
        if (!_context.operatorHasPermission(StaffPermission::hotelPostToRoom) || !refreshed.serverAllowsPost()) {
            throw hotelFailure("Post-to-room permission is not active for this operator and property.",
                               hotel_code::kPosPermissionDenied);
        }
        // All three ids must agree. If the cashier picked folio F1, stay S1 and room 101, and the
        // refreshed list has the same folio and stay in room 102, the charge is refused. From here
        // the refreshed row is used instead of the passed target, whose details may be old.
        const auto row = std::find_if(refreshed.targets.begin(), refreshed.targets.end(), [&](const auto& verified) {
            return verified.folioId == target.folioId && verified.stayId == target.stayId &&
                   verified.roomId == target.roomId;
        });
        if (row == refreshed.targets.end()) {
            throw hotelFailure("The selected room is not present in the last verified active-stay authority.",
                               hotel_code::kPosStayNotActive);
        }
        // The offered list is already filtered by currency, but the target comes from the caller
        // and the refreshed row may differ, so the rule is applied again before any money is
        // posted.
        if (!chargeableInCedis(*row)) {
            throw hotelFailure("This room's folio uses another currency. Post the charge at the front desk.",
                               hotel_code::kPosCurrencyMismatch);
        }
        if (!refreshed.isOnline && !refreshed.offlineReady) {
            throw hotelFailure("Reconnect once before using Hotel post-to-room offline.", hotel_code::kOfflineNotReady);
        }
        const std::optional<UserAccount> op = _context.currentOperator();
        // The operator may have signed out during the refresh.
        if (!op) throw StateError("No authenticated operator");
        const SessionRecord shift = _shifts.ensureSession();
        const SyncContext& scope = _context.syncContext;

        const std::string fingerprint = basketFingerprint(op->id);
        // If the first post of a basket fails, for example on a timeout, and the cashier tries
        // again, the fingerprint is equal and the same sale id, payment id and time go out. Adding
        // an item in between starts a new attempt with new ids. Without this, a repeated post
        // would look like a second sale.
        if (!_attempt || _attempt->basketFingerprint != fingerprint) {
            const DateTime soldAt = _context.clock.nowUtc();
            const std::string saleId = ScopedIdFactory::create("sale", {.tenantId = scope.tenantId,
                                                                        .storeId = scope.storeId,
                                                                        .deviceId = scope.deviceId,
                                                                        .parts = {op->id, "hotel-post-to-room"},
                                                                        .now = soldAt});
            // The payment id is built from the sale id and the same time, so the three values
            // belong together and are replaced together.
            _attempt = Attempt{.basketFingerprint = fingerprint,
                               .saleId = saleId,
                               .paymentId = ScopedIdFactory::createEvidenceBound(
                                   "payment", scope.tenantId, scope.storeId, scope.branchId, scope.deviceId,
                                   {saleId, "post-to-room"}, soldAt),
                               .soldAt = soldAt};
        }
        // A local copy, so the ids used for the request, the check of the answer and the sale stay
        // the same across the suspensions below.
        const Attempt attempt = *_attempt;

        // Read once for both the hotel request and the local sale, so the two record the same
        // subtotal, discount, tax and total although the code suspends between them.
        const sale_pricing::BasketTotals totals = _sellFlow.currentTotals();
        std::optional<Customer> customer;
        if (_sellFlow.selectedCustomerId()) customer = _customers.customerById(*_sellFlow.selectedCustomerId());
        HotelPostToRoomRequest request{.targetBoundary = _hotel.activeHotelBoundary(),
                                       .folioId = row->folioId,
                                       .currencyCode = row->currencyCode,
                                       .saleId = attempt.saleId,
                                       .paymentId = attempt.paymentId,
                                       .sessionId = shift.id,
                                       .deviceId = scope.deviceId,
                                       .saleNumber = attempt.saleId,
                                       .soldAt = attempt.soldAt,
                                       .customerId = customer ? std::optional(customer->id) : std::nullopt,
                                       .customerName = customer ? std::optional(customer->name) : std::nullopt,
                                       .subtotalAmount = totals.subtotal,
                                       .discountAmount = totals.discount.amount,
                                       .taxAmount = totals.tax,
                                       .totalAmount = totals.totalDue};
        for (const CartLine& line : _sellFlow.cart().lines()) {
            request.items.push_back(
                {.productId = line.product.id, .quantity = line.quantity, .unitPrice = line.product.unitPrice});
        }

        std::vector<HotelOfflineMutation> queued;
        if (refreshed.isOnline) {
            // The shared pointer keeps the port alive while the request is under way, even if the
            // workspace switches to another one.
            const std::shared_ptr<HotelDesktopPort> port = _hotel.activeHotelDesktopPort();
            result = co_await port->postToRoom(request);
            // Reached only if the port didn't throw.
            confirmedRemotely = true;
        } else {
            // The queued body also carries the stay, room, reservation and guest of the verified
            // row, which the request built above isn't given.
            JsonMap body = request.toMap();
            body["stayId"] = row->stayId;
            body["roomId"] = row->roomId;
            body["roomNumber"] = row->roomNumber;
            body["reservationId"] = row->reservationId;
            body["reservationCode"] = row->reservationCode;
            body["guestId"] = textOrNull(row->guestId);
            body["guestName"] = textOrNull(row->guestName);
            HotelOfflinePreparedMutation prepared = _hotel.offline().prepareOfflineMutationForAtomicCommit(
                body, request.targetBoundary, kPostPath, "tenant.sales.write");
            result = HotelPostToRoomResult::fromMap(prepared.optimisticResponse);
            // Nothing is stored yet. The mutation travels inside the completion, so the queued
            // charge can be written in the same transaction as its sale.
            queued.push_back(std::move(prepared.mutation));
            queuedOffline = true;
        }
        // The answer must name this sale and this folio before its room and folio numbers are
        // written into the receipt.
        if (result.sourceSaleId != attempt.saleId || result.folioId != row->folioId) {
            throw hotelFailure("Hotel confirmation did not match the selected room charge.",
                               hotel_code::kPosResponseMismatch);
        }
        // Uses the attempt's ids and time, so the local sale matches what the hotel was sent. An
        // online charge counts as synced from the moment of sale, while a queued one has no synced
        // time until it is delivered. The folio number serves as the payment reference.
        SaleCompletionRequest completion{
            .saleId = attempt.saleId,
            .tenantId = scope.tenantId,
            .storeId = _context.storeProfile.id,
            .deviceId = scope.deviceId,
            .operatorId = op->id,
            .sessionId = shift.id,
            .customerId = request.customerId,
            .customerName = request.customerName,
            .subtotalAmount = totals.subtotal,
            .discountAmount = totals.discount.amount,
            .taxAmount = totals.tax,
            .taxLines = _sellFlow.currentTaxLines(),
            .totalAmount = totals.totalDue,
            .paymentMethod = PaymentMethod::other,
            .notes = receiptNotes(result),
            .paymentReference = result.folioNumber,
            .paymentIdOverride = attempt.paymentId,
            .createdAtOverride = attempt.soldAt,
            .syncedAt = queuedOffline ? std::nullopt : std::optional(attempt.soldAt),
            .queueSync = false,
            .hotelOfflineMutations = std::move(queued),
        };
        sale = co_await _sellFlow.commitBasketSale(std::move(completion));
    } catch (const HotelDesktopException& failure) {
        fail(failure.message());
        co_return std::nullopt;
    } catch (const std::exception&) {
        // Without a confirmation the basket and _attempt are both kept, so pressing again repeats
        // the same charge with the same ids.
        if (!confirmedRemotely) {
            fail("Post-to-room was not committed. The basket is unchanged.");
            co_return std::nullopt;
        }
        // The charge already stands on the folio, so a basket left in place would invite a second
        // one.
        _sellFlow.resetAfterRoomCharge();
        _attempt.reset();
        fail("Room charge was confirmed remotely, but the local receipt could not be saved. The basket was cleared "
             "to prevent a duplicate charge.");
        co_return std::nullopt;
    }

    // If the attempt were kept, the next guest buying the same items from the same operator would
    // match its fingerprint and be given this sale's ids.
    _attempt.reset();
    // Cleared only after the commit, because the totals, lines, tax and discount were read from
    // the live basket until then. What follows relies on the result and the stored sale.
    _sellFlow.resetAfterRoomCharge();
    _hotel.setContext(refreshed);
    const std::string message = queuedOffline ? "Posted to room " + result.roomNumber + " offline \xC2\xB7 queued for Hotel sync."
                                              : "Posted to room " + result.roomNumber + " \xE2\x80\xA2 Receipt " +
                                                    receiptNumberForSale(*sale);
    _context.setStatus(message);
    _sellFlow.showCue({.type = CashierSellFlowCueType::checkoutCompleted,
                       .message = message,
                       .saleId = sale->id,
                       .amount = sale->totalAmount,
                       .methodKey = kMethodKey});
    JsonMap details = JsonMap{{"folioId", result.folioId}, {"roomId", result.roomId}, {"stayId", result.stayId}};
    // The key is present only for queued charges; a confirmed one has no such entry rather than a
    // false.
    if (queuedOffline) details["queuedOffline"] = true;
    // Recorded once the sale is stored, so a failed charge leaves no such event. The event type
    // tells a charge confirmed by the hotel from one still waiting in the queue.
    _context.audit().recordAfterCommit(
        {.eventType = queuedOffline ? "hotel.post_to_room.queued_offline" : "hotel.post_to_room.confirmed",
         .entityType = "sale",
         .entityId = sale->id,
         .details = std::move(details)});
    // Released after the basket, status and cue are settled, so the final notification shows the
    // finished state in one step.
    _context.setBusy(false);
    _context.notify();
    co_return sale;
}

}  // namespace pos
