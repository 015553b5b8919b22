/*
 * Runs the shift actions as coroutines: check rights and activity, ask in a dialog, read the typed
 * amount, call the controller's shifts and show its status message through note(). Each co_await
 * lets other work run, so what was checked before it may no longer hold after it. Closing is the
 * longest path, because a basket question and a cash count both come between the first check and
 * the write.
 */
#include "features/sell/shift/sell_shift_flows.h"

#include <QPointer>

#include "core_domain/text.h"
#include "core_domain/value_objects/money_range.h"
#include "design_system/components/snack_bar.h"
#include "features/sell/sell_text.h"
#include "features/shifts/shift_dialogs.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell/sell_flow.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"

namespace pos {
namespace {

std::optional<std::string> blankToNone(const QString& text) { return text::trimToNull(text.toStdString()); }

}  // namespace

SellShiftFlows::SellShiftFlows(DemoPosController& controller, QWidget* page)
    : QObject(page), _controller(controller), _page(page) {}

// An open payment entry counts as busy too, so a shift flow does not start in the middle of a
// payment.
bool SellShiftFlows::isBusy() const { return _controller.isBusy() || _controller.sellFlow().isPaymentEntryOpen(); }

// The trimmed text is stored even when blank, so a blank note resets lastNote() but leaves the
// snack bars alone. Otherwise older bars go first and the newest message stands by itself.
void SellShiftFlows::note(const QString& text) {
    _lastNote = text.trimmed();
    if (_lastNote.isEmpty()) return;
    SnackBar::clearAll(_page);
    SnackBar::show(_page, _lastNote);
}

QCoro::Task<void> SellShiftFlows::openShift() {
    // This pointer lives in the coroutine's own frame and turns null when the flows object is
    // destroyed. It has to be tested after every co_await, before a member is touched.
    const QPointer<SellShiftFlows> self(this);
    if (!_controller.signIn().canManageShifts()) co_return note("Manager approval needed to open shift.");
    // A busy register is not a missing right: say what is really in the way.
    if (isBusy()) co_return note("Shift open paused while another action finishes.");
    const auto entry = co_await shift_dialogs::askOpenShift(_page);
    if (!entry || !self) co_return;
    const auto opening = readCashAmount(entry->openingCash);
    if (!opening || *opening < 0) co_return note("Enter a valid opening cash amount of zero or more.");
    co_await _controller.shifts().openShift(blankToNone(entry->notes), *opening);
    if (!self) co_return;
    note(qs(_controller.statusMessage()));
}

QCoro::Task<void> SellShiftFlows::recordCashMovement() {
    const QPointer<SellShiftFlows> self(this);
    if (!_controller.currentSession() || isBusy()) co_return;
    if (!_controller.signIn().canManageShifts()) co_return note("Manager approval needed for cash changes.");
    const auto entry = co_await shift_dialogs::askCashMovement(_page);
    if (!entry || !self) co_return;
    const auto amount = readCashAmount(entry->amount);
    // Zero is refused here, while openShift() accepts it as an opening float. The sign carries no
    // meaning: the kind of movement travels separately in entry->type.
    if (!amount || *amount <= 0) co_return note("Enter a valid cash amount greater than zero.");
    co_await _controller.shifts().recordCashMovement(blankToNone(entry->note), entry->type, *amount);
    if (!self) co_return;
    note(qs(_controller.statusMessage()));
}

// This only asks. The basket is emptied in closeShift(), after the close has gone through.
QCoro::Task<bool> SellShiftFlows::confirmDiscardCartBeforeShiftClose() {
    if (_controller.sellFlow().cart().isEmpty()) co_return true;
    co_return co_await shift_dialogs::confirmDiscardBasket(_page);
}

QCoro::Task<void> SellShiftFlows::closeShift() {
    const QPointer<SellShiftFlows> self(this);
    const auto open = _controller.currentSession();
    if (!open || isBusy()) co_return;
    if (!_controller.signIn().canManageShifts()) co_return note("Manager approval needed to close shift.");
    // Remembered before the question, so lines that reach an empty basket while the dialogs are
    // open are not cleared later without the cashier having agreed.
    const bool hadLines = !_controller.sellFlow().cart().isEmpty();
    const bool goOn = co_await confirmDiscardCartBeforeShiftClose();
    if (!goOn || !self) co_return;

    Shifts& shifts = _controller.shifts();
    // The session is read again because the basket question may have taken a while. The copy fixes
    // the id and expected cash from before the count, to be held against the values found after
    // it.
    const auto atOpen = _controller.currentSession();
    if (!atOpen) co_return;
    const ShiftCountBasis basis{atOpen->id, shifts.expectedCashForSession(*atOpen)};
    const auto entry = co_await shift_dialogs::askShiftCount(_page, qs(atOpen->notes.value_or("")));
    if (!entry || !self) co_return;
    const auto counted = readCashAmount(entry->counted);
    if (!counted || *counted < 0) co_return note("Enter a valid counted cash amount of zero or more.");
    if (money::isAboveEnteredRange(*counted)) co_return note(qs(money::outOfRangeMessage("Closing cash")));

    // The count stands only for the drawer it was taken from: re-check what may have moved while it was typed.
    if (isBusy()) co_return note("Shift close paused while another action finishes.");
    if (!_controller.signIn().canManageShifts()) co_return note("Manager approval needed to close shift.");
    if (const auto stale =
            staleShiftCountReason(basis, _controller.currentSession(),
                                  [&shifts](const SessionRecord& s) { return shifts.expectedCashForSession(s); })) {
        co_return note(*stale);
    }
    co_await shifts.closeSession(blankToNone(entry->notes), *counted);
    if (!self) co_return;
    SellFlow& sell = _controller.sellFlow();
    // The basket is cleared only if no session is left and it already had lines at the start.
    // After a failed close the session is still open, so the basket stays.
    if (!_controller.currentSession() && hadLines && !sell.cart().isEmpty()) sell.clearCart(false);
    note(qs(_controller.statusMessage()));
}

}  // namespace pos
