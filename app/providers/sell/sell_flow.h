#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/customer.h"
#include "core_domain/entities/discount_rule.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/enums/payment_method.h"
#include "providers/sell/cashier_sell_flow_cue.h"
#include "providers/sell/sale_pricing.h"
#include "sales/cart.h"
#include "sales/checkout_service.h"
#include "sales/checkout_tender.h"
#include "sales/held_sale_store.h"

namespace pos {

class BackOffice;
class ControllerContext;
class CustomerBook;
class Shifts;
class SignIn;

// Everything between the first scan and the committed sale: the basket, the discount and tax of the sale being rung
// up, held sales, the payment entry and the checkout. The sell screen calls these members; the keyboard wedge and
// the scan field both hand a scan to handleBarcode (once per physical scan: the screen must not also submit it).
//
// Outcomes go to the controller's status line and to sellFlowCue(); every command notifies. Nothing throws to the
// screen except addQuickSaleItem, whose refusals are the quick-sale dialog's messages. Basket commands write
// nothing to the database and do not use the busy flag: the sell guard refuses them while a command runs, while a
// payment entry is open and for an operator without the Sell permission (lowering a quantity stays allowed).
class SellFlow {
public:
    SellFlow(ControllerContext& context, const SignIn& signIn, Shifts& shifts, BackOffice& backOffice,
             const CustomerBook& customers);
    ~SellFlow();
    SellFlow(const SellFlow&) = delete;
    SellFlow& operator=(const SellFlow&) = delete;

    // --- State -----------------------------------------------------------------------------------------------------
    const Cart& cart() const { return _cart; }
    const CashierSellFlowCue& sellFlowCue() const { return _cue; }
    // A cue raised outside the sell flow (receipt print outcomes); the publisher notifies.
    void showCue(CashierSellFlowCue cue) { _cue = std::move(cue); }
    const std::optional<std::string>& selectedCustomerId() const { return _selectedCustomerId; }
    // The attached customer as stored now; none when none is attached or it was removed.
    std::optional<Customer> selectedCustomer() const;
    // "default", "none" or "rule:<id>".
    const std::string& saleDiscountSelection() const { return _discountSelection; }
    bool isPaymentEntryOpen() const { return _paymentEntryOpen; }
    // The method of an open single-method entry; none for a split entry or no entry.
    const std::optional<PaymentMethod>& paymentEntryMethod() const { return _paymentEntryMethod; }

    // --- Basket (basket.cpp) ---------------------------------------------------------------------------------------
    void handleBarcode(const std::string& code);
    void addToCart(const Product& product);
    void incrementCartLine(const std::string& productId);
    void decrementCartLine(const std::string& productId);
    void removeCartLine(const std::string& productId);
    // Clamped to 0 .. the product's sell limit; 0 removes the line. Raising needs the sell guard, lowering does not.
    void updateCartLineQuantity(const std::string& productId, std::int64_t quantity);
    // Also detaches the customer and returns the discount to "default"; announce=false keeps the status line.
    void clearCart(bool announce = true);
    // Attach (re-read from the store) or detach (nullopt).
    void selectCustomer(const std::optional<Customer>& customer);
    // A custom-priced service line that exists only in the basket; managers only. Throws StateError on refusal.
    Product addQuickSaleItem(const std::string& name, const std::optional<std::string>& note, std::int64_t quantity,
                             double unitPrice);
    // The sell guard: true (status and a scanIgnored cue set, no notification) when basket changes are refused now.
    bool publishSellActionBlockedCue(const std::optional<std::string>& scannedCode = std::nullopt);
    std::optional<std::string> sellActionBlockedReason() const;
    bool sellActionsBlocked() const { return sellActionBlockedReason().has_value(); }
    std::optional<std::string> quickSaleActionBlockedReason() const;
    // 999,999 for a product that does not affect inventory; 0 when unavailable or expired; else its stock.
    std::int64_t sellLimitFor(const Product& product) const;

    // --- Discount, tax and totals (totals.cpp) ---------------------------------------------------------------------
    void selectSaleDiscount(const std::string& token);
    std::string currentSaleDiscountSelectionLabel() const;
    bool canChooseSaleDiscount() const;
    std::vector<DiscountRule> activeSaleDiscountRules() const;
    double currentSaleSubtotal() const { return _cart.subtotal(); }
    double currentSaleDiscountAmount() const;
    double currentSaleTaxAmount() const;
    double currentSaleTotalDue() const;
    sale_pricing::BasketTotals currentTotals() const;
    // The tax lines the sale would store.
    std::vector<SaleTaxLine> currentTaxLines() const;
    bool usesGhanaTaxBreakdown() const;

    // --- Held sales (held_sales.cpp) -------------------------------------------------------------------------------
    // This register's held sales, newest first, as last loaded.
    const std::vector<HeldSaleDraft>& heldSales() const { return _heldSales; }
    // Set while the held-sales file fails its checks; hold, resume and delete are refused with it meanwhile.
    const std::optional<std::string>& heldSaleLoadError() const { return _heldSaleLoadError; }
    bool holdCurrentSale(const std::string& label);
    // The id is taken by value: callers often pass one that lives in heldSales(), which these commands reload.
    bool resumeHeldSale(std::string id);
    bool deleteHeldSale(std::string id);
    // Start-up and scope changes.
    void reloadHeldSales();
    const HeldSaleStore& heldSaleStore() const { return _heldSaleStore; }

    // --- Payment entry and checkout (checkout.cpp) -----------------------------------------------------------------
    // Order: begin an entry -> tender dialog -> endSellPaymentEntry -> completeCashSale / completeTenderedSale.
    bool beginSellPaymentEntry(PaymentMethod method);
    bool beginSplitPaymentEntry();
    // Why a split cannot start now, basket and sell guard aside: fewer than two methods, or too little due for two
    // parts of at least GHS 0.01.
    std::optional<std::string> splitPaymentUnavailableReason() const;
    void endSellPaymentEntry(bool cancelled);
    // Any single-tender sale: one tender of the method for the amount due.
    QCoro::Task<std::optional<Sale>> completeCashSale(PaymentMethod method,
                                                      std::optional<double> cashReceivedAmount = std::nullopt,
                                                      std::optional<std::string> paymentReference = std::nullopt);
    // One to five tenders (a split), or none with a receivable for a sale on account.
    QCoro::Task<std::optional<Sale>> completeTenderedSale(std::vector<CheckoutTender> tenders,
                                                          std::int64_t receivableMinor = 0,
                                                          std::optional<int> creditTermsDays = std::nullopt);
    // The whole amount due on the selected customer's account.
    QCoro::Task<std::optional<Sale>> completeCreditSale();
    // What a sale on account would charge now, for the cashier to confirm first; none when it cannot be made.
    struct CreditSaleQuote {
        std::string customerName;
        double amount = 0;
        DateTime dueDate;
        int termsDays = 0;
        double creditLeftAfter = 0;  // the customer's credit limit less what they owe, after this sale
    };
    std::optional<CreditSaleQuote> creditSaleQuote() const;
    std::optional<std::string> creditSaleUnavailableReason() const;
    bool canCompleteCreditSale() const;
    std::optional<std::string> checkoutAmountValidationError() const;
    static std::optional<std::string> checkoutTenderValidationError(const std::vector<CheckoutTender>& tenders,
                                                                    double due);
    void publishCheckoutValidationFailure(const std::string& message, PaymentMethod method);

    // What the receipts family does with each committed sale. The sale stands whatever they do: their failures are
    // reported beside it, never as a failed checkout.
    struct CommittedSaleHooks {
        // After the audit and receipt event are recorded: the receipt text the preview shows.
        std::function<std::string(const Sale&)> renderReceipt;
        // Once the checkout has finished (basket free again): a print on the printer the settings choose, with the
        // completed status as its success message. Sets the status and print cue itself.
        std::function<QCoro::Task<void>(Sale, std::string)> printReceipt;
    };
    void setCommittedSaleHooks(CommittedSaleHooks hooks) { _committedSaleHooks = std::move(hooks); }
    // The last committed sale of this till with its rendered receipt (empty text when rendering failed).
    struct CommittedReceipt {
        Sale sale;
        std::string text;
    };
    const std::optional<CommittedReceipt>& lastCommittedReceipt() const { return _lastCommittedReceipt; }

    // --- A basket charged to a hotel room (providers/hotel) ---------------------------------------------------------
    // Lowers lines past their stock and publishes the stock-limit cues; true when it lowered any.
    bool clampBasketToStock() { return clampCartToAvailableStock(); }
    // Commits the basket as the request describes (one transaction with its queued hotel write) and empties it.
    QCoro::Task<Sale> commitBasketSale(SaleCompletionRequest request);
    // After a room charge: the basket emptied (when it is not already), no customer, the default discount.
    void resetAfterRoomCharge();

private:
    // The context empties the basket for sign-out and an ended support session.
    friend class ControllerContext;
    friend struct ControllerInternals;

    // basket.cpp
    void abandonBasket();
    bool canAddToCart(const Product& product) const;
    std::optional<CartLine> cartLineFor(const std::string& productId) const;
    void publishStockLimitCue(const Product& product);
    // money::outOfRangeMessage for "Line total" or "Basket total" when the product's line at `quantity` would take
    // either out of the money range; none when it fits.
    std::optional<std::string> basketRangeRefusal(const Product& product, std::int64_t quantity) const;
    // basketRangeRefusal as the status and a cue; true when the change is refused.
    bool publishBasketRangeRefusal(const Product& product, std::int64_t quantity);
    bool clampCartToAvailableStock();
    bool busyOrEntryRefused();
    void setCue(CashierSellFlowCue cue) { _cue = std::move(cue); }
    std::optional<Customer> customerById(const std::string& id) const;
    void resetAfterSale();

    // held_sales.cpp
    HeldSaleScope heldSaleScope() const;
    std::string normalizeHeldSaleLabel(const std::string& label) const;

    // checkout.cpp
    std::optional<std::string> checkoutNotes() const;
    std::string methodKeyFor(const std::vector<CheckoutTender>& tenders, std::int64_t receivableMinor) const;
    std::vector<CheckoutTender> normalizeTenders(const std::vector<CheckoutTender>& tenders) const;
    bool refuseReusedReference(const std::vector<CheckoutTender>& tenders, const std::string& methodKey);
    QCoro::Task<Sale> commitSale(const std::vector<CheckoutTender>& tenders, std::int64_t receivableMinor,
                                 std::optional<int> creditTermsDays);
    void recordCommittedSale(const Sale& sale, const std::string& methodKey, std::int64_t receivableMinor,
                             std::size_t tenderCount);

    ControllerContext& _context;
    const SignIn& _signIn;
    Shifts& _shifts;
    BackOffice& _backOffice;
    const CustomerBook& _customers;
    Cart _cart;
    CashierSellFlowCue _cue{};
    std::string _discountSelection{sale_pricing::kDefaultToken};
    std::optional<std::string> _selectedCustomerId{};
    // Set while a tender entry is open.
    bool _paymentEntryOpen = false;
    std::optional<PaymentMethod> _paymentEntryMethod{};
    HeldSaleStore _heldSaleStore;
    std::vector<HeldSaleDraft> _heldSales{};
    std::optional<std::string> _heldSaleLoadError{};
    CommittedSaleHooks _committedSaleHooks{};
    std::optional<CommittedReceipt> _lastCommittedReceipt{};
};

}  // namespace pos
