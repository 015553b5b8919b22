/*
 * Connects the basket view to the selling logic: rebuild() copies the state of the sale into the
 * view's inputs along with callbacks, and each callback starts a step of the sale. Most steps are
 * coroutines that open a dialog, wait, and then act on SellFlow. Both the panel and the sale can
 * change during a wait, so they check a QPointer to the panel before touching its members again.
 * Payments that ask for details are bracketed by opening and ending a payment entry, and a
 * committed sale leads to the receipt preview.
 */
#include "features/sell/basket/cart_panel.h"

#include <qcoro/qcorosignal.h>

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core_domain/entities/system_settings.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/post_to_room/post_to_room_dialogs.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/sell/basket/cart_line_quantity_dialog.h"
#include "features/sell/basket/current_sale_panel.h"
#include "features/sell/basket/quick_sale_dialog.h"
#include "features/sell/basket/sale_discount_dialog.h"
#include "features/sell/held_sales/held_sales_dialog.h"
#include "features/sell/held_sales/hold_sale_name_dialog.h"
#include "features/sell/sell_text.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "features/sell/tenders/split_tender_dialog.h"
#include "features/sell/tenders/tender_reference_dialog.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/hotel/post_to_room.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell/sell_messages.h"

namespace pos {
namespace {

// Keeps "no reason" apart from a reason that is an empty text; the first becomes nullopt.
std::optional<QString> optionalText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return qs(*text);
}

}  // namespace

CartPanel::CartPanel(DemoPosController& controller, std::function<void()> returnFocus, QWidget* parent)
    : QWidget(parent), _controller(controller), _returnFocus(std::move(returnFocus)) {
    setObjectName("sell-cart-panel");
    setAccessibleName("Current sale");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* surface = new SurfaceBox(
        [](const QWidget* self) {
            const auto& colors = appColors(self);
            return BoxStyle{.fill = color(colors.surfaceCard), .border = color(colors.stroke), .radius = 0};
        },
        this);
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    _panel = new CurrentSalePanel(surface);
    inner->addWidget(_panel);
    box->addWidget(surface);
    // Needs _panel, so it comes last; it gives the view its first inputs.
    rebuild();
}

// The inputs are a snapshot. Both the figures and the choice of which callbacks are set stay as
// they are until the next call, so a change in the sale shows only after another rebuild().
void CartPanel::rebuild() {
    SellFlow& sell = _controller.sellFlow();
    const auto& settings = _controller.backOffice().systemSettings();
    // An open payment entry counts as busy too, so the basket cannot be cleared or parked from
    // here while a tender dialog is waiting.
    const bool busy = _controller.isBusy() || sell.isPaymentEntryOpen();
    const bool hasLines = !sell.cart().isEmpty();
    const QPointer<CartPanel> self(this);
    // Wraps an action so that it does nothing once the panel is gone. The inner lambdas use a
    // plain this, which is valid only because of that check. Dropping the returned task with
    // (void) does not stop the work: a QCoro coroutine starts at once and runs on without its task
    // object.
    auto run = [self](auto make) {
        return [self, make] {
            if (self) make();
        };
    };

    CurrentSaleInputs in;
    in.lines = sell.cart().lines();
    in.subtotal = sell.currentSaleSubtotal();
    in.discount = sell.currentSaleDiscountAmount();
    in.tax = sell.currentSaleTaxAmount();
    in.totalDue = sell.currentSaleTotalDue();
    in.checkoutBusy = busy;
    // Clearing and holding need both an idle register and a line in the basket. Opening the held
    // sales below needs only the idle register, as an empty basket is just when one is resumed.
    if (!busy && hasLines) in.onClearCart = run([this] { (void)clearCart(); });
    in.onCustomItem = run([this] { (void)addCustomItem(); });
    in.customItemBlockedReason = optionalText(sell.quickSaleActionBlockedReason());
    if (!busy && hasLines) in.onHold = run([this] { (void)holdCurrentSale(); });
    if (!busy) in.onOpenHeldSales = run([this] { (void)openHeldSales(); });
    in.heldSaleCount = int(sell.heldSales().size());
    in.heldSaleLoadError = optionalText(sell.heldSaleLoadError());
    if (sell.canChooseSaleDiscount()) in.onDiscount = run([this] { (void)chooseSaleDiscount(); });
    in.discountLabel = qs(sell.currentSaleDiscountSelectionLabel());
    if (!sell.canChooseSaleDiscount())
        in.discountUnavailableText = "No active saved discounts are configured. Add one in Settings > Discounts & tax.";
    in.onEditQuantity = [self](const CartLine& line) {
        if (self) (void)self->editQuantity(line);
    };
    // These three act at once on the product id and ask nothing, so unlike editing the quantity
    // they start no coroutine.
    in.onDecrement = [this](const CartLine& line) { _controller.sellFlow().decrementCartLine(line.product.id); };
    in.onIncrement = [this](const CartLine& line) { _controller.sellFlow().incrementCartLine(line.product.id); };
    in.onRemove = [this](const CartLine& line) { _controller.sellFlow().removeCartLine(line.product.id); };
    // No reason turns into an empty text, which the tile reads as not blocked.
    in.sellBlockedReason = qs(sell.sellActionBlockedReason().value_or(""));
    in.showItemImages = settings.showCartItemImages;
    in.dataFolder = qs(_controller.dataDirectory());

    // A reference into the inputs, so everything has to be filled in before they are moved into
    // the view at the end.
    PaymentActionInputs& pay = in.payment;
    pay.cue = sell.sellFlowCue();
    pay.onCash = run([this] { (void)completeCashSale(); });
    pay.onMobileMoney = run([this] { (void)completeReferenceSale(PaymentMethod::mobileMoney); });
    pay.onCard = run([this] { (void)completeReferenceSale(PaymentMethod::card); });
    pay.onBankTransfer = run([this] { (void)completeWithoutDialog(PaymentMethod::bankTransfer); });
    pay.onOther = run([this] { (void)completeWithoutDialog(PaymentMethod::other); });
    pay.onSplit = run([this] { (void)completeSplitTenderSale(); });
    // An empty basket gets no reason here, so the view is not told why a split is refused before
    // there is anything to pay.
    if (hasLines) pay.splitUnavailableReason = optionalText(sell.splitPaymentUnavailableReason());
    if (sell.canCompleteCreditSale()) pay.onCreditSale = run([this] { (void)completeCreditSale(); });
    pay.creditSaleUnavailableReason = optionalText(sell.creditSaleUnavailableReason());
    pay.enabledPaymentMethods = settings.enabledPaymentMethods;
    pay.defaultPaymentMethod = settings.defaultPaymentMethod;
    pay.otherMethodLabel = qs(settings.labelForPaymentMethod(PaymentMethod::other));
    pay.hasLastReceipt = _controller.salesLedger().latestSale().has_value();
    pay.onLastReceipt = run([this] { (void)openLastReceipt(); });
    const PostToRoom& room = _controller.postToRoom();
    pay.showPostToRoom = room.showPostToRoomAction();
    pay.canPostToRoom = room.canPostToRoom();
    pay.postToRoomDisabledReason = optionalText(room.postToRoomDisabledReason());
    pay.onPostToRoom = run([this] { (void)postToRoom(); });
    _panel->setInputs(std::move(in));
}

void CartPanel::showMessage(const QString& message) {
    // Old messages go first, so the newest one does not queue behind them. A blank message
    // therefore just clears what is showing.
    SnackBar::clearAll(this);
    if (!message.trimmed().isEmpty()) SnackBar::show(this, message.trimmed());
}

// Once the payment entry has begun, each way out must end it, or rebuild() would go on seeing the
// register as busy. The argument is true where the payment is given up and false just before the
// sale is completed.
QCoro::Task<void> CartPanel::completeCashSale() {
    const QPointer<CartPanel> self(this);
    SellFlow& sell = _controller.sellFlow();
    if (!sell.beginSellPaymentEntry(PaymentMethod::cash)) {
        showMessage(qs(_controller.statusMessage()));
        co_return;
    }
    const double due = sell.currentSaleTotalDue();
    const auto received = co_await CashTenderDialog::ask(window(), due);
    // The panel was destroyed during the wait, so its members are off limits. The local reference
    // to SellFlow still serves, as it leads to the controller's object and not through this.
    if (!self) {
        sell.endSellPaymentEntry(true);
        co_return;
    }
    if (!received) {
        sell.endSellPaymentEntry(true);
        if (_returnFocus) _returnFocus();
        co_return;
    }
    sell.endSellPaymentEntry(false);
    const auto sale = co_await sell.completeCashSale(PaymentMethod::cash, *received);
    if (!self) co_return;
    // If the sale was not completed there is no value, and this returns without a preview. The
    // focus goes back either way.
    co_await showCommittedReceipt(sale);
    if (self && _returnFocus) _returnFocus();
}

// Shared ending of the reference and split payments. It takes its own QPointer because the preview
// is another wait during which the panel may disappear.
QCoro::Task<void> CartPanel::finishWithReceipt(std::optional<Sale> sale) {
    const QPointer<CartPanel> self(this);
    co_await showCommittedReceipt(std::move(sale));
    if (self && _returnFocus) _returnFocus();
}

// Same bracket as completeCashSale(), for methods that need a reference text instead of an amount
// received.
QCoro::Task<void> CartPanel::completeReferenceSale(PaymentMethod method) {
    const QPointer<CartPanel> self(this);
    SellFlow& sell = _controller.sellFlow();
    if (!sell.beginSellPaymentEntry(method)) {
        showMessage(qs(_controller.statusMessage()));
        co_return;
    }
    std::optional<QString> reference;
    try {
        reference = co_await TenderReferenceDialog::ask(window(), method, sell.currentSaleTotalDue());
    } catch (...) {
        // An exception from the dialog would otherwise skip the code below and leave the payment
        // entry open. It is ended here and the error passed on.
        sell.endSellPaymentEntry(true);
        throw;
    }
    if (!self || !reference) {
        sell.endSellPaymentEntry(true);
        if (self && _returnFocus) _returnFocus();
        co_return;
    }
    sell.endSellPaymentEntry(false);
    // Despite its name the call takes any payment method. There is no cash received, so that
    // argument is nullopt and the reference follows it.
    auto sale = co_await sell.completeCashSale(method, std::nullopt, reference->toStdString());
    if (self) co_await finishWithReceipt(std::move(sale));
}

// Asks first how the total is divided, then for the details of each part in turn. The sale is
// completed only with both tenders in hand; until then nothing has been charged and cancelling at
// any step drops the whole split.
QCoro::Task<void> CartPanel::completeSplitTenderSale() {
    const QPointer<CartPanel> self(this);
    SellFlow& sell = _controller.sellFlow();
    if (!sell.beginSplitPaymentEntry()) {
        showMessage(qs(_controller.statusMessage()));
        co_return;
    }
    std::vector<CheckoutTender> tenders;
    try {
        const auto allocation = co_await SplitTenderDialog::ask(window(), sell.currentSaleTotalDue(),
                                                                _controller.backOffice().systemSettings());
        if (self && allocation) {
            // With 100 due, split into 60 cash and 40 card, the first pass asks for the cash
            // received against 60 and the second for the card reference for 40.
            for (const auto& [method, amount] : {std::pair{allocation->firstMethod, allocation->firstAmount},
                                                 std::pair{allocation->secondMethod, allocation->secondAmount}}) {
                const auto tender = co_await collectSplitTenderDetail(method, amount);
                // Cancelling one part ends the loop, so the second part is not asked for once the
                // first is refused.
                if (!self || !tender) break;
                tenders.push_back(*tender);
            }
        }
    } catch (...) {
        sell.endSellPaymentEntry(true);
        throw;
    }
    // One test covers the different ways of giving up: no allocation or a cancelled first part
    // leaves 0 tenders, a cancelled second part leaves 1.
    if (!self || tenders.size() != 2) {
        sell.endSellPaymentEntry(true);
        if (self && _returnFocus) _returnFocus();
        co_return;
    }
    sell.endSellPaymentEntry(false);
    auto sale = co_await sell.completeTenderedSale(std::move(tenders));
    if (self) co_await finishWithReceipt(std::move(sale));
}

// Returns nullopt when the cashier cancels, which abandons the whole split in the caller.
QCoro::Task<std::optional<CheckoutTender>> CartPanel::collectSplitTenderDetail(PaymentMethod method, double amount) {
    switch (method) {
        case PaymentMethod::bankTransfer:
        case PaymentMethod::other:
            // These methods need no further detail, so the tender is ready without a dialog.
            co_return CheckoutTender{.method = method, .amount = amount};
        case PaymentMethod::cash: {
            const auto received = co_await CashTenderDialog::ask(window(), amount);
            if (!received) co_return std::nullopt;
            // The amount is this tender's share of the sale, while the received amount is what the
            // customer handed over; the two are kept apart.
            co_return CheckoutTender{.method = method, .amount = amount, .cashReceivedAmount = *received};
        }
        case PaymentMethod::mobileMoney:
        case PaymentMethod::card: {
            const auto reference = co_await TenderReferenceDialog::ask(window(), method, amount);
            if (!reference) co_return std::nullopt;
            co_return CheckoutTender{.method = method, .amount = amount, .paymentReference = reference->toStdString()};
        }
    }
    // Reached only if the method holds a value outside the cases above; it is then treated like a
    // cancelled part.
    co_return std::nullopt;
}

// Opens no payment entry, because there is no dialog between the press and the sale during which
// the basket would need holding still.
QCoro::Task<void> CartPanel::completeWithoutDialog(PaymentMethod method) {
    const QPointer<CartPanel> self(this);
    const auto sale = co_await _controller.sellFlow().completeCashSale(method);
    if (!self) co_return;
    co_await showCommittedReceipt(sale);
    if (self && _returnFocus) _returnFocus();
}

// Shows the customer the terms from a quote, and completes the sale only if a second quote taken
// after the answer still agrees with the first.
QCoro::Task<void> CartPanel::completeCreditSale() {
    const QPointer<CartPanel> self(this);
    SellFlow& sell = _controller.sellFlow();
    const std::optional<SellFlow::CreditSaleQuote> quote = sell.creditSaleQuote();
    if (!quote) {
        showMessage(qs(sell.creditSaleUnavailableReason().value_or("This sale cannot go on account now.")));
        co_return;
    }
    // The dialog is a child of the window and can be destroyed along with it, so it is held in a
    // QPointer and tested again before deleteLater().
    QPointer dialog = createCreditSaleConfirmation(window(), *quote);
    dialog->open();
    const bool confirmed = co_await qCoro(dialog.data(), &AppConfirmationDialog::answered);
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    if (!confirmed) {
        if (_returnFocus) _returnFocus();
        co_return;
    }
    // The basket or the customer's account may have changed while the question was open: the checkout checks again,
    // and a sale that no longer matches what was confirmed is asked about afresh.
    const auto now = sell.creditSaleQuote();
    // Only the amount and the customer's name are compared. If 50.00 was confirmed and another
    // line has raised the sale to 62.50, nothing is charged and the cashier has to choose again.
    if (!now || now->amount != quote->amount || now->customerName != quote->customerName) {
        showMessage("The basket or the customer's account changed. Check the sale and choose On account again.");
        co_return;
    }
    const auto sale = co_await sell.completeCreditSale();
    if (!self) co_return;
    co_await showCommittedReceipt(sale);
    if (self && _returnFocus) _returnFocus();
}

// Refreshes the hotel context first, since the checks and the list of targets are read from it.
// Two questions follow, the room and then the confirmation, and cancelling either one leaves the
// sale uncompleted.
QCoro::Task<void> CartPanel::postToRoom() {
    const QPointer<CartPanel> self(this);
    PostToRoom& room = _controller.postToRoom();
    try {
        (void)co_await _controller.hotel().refreshHotelDesktopContext(true);
    } catch (const std::exception&) {
        // The refresh has put its refusal in the status line; the gates below read the context as it stands.
    }
    if (!self) co_return;
    if (!room.showPostToRoomAction() || !room.canPostToRoom()) {
        showMessage(qs(room.postToRoomDisabledReason().value_or(std::string(kHotelOfflineMessage))));
        co_return;
    }
    SellFlow& sell = _controller.sellFlow();
    const QString property = qs(_controller.activeHotelPropertyLabel());
    std::vector<HotelPostToRoomTarget> targets = room.hotelPostToRoomTargets();
    const double due = sell.currentSaleTotalDue();
    const auto target = co_await showHotelPostToRoomLookupDialog(window(), property, std::move(targets), due);
    if (!self || !target) {
        if (self && _returnFocus) _returnFocus();
        co_return;
    }
    // Read again after the lookup dialog, so that the confirmation states the total as it is now
    // and not as it was when the lookup opened.
    const double amount = sell.currentSaleTotalDue();
    const HotelPostToRoomTarget chosen = *target;
    const bool confirmed = co_await showHotelPostToRoomConfirmationDialog(window(), chosen, amount);
    if (!self || !confirmed) {
        if (self && _returnFocus) _returnFocus();
        co_return;
    }
    const std::optional<Sale> sale = co_await room.completePostToRoomSale(chosen);
    if (!self) co_return;
    // No sale means the posting was refused. The reason is in the controller's status message, and
    // the basket view stays as it is without a receipt.
    if (!sale) {
        showMessage(qs(_controller.statusMessage()));
        co_return;
    }
    // The hotel already has the charge (or it is queued with the sale): no sync run is forced here.
    const Sale committed = *sale;
    co_await showSaleReceiptPreview(window(), _controller, committed, false);
    if (self && _returnFocus) _returnFocus();
}

// Returns false without showing anything when there is no sale, so callers can pass on a failed
// checkout's result unchecked.
QCoro::Task<bool> CartPanel::showCommittedReceipt(std::optional<Sale> sale, bool reprint) {
    if (!sale) co_return false;
    // The sync run is started but not awaited, so the receipt does not wait for the network. A
    // reprint commits nothing new and starts none.
    if (!reprint) (void)_controller.connectivity().runPeriodicSyncProtection(true);
    co_await showSaleReceiptPreview(window(), _controller, *sale, reprint);
    co_return true;
}

// Checks the state again instead of relying on the button: the register may have become busy since
// the last rebuild(), and without a latest sale there is nothing to show.
QCoro::Task<void> CartPanel::openLastReceipt() {
    if (_controller.isBusy()) co_return;
    const auto latest = _controller.salesLedger().latestSale();
    if (!latest) co_return;
    const QPointer<CartPanel> self(this);
    co_await showCommittedReceipt(latest, true);
    if (self && _returnFocus) _returnFocus();
}

AppConfirmationDialog* CartPanel::createClearCartConfirmation(QWidget* parent) {
    // "Keep" holds the focus from the start, so an Enter typed out of habit keeps the basket.
    auto* dialog = new AppConfirmationDialog(parent, {.title = "Empty basket?",
                                                      .message = "Remove all items from this sale.",
                                                      .icon = AppIcon::deleteOutline,
                                                      .confirmLabel = "Empty basket",
                                                      .tone = StatusTone::danger,
                                                      .cancelLabel = "Keep",
                                                      .maxWidth = 380});
    dialog->setObjectName("clear-cart-confirmation");
    dialog->frame()->setSubtitle("Cart safety check");
    dialog->frame()->setActions({new StatusBadge("This basket only", StatusTone::neutral),
                                 new StatusBadge("Esc keeps basket", StatusTone::neutral)});
    return dialog;
}

AppConfirmationDialog* CartPanel::createCreditSaleConfirmation(QWidget* parent,
                                                               const SellFlow::CreditSaleQuote& quote) {
    // The due date is turned into local time before it is split into fields, so the cashier reads
    // the shop's own calendar day.
    const DateTime::Fields due = quote.dueDate.toLocal().fields();
    // Terms of 0 days read "today" instead of a count of days.
    const QString days = quote.termsDays == 0 ? QStringLiteral("today")
                                              : counted(quote.termsDays, "day");
    const QString message =
        "Customer: " + qs(quote.customerName) + "\nAmount: " + ghs(quote.amount) + "\nDue: " +
        QString::asprintf("%04d-%02d-%02d", due.year, due.month, due.day) + " (" + days + ")" +
        "\nCredit left after this sale: " + ghs(quote.creditLeftAfter);
    auto* dialog = new AppConfirmationDialog(parent, {.title = "Put this sale on account?",
                                                      .message = message,
                                                      .icon = AppIcon::receipt,
                                                      .confirmLabel = "Put on account",
                                                      .maxWidth = 460});
    dialog->setObjectName("credit-sale-confirmation");
    dialog->frame()->setSubtitle("Check with the customer before charging");
    // The confirm button starts with the focus here, the opposite of the basket clearing question,
    // where "Keep" has it.
    dialog->confirmButton()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

QCoro::Task<void> CartPanel::clearCart() {
    SellFlow& sell = _controller.sellFlow();
    // Used both before and after the question. It reads the controller through this, so after the
    // wait it may be called only once self is known to be alive; the order of the final condition
    // ensures that.
    const auto mayClear = [this, &sell] {
        return !_controller.isBusy() && !sell.isPaymentEntryOpen() && !sell.cart().isEmpty();
    };
    if (!mayClear()) co_return;
    const QPointer<CartPanel> self(this);
    QPointer dialog = createClearCartConfirmation(window());
    dialog->open();
    const bool confirmed = co_await qCoro(dialog.data(), &AppConfirmationDialog::answered);
    if (dialog) dialog->deleteLater();
    // The basket may have changed, or a payment started, while the question was open.
    if (!self || !confirmed || !mayClear()) co_return;
    sell.clearCart();
}

QCoro::Task<void> CartPanel::chooseSaleDiscount() {
    SellFlow& sell = _controller.sellFlow();
    if (_controller.isBusy() || sell.isPaymentEntryOpen() || sell.cart().isEmpty()) co_return;
    const QPointer<CartPanel> self(this);
    const auto token = co_await SaleDiscountDialog::ask(
        window(), sell.currentSaleSubtotal(), _controller.backOffice().systemSettings(), sell.saleDiscountSelection());
    // No token means the dialog was cancelled, and the present discount selection stays untouched.
    if (!self || !token) co_return;
    sell.selectSaleDiscount(*token);
    showMessage(qs(_controller.statusMessage()));
    if (_returnFocus) _returnFocus();
}

QCoro::Task<void> CartPanel::holdCurrentSale() {
    SellFlow& sell = _controller.sellFlow();
    if (_controller.isBusy() || sell.isPaymentEntryOpen() || sell.cart().isEmpty()) co_return;
    // Adds up quantities, not lines: two lines of 2 and 3 are announced as 5 items.
    long long items = 0;
    for (const CartLine& line : sell.cart().lines()) items += line.quantity;
    const QPointer<CartPanel> self(this);
    const auto label = co_await HoldSaleNameDialog::ask(window(), items, sell.currentSaleSubtotal());
    // Cancelling the name question leaves the basket where it is; nothing is parked before a label
    // has come back.
    if (!self || !label) co_return;
    sell.holdCurrentSale(label->toStdString());
    showMessage(qs(_controller.statusMessage()));
    if (_returnFocus) _returnFocus();
}

// The line is taken by value on purpose. The callback passes a reference that may be gone once the
// coroutine has suspended, yet its product id is needed after the wait.
QCoro::Task<void> CartPanel::editQuantity(CartLine line) {
    SellFlow& sell = _controller.sellFlow();
    // While selling is blocked the line may only be lowered.
    std::optional<QuantityLimit> limit;
    // The limit is the line's present quantity, so a blocked line of 4 accepts 1 to 4 in the
    // dialog. A blank reason sets no limit, in step with how the tile judges blocking.
    if (const auto reason = sell.sellActionBlockedReason();
        reason && !QString::fromStdString(*reason).trimmed().isEmpty())
        limit = QuantityLimit{.maxQuantity = line.quantity, .reason = qs(*reason).trimmed()};
    const QPointer<CartPanel> self(this);
    const auto quantity =
        co_await CartLineQuantityDialog::ask(window(), qs(line.product.name), line.quantity, std::move(limit));
    if (!self || !quantity) co_return;
    // Goes by product id, not by position, so lines added or removed during the wait do not shift
    // the change onto another product.
    sell.updateCartLineQuantity(line.product.id, *quantity);
}

QCoro::Task<void> CartPanel::openHeldSales() {
    SellFlow& sell = _controller.sellFlow();
    const QPointer<CartPanel> self(this);
    // The file may have changed on disk since the last look: every listing checks it again.
    sell.reloadHeldSales();
    // Announces the reloaded list before the dialog opens, as the count and the load error that
    // rebuild() copies may have changed.
    _controller.notifyChanged();
    // Resuming a sale or closing the list ends the loop. After a deletion, or a deletion that was
    // declined, the list is shown again with the current held sales.
    while (self) {
        // Worked out anew in each round, because the state can change between two listings. A sale
        // can be resumed only into an empty basket, so the current lines are not mixed with the
        // parked ones.
        const bool canResume = sell.cart().isEmpty() && !_controller.isBusy() && !sell.isPaymentEntryOpen();
        const auto action =
            co_await HeldSalesDialog::ask(window(), sell.heldSales(), canResume, sell.heldSaleLoadError());
        if (!self || !action) co_return;
        if (action->type == HeldSaleDialogActionType::resume) {
            sell.resumeHeldSale(action->heldSaleId);
            showMessage(qs(_controller.statusMessage()));
            if (_returnFocus) _returnFocus();
            co_return;
        }
        // Whatever is not a resume is handled as a deletion from here on; a further action type
        // would need its own branch above.
        ConfirmationRequest request{
            .title = "Delete held sale?",
            .message = "This removes only the parked basket. No stock or payment record will be changed.",
            .icon = AppIcon::deleteOutline,
            .confirmLabel = "Delete",
            .maxWidth = 640};
        const bool confirmed = co_await askAppConfirmation(window(), std::move(request),
                                                           QStringLiteral("delete-held-sale-confirmation"));
        if (!self) co_return;
        if (!confirmed) continue;
        sell.deleteHeldSale(action->heldSaleId);
        showMessage(qs(_controller.statusMessage()));
        if (_returnFocus) _returnFocus();
    }
}

// The checks come after the dialog and not before it, since selling may become blocked while the
// cashier is typing. A blocked sale, a blocked custom item and a refused item each end in a
// message, and the focus goes back in all of them.
QCoro::Task<void> CartPanel::addCustomItem() {
    const QPointer<CartPanel> self(this);
    const auto input = co_await QuickSaleDialog::ask(window());
    if (!self || !input) co_return;
    SellFlow& sell = _controller.sellFlow();
    // This call also publishes the blocked cue, so the controller's listeners are notified to pick
    // it up before the message is shown.
    if (sell.publishSellActionBlockedCue()) {
        _controller.notifyChanged();
        showMessage(qs(_controller.statusMessage()));
    } else if (const auto reason = sell.quickSaleActionBlockedReason()) {
        showMessage(qs(*reason));
    } else {
        try {
            sell.addQuickSaleItem(input->name, input->note, input->quantity, input->price);
        } catch (const std::exception& error) {
            // The register checks the item again; its refusal is the cashier's message.
            showMessage(qs(sell_messages::withoutBadState(error)));
        }
    }
    if (_returnFocus) _returnFocus();
}

}  // namespace pos
