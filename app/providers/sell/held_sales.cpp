/*
 * Parks the cart as a stored draft, and later puts it back in the cart or deletes it. Holding
 * saves the draft before it empties the cart. Resuming rebuilds the lines in a scratch cart
 * against the current catalogue, removes the draft, and only then fills the live cart. _heldSales
 * caches the store's list and is reloaded after each change and each caught failure, together with
 * _heldSaleLoadError. While that error is set, hold, resume and delete return before their own
 * reload, so a separate successful reloadHeldSales call has to clear it.
 */
#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/inventory_service.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell/sell_messages.h"

namespace pos {

namespace {

// Compared with text::utf16Length, not the byte count. The error text in normalizeHeldSaleLabel
// spells out 80, so the two must change together.
constexpr std::size_t kHeldLabelLimit = 80;
constexpr std::string_view kHeldSaleLoadError = "Held sales are unavailable because local hold storage failed integrity checks.";

// Keeps an unset id absent in the scope instead of passing on an empty string as if it were an id.
std::optional<std::string> scopeIdOrNone(const std::string& id) {
    if (id.empty()) return std::nullopt;
    return id;
}

std::string quotedLabel(const std::string& label) { return "\"" + label + "\""; }

}  // namespace

// Built anew from the sync context on each call, so listing and deleting follow the current
// tenant, store, branch and device. New drafts are stamped with the same four ids.
HeldSaleScope SellFlow::heldSaleScope() const {
    const SyncContext& scope = _context.syncContext;
    return {.tenantId = scopeIdOrNone(scope.tenantId),
            .storeId = scopeIdOrNone(scope.storeId),
            .branchId = scopeIdOrNone(scope.branchId),
            .deviceId = scopeIdOrNone(scope.deviceId)};
}

// Turns a std::exception from the store into _heldSaleLoadError instead of passing it on, which
// lets the catch blocks below call it while they handle another failure. A later successful load
// resets the error.
void SellFlow::reloadHeldSales() {
    try {
        _heldSales = _heldSaleStore.listForScope(heldSaleScope());
        _heldSaleLoadError.reset();
    } catch (const std::exception&) {
        // An old list must not stay beside the error, since lookups and default names read it.
        _heldSales.clear();
        _heldSaleLoadError = std::string(kHeldSaleLoadError);
    }
}

// A blank label gets a number from the cached list: with two drafts loaded it becomes "Hold 3".
// Trimming comes first, so outer spaces do not count towards the limit. A refused label throws
// StateError, which holdCurrentSale turns into a status message.
std::string SellFlow::normalizeHeldSaleLabel(const std::string& label) const {
    const std::string trimmed = text::trim(label);
    if (trimmed.empty()) return "Hold " + std::to_string(_heldSales.size() + 1);
    if (text::utf16Length(trimmed) > kHeldLabelLimit || text::hasControlCharacters(trimmed)) {
        throw StateError("Held sale name must be 80 characters or fewer without control characters.");
    }
    return trimmed;
}

// Returns true once the draft is stored and the cart emptied. Any failure up to and including
// saveDraft leaves the cart, customer and discount as they were. When busyOrEntryRefused stops the
// call, no status is set here.
bool SellFlow::holdCurrentSale(const std::string& label) {
    if (busyOrEntryRefused()) return false;
    const auto refuse = [this](const std::string& message) {
        _context.setStatus(message);
        _context.notify();
        return false;
    };
    if (_cart.isEmpty()) return refuse("Add at least one item before holding a sale.");
    if (_heldSaleLoadError) return refuse(*_heldSaleLoadError);
    if (!_context.currentOperator()) return refuse("Sign in before holding a sale.");
    try {
        _context.guard().requirePermission(StaffPermission::sell, "Hold sale");
        const UserAccount& op = *_context.currentOperator();
        // A sale can be held with no session open; the draft id then uses "no_session" and the
        // audit entry gets a null sessionId.
        const std::optional<std::string> shiftId =
            _context.currentSession() ? std::optional<std::string>(_context.currentSession()->id) : std::nullopt;
        const std::string name = normalizeHeldSaleLabel(label);
        const DateTime now = _context.clock.nowUtc();
        const HeldSaleScope scope = heldSaleScope();
        // The id is derived from scope, operator, shift, label and time. A missing store id is
        // stored in the draft as an empty string, while the other scope ids stay optional.
        HeldSaleDraft draft{
            .id = ScopedIdFactory::create("held_sale", {.tenantId = scope.tenantId,
                                                        .storeId = scope.storeId,
                                                        .deviceId = scope.deviceId,
                                                        .parts = {op.id, shiftId.value_or("no_session"), name},
                                                        .now = now}),
            .tenantId = scope.tenantId,
            .storeId = scope.storeId.value_or(""),
            .branchId = scope.branchId,
            .deviceId = scope.deviceId,
            .operatorId = op.id,
            .label = name,
            .discountSelectionToken = _discountSelection,
            .createdAt = now,
            .updatedAt = now,
        };
        // Stores the whole product, not just its id: resuming compares the held price with the
        // current one, and a quick sale line may have no catalogue entry to read back.
        for (const CartLine& line : _cart.lines()) draft.lines.push_back({line.product, line.quantity});
        // A selected id that customerById cannot find is left out, so the draft does not start
        // with a dangling customer.
        if (_selectedCustomerId && customerById(*_selectedCustomerId)) {
            draft.customerId = _selectedCustomerId;
        }
        // Must come before the cart is cleared. If saving throws, the cashier still has the sale
        // on screen.
        _heldSaleStore.saveDraft(draft);
        reloadHeldSales();

        // Customer and discount are reset with the cart, or the next sale would inherit them from
        // the held one.
        _cart.clear();
        _selectedCustomerId.reset();
        _discountSelection = std::string(sale_pricing::kDefaultToken);
        setCue(CashierSellFlowCue::readyCue());
        _context.setStatus("Sale held as " + quotedLabel(name) + ". Stock was not reserved and no payment was recorded.");
        // Holding only writes the draft, and the two false flags put that on record. Because no
        // stock is set aside, resumeHeldSale has to check quantities again.
        _context.audit().recordBestEffort({.eventType = "sale.hold.created",
                                           .entityType = "held_sale",
                                           .entityId = draft.id,
                                           .details = JsonMap{{"label", name},
                                                              {"lineCount", draft.lines.size()},
                                                              {"itemCount", draft.itemCount()},
                                                              {"sessionId", fields::nullable(shiftId)},
                                                              {"financialReceiptCreated", false},
                                                              {"stockReserved", false}}});
    } catch (const std::exception& error) {
        // The store may have changed before the throw, so the cached list is read again before the
        // message is shown.
        reloadHeldSales();
        return refuse(sell_messages::withoutBadState(error));
    }
    _context.notify();
    return true;
}

// Every check runs against a scratch cart first, so a throw before deleteDraft leaves both the
// stored draft and the empty live cart untouched. The id is a copy because reloadHeldSales
// replaces _heldSales, and a reference into one of its drafts would dangle.
bool SellFlow::resumeHeldSale(std::string id) {
    if (busyOrEntryRefused()) return false;
    const auto refuse = [this](const std::string& message) {
        _context.setStatus(message);
        _context.notify();
        return false;
    };
    // The live cart is cleared further down, so lines already in it would be lost without this
    // check.
    if (!_cart.isEmpty()) return refuse("Hold or clear the current cart before resuming another held sale.");
    if (_heldSaleLoadError) return refuse(*_heldSaleLoadError);
    try {
        _context.guard().requirePermission(StaffPermission::sell, "Resume held sale");
        if (!_context.currentOperator()) throw StateError("Sign in before resuming a held sale.");
        // Looks the draft up in a freshly read list, not in one cached before another change to
        // the store.
        reloadHeldSales();
        const auto found = std::find_if(_heldSales.begin(), _heldSales.end(),
                                        [&](const HeldSaleDraft& draft) { return draft.id == id; });
        if (found == _heldSales.end()) throw StateError("Held sale no longer exists on this terminal.");
        // Copied because the reload after deletion invalidates the iterator, while the label,
        // lines and id are still needed for the status and audit entry.
        const HeldSaleDraft held = *found;

        // Each held product read by id: a large catalogue is not read whole for a few lines.
        const ScopeFilter catalogueScope = InventoryService(*_context.repository).scope();
        // One timestamp serves all lines, so expiry is judged at the same moment for the whole
        // sale.
        const DateTime now = _context.clock.nowUtc();
        const std::string kept = " The held sale was kept unchanged.";
        Cart fresh;
        int priceChanges = 0;
        for (const HeldSaleLineSnapshot& line : held.lines) {
            const Product& snapshot = line.product;
            const std::optional<Product> current = _context.repository->getProductById(snapshot.id, catalogueScope);
            Product product = snapshot;
            // The catalogue entry replaces the snapshot, so price, availability, expiry and stock
            // below are today's values.
            if (current) {
                product = *current;
            } else if (snapshot.categoryId != "quick_sale" || snapshot.affectsInventory()) {
                // Only a quick_sale line that does not affect inventory may be missing from the
                // catalogue; it continues with its snapshot. Anything else stops the resume.
                throw StateError(snapshot.name + " is no longer in the catalog." + kept);
            }
            // NaN, infinite and negative prices are refused; a price of zero passes. The check
            // also covers a quick sale snapshot.
            if (!std::isfinite(product.unitPrice) || product.unitPrice < 0) {
                throw StateError(snapshot.name + " has an invalid current selling price." + kept);
            }
            if (!product.isAvailable) throw StateError(snapshot.name + " is no longer available." + kept);
            if (product.isExpired(now)) throw StateError(snapshot.name + " is expired and cannot be resumed for sale.");
            // Services and untracked products skip this test. With 5 held, a stock of 3 is refused
            // and a stock of 5 passes.
            if (product.isStockTracked && product.unitType != ProductUnitType::service &&
                product.stockOnHand < line.quantity) {
                throw StateError(snapshot.name + " now has only " + std::to_string(product.stockOnHand) + " in stock; " +
                                 std::to_string(line.quantity) + " were held." + kept);
            }
            // Prices are doubles, so differences within the tolerance do not count. A real change
            // does not block the resume; it is counted per line for the status message.
            if (std::fabs(product.unitPrice - snapshot.unitPrice) > money::kMatchTolerance) ++priceChanges;
            fresh.addProduct(product, line.quantity);
        }

        // A customer who can no longer be found does not stop the resume; the sale opens without
        // one and the status says so.
        std::optional<Customer> customer;
        if (held.customerId) customer = customerById(*held.customerId);
        std::string token = held.discountSelectionToken.value_or(std::string(sale_pricing::kDefaultToken));
        const SystemSettings& settings = _backOffice.systemSettings();
        // The default and none tokens pass as they are. A rule token counts as changed when its
        // rule is no longer active, and an unrecognised token always does; both fall back to the
        // store default.
        const bool discountChanged =
            !sale_pricing::isWellFormedToken(token) ||
            (text::startsWith(token, sale_pricing::kRuleTokenPrefix) && !sale_pricing::isActiveRuleToken(token, settings));
        if (discountChanged) token = std::string(sale_pricing::kDefaultToken);

        // The draft has to be gone before the live cart is filled. In the other order, a failed
        // delete would leave the sale both in the cart and in the store, ready to be resumed
        // again.
        if (!_heldSaleStore.deleteDraft(id, heldSaleScope())) {
            throw StateError("Held sale changed before resume. Refresh held sales and try again.");
        }
        _cart.clear();
        for (const CartLine& line : fresh.lines()) _cart.addProduct(line.product, line.quantity);
        _selectedCustomerId = customer ? std::optional<std::string>(customer->id) : std::nullopt;
        _discountSelection = token;
        reloadHeldSales();
        setCue(CashierSellFlowCue::readyCue());

        std::string status =
            "Resumed " + quotedLabel(held.label) + ". Stock and totals were revalidated before opening the cart.";
        if (priceChanges > 0) {
            // One change reads "1 item price changed", two read "2 item prices changed".
            status += " " + std::to_string(priceChanges) + " item price" + (priceChanges == 1 ? "" : "s") +
                      " changed and current catalog prices are now shown.";
        }
        // True only if the draft named a customer; a sale held without one gives no warning.
        const bool customerLost = held.customerId && !customer;
        if (customerLost) status += " The original customer is no longer available and was not attached.";
        if (discountChanged) {
            status += " The held discount is no longer active, so the current store default is selected for review.";
        }
        _context.setStatus(status);
        _context.audit().recordBestEffort({.eventType = "sale.hold.resumed",
                                           .entityType = "held_sale",
                                           .entityId = held.id,
                                           .details = JsonMap{{"label", held.label},
                                                              {"lineCount", held.lines.size()},
                                                              {"itemCount", held.itemCount()},
                                                              {"resumedByUserId", _context.currentOperator()->id},
                                                              {"priceChangeCount", priceChanges},
                                                              {"customerRestored", customer.has_value()},
                                                              {"discountSelection", token},
                                                              {"discountSelectionChanged", discountChanged}}});
    } catch (const std::exception& error) {
        reloadHeldSales();
        return refuse(sell_messages::withoutBadState(error));
    }
    _context.notify();
    return true;
}

// Needs no empty cart, as the cart is never touched. Unlike resuming, it searches the cached list
// without reloading first, so the result of deleteDraft is what reveals a draft that has since
// gone from the store.
bool SellFlow::deleteHeldSale(std::string id) {
    if (busyOrEntryRefused()) return false;
    if (_heldSaleLoadError) {
        _context.setStatus(*_heldSaleLoadError);
        _context.notify();
        return false;
    }
    try {
        _context.guard().requirePermission(StaffPermission::sell, "Delete held sale");
        const auto found = std::find_if(_heldSales.begin(), _heldSales.end(),
                                        [&](const HeldSaleDraft& draft) { return draft.id == id; });
        if (found == _heldSales.end()) throw StateError("Held sale no longer exists on this terminal.");
        // The reload below replaces the list that found points into, and the label and counts are
        // used after it.
        const HeldSaleDraft held = *found;
        if (!_heldSaleStore.deleteDraft(id, heldSaleScope())) {
            throw StateError("Held sale changed before it could be deleted.");
        }
        reloadHeldSales();
        _context.setStatus("Deleted held sale " + quotedLabel(held.label) + ".");
        _context.audit().recordBestEffort({.eventType = "sale.hold.deleted",
                                           .entityType = "held_sale",
                                           .entityId = held.id,
                                           .details = JsonMap{{"label", held.label},
                                                              {"lineCount", held.lines.size()},
                                                              {"itemCount", held.itemCount()}}});
    } catch (const std::exception& error) {
        reloadHeldSales();
        _context.setStatus(sell_messages::withoutBadState(error));
        _context.notify();
        return false;
    }
    _context.notify();
    return true;
}

}  // namespace pos
