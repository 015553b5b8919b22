/*
 * Runs the basket side of selling: a command passes a gate, then the stock and money rules, and
 * only then changes the cart. handleBarcode trims and looks up a scan and hands the product to
 * addToCart, which applies canAddToCart and the range check. The cart, the selected customer id,
 * the discount selection and the payment-entry flag are shared with the checkout code; while
 * payment entry is open, the cart commands here refuse. The publish helpers set status and cue but
 * leave the notify to their caller. Checkout runs clampCartToAvailableStock before it commits a
 * sale.
 */
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/inventory_service.h"
#include "platform/path_join.h"
#include "providers/audit_trail.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

// Checkout has the same ceiling as kMaxBasketQuantity. Raising this one alone would let
// updateCartLineQuantity accept lines that checkoutAmountValidationError then refuses.
constexpr std::int64_t kUntrackedSellLimit = 999'999;
// The refusal texts in addQuickSaleItem spell out 120 and 240, so a changed limit needs its text
// changed too.
constexpr std::size_t kQuickSaleNameLimit = 120;
constexpr std::size_t kQuickSaleNoteLimit = 240;
constexpr std::string_view kEmDashSeparator = " \xE2\x80\x94 ";

// Whole pesewas only: a sale at a price between them could be completed but never refunded.
bool hasSellablePrice(const Product& product) {
    // Zero passes, so a free catalogue item can be added, whereas addQuickSaleItem insists on a
    // price above zero.
    return product.unitPrice >= 0 && money::tryMinorUnits(product.unitPrice).has_value();
}

}  // namespace

SellFlow::SellFlow(ControllerContext& context, const SignIn& signIn, Shifts& shifts, BackOffice& backOffice,
                   const CustomerBook& customers)
    : _context(context),
      _signIn(signIn),
      _shifts(shifts),
      _backOffice(backOffice),
      _customers(customers),
      _heldSaleStore(std::filesystem::path(
          platform::joinPath(context.config.resolvedDataDirectory(), std::string(HeldSaleStore::kFileName)))) {
    // The context gets a plain pointer back to this object. The destructor clears it, so the
    // context has to outlive the flow.
    _context._sellFlow = this;
}

SellFlow::~SellFlow() { _context._sellFlow = nullptr; }

// Resets without any gate and without a notify, so the caller decides when this is allowed and
// tells the listeners. Unlike clearCart it also closes an open payment entry.
void SellFlow::abandonBasket() {
    _cart.clear();
    _selectedCustomerId.reset();
    _discountSelection = std::string(sale_pricing::kDefaultToken);
    _paymentEntryMethod.reset();
    _paymentEntryOpen = false;
    _cue = CashierSellFlowCue::readyCue();
}

// Only the id is held between calls; the customer is looked up afresh each time, so a customer
// that can no longer be found gives none even though an id is still selected.
std::optional<Customer> SellFlow::selectedCustomer() const {
    if (!_selectedCustomerId) return std::nullopt;
    return customerById(*_selectedCustomerId);
}

std::optional<Customer> SellFlow::customerById(const std::string& id) const { return _customers.customerById(id); }

// --- Guards -----------------------------------------------------------------------------------------------------------

std::optional<std::string> SellFlow::sellActionBlockedReason() const {
    // Covers payment entry and permission but not a busy register; publishSellActionBlockedCue
    // adds that case. The open entry comes first, so it is the reason shown when both apply.
    if (_paymentEntryOpen) return "Finish or cancel the current payment before changing the basket.";
    if (!_signIn.canSell()) return "Your operator account does not have Sell permission.";
    return std::nullopt;
}

std::optional<std::string> SellFlow::quickSaleActionBlockedReason() const {
    if (_paymentEntryOpen) return "Finish or cancel the current payment before adding a custom-priced item.";
    if (!_signIn.canSell()) return "Your operator account does not have Sell permission.";
    // The extra rule over ordinary selling: a manager check on top of the Sell permission, because
    // here the price is typed in and does not come from a stored product.
    if (!_signIn.isManager()) return "Custom-priced items require a manager, admin, or owner account.";
    return std::nullopt;
}

// The full gate for commands that add to a sale. Returns true when the command must stop, with
// status and cue already set; the caller still has to notify. A busy register is reported ahead of
// the other reasons.
bool SellFlow::publishSellActionBlockedCue(const std::optional<std::string>& scannedCode) {
    const std::optional<std::string> reason =
        _context.isBusy() ? std::optional<std::string>("Register is finishing the current action. Wait before "
                                                       "changing the basket.")
                          : sellActionBlockedReason();
    if (!reason) return false;
    _context.setStatus(*reason);
    CashierSellFlowCue cue{.type = CashierSellFlowCueType::scanIgnored, .message = *reason};
    // A code that is blank after trimming is left out of the cue and not stored as an empty
    // string.
    if (scannedCode) cue.scannedCode = text::trimToNull(scannedCode);
    setCue(std::move(cue));
    return true;
}

// The lighter gate, for commands that may also shrink or empty the basket: it ignores the Sell
// permission, so an operator without it can still remove lines. Either condition tested here also
// gives publishSellActionBlockedCue a reason, so a refusal is always explained. It notifies by
// itself, so callers just return.
bool SellFlow::busyOrEntryRefused() {
    if (!_context.isBusy() && !_paymentEntryOpen) return false;
    publishSellActionBlockedCue();
    _context.notify();
    return true;
}

// --- Stock rules ------------------------------------------------------------------------------------------------------

std::int64_t SellFlow::sellLimitFor(const Product& product) const {
    if (!product.affectsInventory()) return kUntrackedSellLimit;
    if (!product.isAvailable || product.isExpired(_context.clock.nowUtc())) return 0;
    // Negative stock counts as none: -2 on hand gives a limit of 0. updateCartLineQuantity relies
    // on the result never being below zero.
    return std::max<std::int64_t>(product.stockOnHand, 0);
}

// Returns a copy, so callers can go on using the line and its product after the cart has changed
// or dropped it.
std::optional<CartLine> SellFlow::cartLineFor(const std::string& productId) const {
    const CartLine* line = _cart.lineOf(productId);
    return line ? std::optional<CartLine>(*line) : std::nullopt;
}

bool SellFlow::canAddToCart(const Product& product) const {
    if (!hasSellablePrice(product) || !product.isAvailable) return false;
    if (product.isExpired(_context.clock.nowUtc())) return false;
    if (!product.affectsInventory()) return true;
    if (product.stockOnHand <= 0) return false;
    const CartLine* line = _cart.lineOf(product.id);
    // Asks whether one more unit fits: with 3 in stock a line of 2 may grow, a line of 3 may not.
    // A product not yet in the basket counts as 0.
    return (line ? line->quantity : 0) < product.stockOnHand;
}

// Tests in the same order as canAddToCart, so the message names the rule that refused. A rule
// added there needs its branch here, or the cashier is given the wrong reason.
void SellFlow::publishStockLimitCue(const Product& product) {
    std::string message;
    if (!hasSellablePrice(product)) {
        message = product.name + " has an invalid selling price and cannot be added";
    } else if (!product.isAvailable) {
        message = product.name + " is unavailable for sale";
    } else if (product.isExpired(_context.clock.nowUtc())) {
        message = product.name + " is expired and cannot be sold";
    } else if (product.affectsInventory() && product.stockOnHand > 0) {
        message = "Only " + std::to_string(product.stockOnHand) + " in stock";
    } else if (product.affectsInventory()) {
        message = product.name + " is out of stock";
    } else {
        // Reachable from updateCartLineQuantity, when an untracked product is asked for in a
        // quantity above kUntrackedSellLimit.
        message = product.name + " is available as a non-stock item";
    }
    // The status takes its text before the cue moves the string away; swapping the two would
    // publish an empty status.
    _context.setStatus(message);
    setCue({.type = CashierSellFlowCueType::scanIgnored,
            .message = std::move(message),
            .productId = product.id,
            .scannedCode = product.barcode});
}

// Prices the basket as if the product already had the given quantity, without changing the cart.
// With one line of 250 pesewas x 2, asking for 3 tests 750, not 500 + 750. Returns the refusal
// text, or none when every line and the sum are in range.
std::optional<std::string> SellFlow::basketRangeRefusal(const Product& product, std::int64_t quantity) const {
    // Sums of lines already within range cannot overflow: a basket holds far fewer than 90 million of them.
    std::int64_t basket = 0;
    // Tells a changed line from a new one: a product that is not in the basket has not been summed
    // by the loop and is added after it.
    bool counted = false;
    for (const CartLine& line : _cart.lines()) {
        const bool changed = line.product.id == product.id;
        counted = counted || changed;
        const std::int64_t lineQuantity = changed ? quantity : line.quantity;
        const std::int64_t minor = money::tryMinorUnits(line.product.unitPrice).value_or(0);
        // Each line is checked before its product is added to the sum, so the multiplication below
        // runs on values already accepted.
        if (auto refusal = money::enteredTotalRefusal(minor, lineQuantity, "Line total")) return refusal;
        basket += minor * lineQuantity;
    }
    if (!counted) {
        const std::int64_t minor = money::tryMinorUnits(product.unitPrice).value_or(0);
        if (auto refusal = money::enteredTotalRefusal(minor, quantity, "Line total")) return refusal;
        basket += minor * quantity;
    }
    // The sum is passed as one unit at that price, which puts the basket total through the same
    // range rule as a line.
    return money::enteredTotalRefusal(basket, 1, "Basket total");
}

bool SellFlow::publishBasketRangeRefusal(const Product& product, std::int64_t quantity) {
    std::optional<std::string> message = basketRangeRefusal(product, quantity);
    if (!message) return false;
    _context.setStatus(*message);
    setCue({.type = CashierSellFlowCueType::scanIgnored,
            .message = std::move(*message),
            .productId = product.id,
            .scannedCode = product.barcode});
    return true;
}

// Lowers each line to what sellLimitFor allows and returns true if any line changed, so that
// checkout can stop. The limit comes from the product stored in the line, not from a new
// repository read. With several lines lowered, the status and cue of the last one remain.
bool SellFlow::clampCartToAvailableStock() {
    bool changed = false;
    // A copy: lowering a line to 0 removes it.
    const std::vector<CartLine> lines = _cart.lines();
    for (const CartLine& line : lines) {
        const std::int64_t limit = sellLimitFor(line.product);
        if (limit >= line.quantity) continue;
        _cart.updateQuantity(line.product.id, limit);
        publishStockLimitCue(line.product);
        changed = true;
    }
    return changed;
}

// --- Commands ---------------------------------------------------------------------------------------------------------

void SellFlow::handleBarcode(const std::string& rawCode) {
    // The gate runs before the empty check, so a blocked register explains itself even for a blank
    // scan.
    const std::string code = text::trim(rawCode);
    if (publishSellActionBlockedCue(code)) {
        _context.notify();
        return;
    }
    if (code.empty()) {
        _context.setStatus("Empty barcode scan ignored");
        setCue({.type = CashierSellFlowCueType::scanIgnored, .message = "Empty barcode scan ignored"});
        _context.notify();
        return;
    }
    std::optional<Product> product;
    // A failed lookup is reported as scanIgnored and asks for a retry, which keeps it apart from
    // scanNotFound, where the read worked and no product has the code.
    try {
        product = InventoryService(*_context.repository).findByBarcode(code);
    } catch (const std::exception&) {
        const std::string message = "Barcode " + code + " could not be looked up. Try the scan again.";
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::scanIgnored, .message = message, .scannedCode = code});
        _context.notify();
        return;
    }
    if (!product) {
        const std::string message = "Barcode not found: " + code;
        _context.setStatus(message);
        setCue({.type = CashierSellFlowCueType::scanNotFound, .message = message, .scannedCode = code});
        _context.notify();
        return;
    }
    // addToCart runs the gate again and does the notify, so none is needed here.
    addToCart(*product);
}

void SellFlow::addToCart(const Product& product) {
    if (!publishSellActionBlockedCue()) {
        const CartLine* line = _cart.lineOf(product.id);
        if (!canAddToCart(product)) {
            publishStockLimitCue(product);
        } else if (!publishBasketRangeRefusal(product, (line ? line->quantity : 0) + 1)) {
            _cart.addProduct(product);
            const std::string message = "Added " + product.name;
            _context.setStatus(message);
            setCue({.type = CashierSellFlowCueType::itemAdded,
                    .message = message,
                    .productId = product.id,
                    .scannedCode = product.barcode,
                    .quantity = 1});
        }
    }
    _context.notify();
}

void SellFlow::incrementCartLine(const std::string& productId) {
    if (publishSellActionBlockedCue()) {
        _context.notify();
        return;
    }
    const std::optional<CartLine> line = cartLineFor(productId);
    // An unknown product id changes nothing and publishes nothing, so there is no notify either.
    if (!line) return;
    const Product& product = line->product;
    if (!canAddToCart(product)) {
        publishStockLimitCue(product);
    } else if (!publishBasketRangeRefusal(product, line->quantity + 1)) {
        _cart.increment(productId);
    }
    _context.notify();
}

void SellFlow::decrementCartLine(const std::string& productId) {
    if (busyOrEntryRefused()) return;
    _cart.decrement(productId);
    _context.notify();
}

void SellFlow::removeCartLine(const std::string& productId) {
    if (busyOrEntryRefused()) return;
    _cart.removeProduct(productId);
    _context.notify();
}

void SellFlow::updateCartLineQuantity(const std::string& productId, std::int64_t quantity) {
    if (busyOrEntryRefused()) return;
    const std::optional<CartLine> line = cartLineFor(productId);
    if (!line) return;
    const CartLine& current = *line;
    // Busy and payment entry were ruled out above, so what this adds is the Sell permission, and
    // only for a raise; lowering a line stays open to everyone.
    if (quantity > current.quantity && publishSellActionBlockedCue()) {
        _context.notify();
        return;
    }
    const std::int64_t limit = sellLimitFor(current.product);
    // std::clamp needs its upper bound to be no lower than 0, which sellLimitFor guarantees. With
    // a limit of 5, a request for 8 becomes 5 and a request for -1 becomes 0, which removes the
    // line.
    const std::int64_t allowed = std::clamp<std::int64_t>(quantity, 0, limit);
    // A raise that would take the money out of range leaves the line as it was.
    if (allowed > current.quantity && publishBasketRangeRefusal(current.product, allowed)) {
        _context.notify();
        return;
    }
    _cart.updateQuantity(productId, allowed);
    // The cue follows the update and compares the limit with the requested quantity, so a request
    // that was cut down is applied and explained in one step.
    if (limit < quantity) publishStockLimitCue(current.product);
    _context.notify();
}

void SellFlow::clearCart(bool announce) {
    if (busyOrEntryRefused()) return;
    _cart.clear();
    // Customer and discount belong to the basket being dropped; left in place, they would carry
    // over to the next sale.
    _selectedCustomerId.reset();
    _discountSelection = std::string(sale_pricing::kDefaultToken);
    // Without announce the previous status text stays, which lets a caller keep its own message on
    // screen.
    if (announce) _context.setStatus("Basket cleared");
    setCue(CashierSellFlowCue::readyCue());
    _context.notify();
}

void SellFlow::selectCustomer(const std::optional<Customer>& customer) {
    if (busyOrEntryRefused()) return;
    // Clearing the customer needs only the lighter gate; choosing one goes on to the full gate
    // with the Sell permission.
    if (!customer) {
        _selectedCustomerId.reset();
        _context.setStatus("Customer cleared from sale");
        _context.notify();
        return;
    }
    if (publishSellActionBlockedCue()) {
        _context.notify();
        return;
    }
    std::optional<Customer> stored;
    try {
        // The passed customer is used for its id alone. It is looked up again so that a stale
        // record cannot be selected, and a failed lookup is handled like a missing customer: the
        // earlier selection stays.
        stored = customerById(customer->id);
    } catch (const std::exception&) {
        stored.reset();
    }
    if (stored) {
        _selectedCustomerId = stored->id;
        _context.setStatus("Customer selected: " + stored->name);
    } else {
        _context.setStatus("Customer selection failed: customer no longer exists.");
    }
    _context.notify();
}

Product SellFlow::addQuickSaleItem(const std::string& rawName, const std::optional<std::string>& rawNote,
                                   std::int64_t quantity, double unitPrice) {
    // Refusals here throw, since the method has to return a product. The fallback text serves the
    // busy register, for which sellActionBlockedReason has no reason of its own.
    if (publishSellActionBlockedCue()) {
        _context.notify();
        throw StateError(sellActionBlockedReason().value_or("Selling is not available."));
    }
    if (const auto reason = quickSaleActionBlockedReason()) {
        _context.setStatus(*reason);
        _context.notify();
        throw StateError(*reason);
    }
    const std::string name = text::trim(rawName);
    if (name.empty()) throw StateError("Quick sale item name is required");
    if (text::utf16Length(name) > kQuickSaleNameLimit || text::hasControlCharacters(name)) {
        throw StateError("Quick sale item name must be 120 characters or fewer without control characters");
    }
    // Tested before the general price check so that an excessive price gets the out-of-range
    // wording and not the one about a finite amount.
    if (money::isAboveEnteredRange(unitPrice)) throw StateError(money::outOfRangeMessage("Quick sale price"));
    // A price of more than two decimals would reach the receipt unrounded.
    if (!std::isfinite(unitPrice) || unitPrice <= 0 || !money::tryMinorUnits(unitPrice)) {
        throw StateError("Quick sale price must be a finite amount above zero");
    }
    if (quantity < 1 || quantity > 999) throw StateError("Quick sale quantity must be between 1 and 999");
    const std::optional<std::string> note = text::trimToNull(rawNote);
    if (note && (text::utf16Length(*note) > kQuickSaleNoteLimit || text::hasControlCharacters(*note))) {
        throw StateError("Quick sale note must be 240 characters or fewer without control characters");
    }

    const DateTime now = _context.clock.nowUtc();
    const SyncContext& scope = _context.syncContext;
    Product product{
        .id = ScopedIdFactory::create("quick", {.tenantId = scope.tenantId,
                                                .storeId = scope.storeId,
                                                .deviceId = scope.deviceId,
                                                .parts = {name, money::formatAmount(unitPrice)},
                                                .now = now}),
        .sku = "QUICK-" + std::to_string(now.microsecondsSinceEpoch()),
        .name = note ? name + std::string(kEmDashSeparator) + *note : name,
        .categoryId = "quick_sale",
        .tenantId = scope.tenantId,
        .storeId = scope.storeId,
        .branchId = scope.branchId,
        .deviceId = scope.deviceId,
        .unitPrice = unitPrice,
        .unitType = ProductUnitType::service,
        .isStockTracked = false,
        .updatedAt = now,
    };
    // Last check before the cart changes: a throw up to this point leaves the basket as it was.
    if (const auto refusal = basketRangeRefusal(product, quantity)) throw StateError(*refusal);
    _cart.addProduct(product, quantity);

    const auto& op = _context.currentOperator();
    // The audit entry holds the bare name and only whether a note exists; the note text itself is
    // not written to it.
    _context.audit().recordBestEffort({.eventType = "sale.custom_item.added",
                                       .entityType = "product",
                                       .entityId = product.id,
                                       .details = JsonMap{{"name", name},
                                                          {"unitPrice", unitPrice},
                                                          {"quantity", quantity},
                                                          {"operatorId", op ? op->id : ""},
                                                          {"operatorRole", op ? std::string(pos::name(op->role)) : ""},
                                                          {"hasNote", note.has_value()}}});
    const std::string message = "Quick sale added: " + name;
    _context.setStatus(message);
    setCue({.type = CashierSellFlowCueType::itemAdded, .message = message, .productId = product.id,
            .quantity = quantity});
    _context.notify();
    return product;
}

}  // namespace pos
