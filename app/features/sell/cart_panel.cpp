/*
 * Shows the sale in progress and carries out its buttons. rebuild() reads a snapshot from the
 * controller's sell flow, settings and ledger, pairs it with callbacks and hands both to the inner
 * panel, so the widget keeps no sale data of its own. The payment callbacks start coroutines that
 * wait for the tender dialog or the sell flow, then show the receipt and give the focus back. Such
 * a wait can outlast the widget, so they hold a QPointer to it and test that before touching
 * members again.
 */
#include "features/sell/cart_panel.h"

#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "app/app_config.h"
#include "core_domain/entities/system_settings.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/cash_tender_dialog.h"
#include "features/receipts/sale_receipt_preview.h"
#include "features/sell/current_sale_panel.h"
#include "features/sell/sell_text.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/sell/sell_flow.h"

namespace pos {
namespace {

// Keeps an absent text apart from an empty one: null stays null, while a present empty string
// comes back as a present, empty QString.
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
    // The colours are looked up from the widget passed in at each call instead of being stored, so
    // a later call can pick up another theme.
    auto* surface = new SurfaceBox([](const QWidget* self) {
        const auto& colors = appColors(self);
        return BoxStyle{.fill = color(colors.surfaceCard), .border = color(colors.stroke), .radius = 0};
    });
    auto* inner = new QVBoxLayout(surface);
    inner->setContentsMargins(0, 0, 0, 0);
    _panel = new CurrentSalePanel;
    inner->addWidget(_panel);
    box->addWidget(surface);
    // Has to come after _panel is created, because rebuild() ends by passing the inputs to it.
    rebuild();
}

void CartPanel::rebuild() {
    SellFlow& sell = _controller.sellFlow();
    const auto& settings = _controller.backOffice().systemSettings();
    // An open payment entry counts as busy too. With three lines in the basket and an entry open,
    // onClearCart, onHold and onOpenHeldSales stay unset, while the per-line callbacks are still
    // supplied.
    const bool busy = _controller.isBusy() || sell.isPaymentEntryOpen();
    const bool hasLines = !sell.cart().isEmpty();
    const QPointer<CartPanel> self(this);
    // Wraps an action so that it does nothing once this panel is gone; the callbacks are stored
    // outside the panel and may be called later.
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
    // The returned task is dropped on purpose: the coroutine carries on by itself and its result
    // is not needed here.
    if (!busy && hasLines) in.onClearCart = run([this] { (void)clearCart(); });
    in.onCustomItem = run([this] { showMessage("Custom items are not available yet."); });
    in.customItemBlockedReason = optionalText(sell.quickSaleActionBlockedReason());
    if (!busy && hasLines) in.onHold = run([this] { showMessage("Holding a sale is not available yet."); });
    if (!busy) in.onOpenHeldSales = run([this] { showMessage("Held sales are not available yet."); });
    in.heldSaleCount = int(sell.heldSales().size());
    in.heldSaleLoadError = optionalText(sell.heldSaleLoadError());
    // The same question decides the handler here and the explanation below, so the panel gets one
    // or the other.
    if (sell.canChooseSaleDiscount()) in.onDiscount = run([this] { showMessage("Sale discounts are not available yet."); });
    in.discountLabel = qs(sell.currentSaleDiscountSelectionLabel());
    if (!sell.canChooseSaleDiscount())
        in.discountUnavailableText = "No active saved discounts are configured. Add one in Settings > Discounts & tax.";
    in.onEditQuantity = [this](const CartLine&) { showMessage("Editing a quantity is not available yet."); };
    // Lines are addressed by product id, not by position, so the call still finds the right one if
    // the order changed since this snapshot.
    in.onDecrement = [this](const CartLine& line) { _controller.sellFlow().decrementCartLine(line.product.id); };
    in.onIncrement = [this](const CartLine& line) { _controller.sellFlow().incrementCartLine(line.product.id); };
    in.onRemove = [this](const CartLine& line) { _controller.sellFlow().removeCartLine(line.product.id); };
    // A missing reason is flattened to an empty string here, unlike the optional texts above.
    in.sellBlockedReason = qs(sell.sellActionBlockedReason().value_or(""));
    in.showItemImages = settings.showCartItemImages;
    in.dataFolder = qs(_controller.config().resolvedDataDirectory());

    // This is a reference into the inputs, so the payment fields must be filled before the inputs
    // are moved into the panel below.
    PaymentActionInputs& pay = in.payment;
    pay.cue = sell.sellFlowCue();
    pay.onCash = run([this] { (void)completeCashSale(); });
    pay.onMobileMoney = run([this] { showUnavailable(PaymentMethod::mobileMoney); });
    pay.onCard = run([this] { showUnavailable(PaymentMethod::card); });
    pay.onBankTransfer = run([this] { (void)completeWithoutDialog(PaymentMethod::bankTransfer); });
    pay.onOther = run([this] { (void)completeWithoutDialog(PaymentMethod::other); });
    pay.onSplit = run([this] { showMessage("Split payment is not available yet."); });
    if (sell.canCompleteCreditSale()) pay.onCreditSale = run([this] { (void)completeCreditSale(); });
    pay.creditSaleUnavailableReason = optionalText(sell.creditSaleUnavailableReason());
    pay.enabledPaymentMethods = settings.enabledPaymentMethods;
    pay.defaultPaymentMethod = settings.defaultPaymentMethod;
    pay.otherMethodLabel = qs(settings.labelForPaymentMethod(PaymentMethod::other));
    pay.hasLastReceipt = _controller.salesLedger().latestSale().has_value();
    pay.onLastReceipt = run([this] { (void)openLastReceipt(); });
    _panel->setInputs(std::move(in));
}

// Earlier messages are cleared first, so messages replace each other instead of queueing. A blank
// message therefore only dismisses what is showing.
void CartPanel::showMessage(const QString& message) {
    SnackBar::clearAll(this);
    if (!message.trimmed().isEmpty()) SnackBar::show(this, message.trimmed());
}

void CartPanel::showUnavailable(PaymentMethod method) {
    showMessage(qs(std::string(label(method))) + " payment is not available yet.");
}

// Opens a payment entry, asks for the cash received and completes the sale with that amount. Once
// beginSellPaymentEntry() has succeeded, each way out must call endSellPaymentEntry(), or
// rebuild() and clearCart() would go on treating the payment as open.
QCoro::Task<void> CartPanel::completeCashSale() {
    const QPointer<CartPanel> self(this);
    SellFlow& sell = _controller.sellFlow();
    if (!sell.beginSellPaymentEntry(PaymentMethod::cash)) {
        showMessage(qs(_controller.statusMessage()));
        co_return;
    }
    const double due = sell.currentSaleTotalDue();
    const auto received = co_await CashTenderDialog::ask(window(), due);
    if (!self) {
        // The panel is gone, but the entry still has to be closed. That works because the sell
        // flow is held in a local reference and not reached through a member.
        sell.endSellPaymentEntry(true);
        co_return;
    }
    if (!received) {
        sell.endSellPaymentEntry(true);
        if (_returnFocus) _returnFocus();
        co_return;
    }
    // Passing false marks the path where the sale goes ahead; both abandoned paths pass true. The
    // entry is closed before the sale is completed.
    sell.endSellPaymentEntry(false);
    const auto sale = co_await sell.completeCashSale(PaymentMethod::cash, *received);
    if (!self) co_return;
    co_await showCommittedReceipt(sale);
    // The panel is tested again because the receipt preview was another wait. Focus also returns
    // when no sale came back, since the receipt step then ends at once.
    if (self && _returnFocus) _returnFocus();
}

// Completes the sale for methods that ask nothing of the cashier: no payment entry is opened and
// no received amount is passed on.
QCoro::Task<void> CartPanel::completeWithoutDialog(PaymentMethod method) {
    const QPointer<CartPanel> self(this);
    const auto sale = co_await _controller.sellFlow().completeCashSale(method);
    if (!self) co_return;
    co_await showCommittedReceipt(sale);
    if (self && _returnFocus) _returnFocus();
}

QCoro::Task<void> CartPanel::completeCreditSale() {
    const QPointer<CartPanel> self(this);
    const auto sale = co_await _controller.sellFlow().completeCreditSale();
    if (!self) co_return;
    co_await showCommittedReceipt(sale);
    if (self && _returnFocus) _returnFocus();
}

// Gives back false when there is no sale to show. The sale is taken by value so that it lives in
// the coroutine for as long as the preview is open. No member is used after the wait, so the panel
// may be destroyed meanwhile.
QCoro::Task<bool> CartPanel::showCommittedReceipt(std::optional<Sale> sale, bool reprint) {
    if (!sale) co_return false;
    // Only a newly committed sale starts the sync; a reprint adds nothing to send. The result is
    // not awaited, so the receipt does not wait for it.
    if (!reprint) (void)_controller.connectivity().runPeriodicSyncProtection(true);
    co_await showSaleReceiptPreview(window(), _controller, *sale, reprint);
    co_return true;
}

QCoro::Task<void> CartPanel::openLastReceipt() {
    if (_controller.isBusy()) co_return;
    // Read at the moment of the click, so a sale made after the last rebuild() is the one shown.
    const auto latest = _controller.salesLedger().latestSale();
    if (!latest) co_return;
    const QPointer<CartPanel> self(this);
    co_await showCommittedReceipt(latest, true);
    if (self && _returnFocus) _returnFocus();
}

// Checks the basket, asks for confirmation, then checks again before clearing, because the
// callback may come from an older snapshot.
QCoro::Task<void> CartPanel::clearCart() {
    SellFlow& sell = _controller.sellFlow();
    if (_controller.isBusy() || sell.isPaymentEntryOpen() || sell.cart().isEmpty()) co_return;
    const QPointer<CartPanel> self(this);
    // The dialog belongs to the window and can be destroyed with it during the wait; the QPointer
    // then turns null and the cleanup is skipped.
    QPointer dialog = new AppConfirmationDialog(
        window(), {.title = "Clear cart?",
                   .message = "This removes every item from the current sale. No stock or payment record will be changed.",
                   .icon = AppIcon::deleteOutline,
                   .confirmLabel = "Clear cart",
                   .tone = StatusTone::danger});
    dialog->setObjectName("clear-cart-confirmation");
    dialog->open();
    const bool confirmed = co_await qCoro(dialog.data(), &AppConfirmationDialog::answered);
    // Deletion is deferred because this code resumes from the dialog's own signal.
    if (dialog) dialog->deleteLater();
    // The panel must be tested before the next check, which reads _controller through it.
    if (!self || !confirmed) co_return;
    // The basket may have changed while the question was open.
    if (_controller.isBusy() || sell.isPaymentEntryOpen() || sell.cart().isEmpty()) co_return;
    sell.clearCart();
}

}  // namespace pos
