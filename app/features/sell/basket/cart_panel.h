#pragma once

#include <qcoro/qcorotask.h>

#include <QWidget>

#include "providers/sell/sell_flow.h"
#include <functional>
#include <optional>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/payment_method.h"
#include "sales/cart.h"
#include "sales/checkout_tender.h"

namespace pos {

class AppConfirmationDialog;
class CurrentSalePanel;
class DemoPosController;

// The basket column: reads the controller into the current sale panel on every rebuild and runs the flows behind
// its actions (tenders, receipt after a sale, last receipt, clear). Every decision stays in the controller.
class CartPanel : public QWidget {
    Q_OBJECT
public:
    CartPanel(DemoPosController& controller, std::function<void()> returnFocus, QWidget* parent = nullptr);

    void rebuild();
    CurrentSalePanel* panel() const { return _panel; }

    // Cash: the basket is held in a payment entry while the dialog is open, so the change shown is the sale's.
    QCoro::Task<void> completeCashSale();
    // Mobile money and card: the payment entry holds the basket while the cashier records the external reference;
    // it is closed before the commit, which the controller refuses while an entry is open.
    QCoro::Task<void> completeReferenceSale(PaymentMethod method);
    // Two tenders: the split dialog, then each part's own dialog (none for bank transfer and other).
    QCoro::Task<void> completeSplitTenderSale();
    // Bank transfer and Other: the whole amount due at once, no dialog.
    QCoro::Task<void> completeWithoutDialog(PaymentMethod method);
    QCoro::Task<void> completeCreditSale();
    // Charges the basket to a hotel room: refresh the hotel context, check the gates, pick the stay, confirm, post.
    QCoro::Task<void> postToRoom();
    // Forces a sync run without waiting, then shows the receipt and waits until it is closed.
    QCoro::Task<bool> showCommittedReceipt(std::optional<Sale> sale, bool reprint = false);
    QCoro::Task<void> openLastReceipt();
    QCoro::Task<void> clearCart();
    static AppConfirmationDialog* createClearCartConfirmation(QWidget* parent);
    // The question before a sale goes on a customer's account: who, how much, when it falls due and the credit left.
    // "Put on account" holds the focus, so Enter charges the account once read; Escape leaves the basket.
    static AppConfirmationDialog* createCreditSaleConfirmation(QWidget* parent, const SellFlow::CreditSaleQuote& quote);
    QCoro::Task<void> chooseSaleDiscount();
    QCoro::Task<void> editQuantity(CartLine line);
    // Basket tools: park the basket, resume or delete a parked one, add a custom-priced item.
    QCoro::Task<void> holdCurrentSale();
    QCoro::Task<void> openHeldSales();
    QCoro::Task<void> addCustomItem();
    // Clears the snack bars on screen and shows `message`.
    void showMessage(const QString& message);

private:
    // One tender of a split part, or none when its dialog was cancelled.
    QCoro::Task<std::optional<CheckoutTender>> collectSplitTenderDetail(PaymentMethod method, double amount);
    QCoro::Task<void> finishWithReceipt(std::optional<Sale> sale);

    DemoPosController& _controller;
    std::function<void()> _returnFocus;
    CurrentSalePanel* _panel;
};

}  // namespace pos
