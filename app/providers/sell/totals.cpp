/*
 * Answers what the current basket costs and lets the cashier change its sale discount. Every
 * figure is derived on demand from the cart, the chosen discount token and the current settings,
 * so only the token is stored. Changing it checks the request first, stores the token and then
 * reports the effect.
 */
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell/sell_messages.h"

namespace pos {

using namespace sale_pricing;

// Nothing is cached, so a changed line, token or setting shows at the next call.
BasketTotals SellFlow::currentTotals() const {
    return basketTotals(_cart.subtotal(), _discountSelection, _backOffice.systemSettings());
}

double SellFlow::currentSaleDiscountAmount() const { return currentTotals().discount.amount; }
double SellFlow::currentSaleTaxAmount() const { return currentTotals().tax; }
double SellFlow::currentSaleTotalDue() const { return currentTotals().totalDue; }

std::string SellFlow::currentSaleDiscountSelectionLabel() const { return currentTotals().discount.label; }

// Tax is split on the discounted amount: with 50 in the cart and 5 off, the lines cover 45.
std::vector<SaleTaxLine> SellFlow::currentTaxLines() const {
    const BasketTotals totals = currentTotals();
    return taxLinesForAmount(totals.subtotal - totals.discount.amount, _backOffice.systemSettings());
}

bool SellFlow::usesGhanaTaxBreakdown() const { return _backOffice.systemSettings().taxMode == TaxMode::ghana; }

std::vector<DiscountRule> SellFlow::activeSaleDiscountRules() const {
    return _backOffice.systemSettings().activeDiscountRules();
}

// The last condition keeps the choice open when the selected rule was switched off and no others
// exist; otherwise the cashier could not get back to the default.
bool SellFlow::canChooseSaleDiscount() const {
    const SystemSettings& settings = _backOffice.systemSettings();
    return settings.defaultDiscountRate > 0 || !settings.activeDiscountRules().empty() ||
           _discountSelection != kDefaultToken;
}

void SellFlow::selectSaleDiscount(const std::string& token) {
    if (busyOrEntryRefused()) return;
    const SystemSettings& settings = _backOffice.systemSettings();
    try {
        // This check and those below throw, so that one handler reports them all and returns
        // before the selection is touched.
        _context.guard().requirePermission(StaffPermission::sell, "Sale discount");
        if (_cart.isEmpty()) throw StateError("Add an item before choosing a sale discount.");
        if (!isWellFormedToken(token)) throw StateError("Sale discount selection is invalid.");
        // Only rule tokens depend on the settings; the other well-formed tokens pass without this
        // check.
        if (text::startsWith(token, kRuleTokenPrefix) && !isActiveRuleToken(token, settings)) {
            throw StateError("That saved discount is no longer active. Refresh Sell and choose another discount.");
        }
    } catch (const std::exception& error) {
        _context.setStatus(sell_messages::withoutBadState(error));
        _context.notify();
        return;
    }
    // Reached only when all checks passed, so a refusal keeps the earlier choice.
    _discountSelection = token;
    const DiscountResolution resolution = resolveDiscount(token, _cart.subtotal(), settings);
    if (resolution.error) {
        _context.setStatus(*resolution.error);
    } else if (resolution.amount > 0) {
        // A fixed rule named Promo of 5 reads "Promo (GHS 5.00) applied: GHS 5.00 off this
        // basket."
        _context.setStatus(resolution.label + " applied: GHS " + money::formatAmount(resolution.amount) +
                           " off this basket.");
    } else {
        // Reached when nothing is taken off, as with "none" or a store default of 0.
        _context.setStatus(resolution.label + " selected for this basket.");
    }
    setCue(CashierSellFlowCue::readyCue());
    _context.notify();
}

}  // namespace pos
