/*
 * Turns a subtotal, a discount token and the settings into a discount, a tax and an amount due.
 * basketTotals resolves the token first, then taxes what is left after the discount. An unusable
 * token yields a zero discount with an error text in the result, not an exception.
 * taxLinesForAmount splits that same tax into receipt lines. Nothing is kept between calls.
 */
#include "providers/sell/sale_pricing.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos::sale_pricing {

namespace {

// Keeps a discount between zero and the subtotal: 50 off a subtotal of 30 becomes 30. The subtotal
// must not be negative, because std::clamp needs its lower bound to be no greater than its upper
// one.
double clampToSubtotal(double raw, double subtotal) {
    if (!std::isfinite(raw)) return 0;
    return money::roundToCents(std::clamp(raw, 0.0, subtotal));
}

// The rule id is whatever follows the prefix. A rule missing from the active list gives nullopt,
// just like a token without the prefix.
std::optional<DiscountRule> activeRuleFor(const std::string& token, const SystemSettings& settings) {
    if (!text::startsWith(token, kRuleTokenPrefix)) return std::nullopt;
    const std::string id = token.substr(kRuleTokenPrefix.size());
    for (const DiscountRule& rule : settings.activeDiscountRules()) {
        if (rule.id == id) return rule;
    }
    return std::nullopt;
}

}  // namespace

// Whole numbers lose their decimals, so 10.0 shows as "10"; other values go through
// money::formatAmount.
std::string formatDiscountValue(double value) {
    if (std::isfinite(value) && value == std::floor(value)) return fmt::format("{:.0f}", value);
    return money::formatAmount(value);
}

// Checks the form only. A rule token passes even if its rule is gone, which is what
// isActiveRuleToken tests.
bool isWellFormedToken(const std::string& token) {
    return token == kDefaultToken || token == kNoneToken || text::startsWith(token, kRuleTokenPrefix);
}

bool isActiveRuleToken(const std::string& token, const SystemSettings& settings) {
    return activeRuleFor(token, settings).has_value();
}

DiscountResolution resolveDiscount(const std::string& token, double subtotal, const SystemSettings& settings) {
    // Also keeps the upper bound passed to clampToSubtotal valid.
    if (!std::isfinite(subtotal) || subtotal <= 0) subtotal = 0;
    if (token == kNoneToken) return {.amount = 0, .label = "No discount"};
    if (token == kDefaultToken) {
        const double rate = settings.defaultDiscountRate;
        if (rate > 0) {
            return {.amount = clampToSubtotal(subtotal * (rate / 100), subtotal),
                    .label = "Store default " + formatDiscountValue(rate) + "%"};
        }
        return {.amount = 0, .label = "Store default (none)"};
    }
    if (!text::startsWith(token, kRuleTokenPrefix)) {
        return {.amount = 0,
                .label = "Discount unavailable",
                .error = "Selected sale discount is invalid. Choose a discount again."};
    }
    const std::optional<DiscountRule> rule = activeRuleFor(token, settings);
    if (!rule) {
        return {.amount = 0,
                .label = "Discount unavailable",
                .error = "The selected saved discount is no longer active. Choose a current discount before checkout."};
    }
    const bool percentage = rule->type == DiscountType::percentage;
    // A percentage of 10 on 250 gives 25, while a fixed value is taken as it is. The label shows
    // the rule's own value even when the amount is capped at the subtotal.
    const double raw = percentage ? rule->value / 100 * subtotal : rule->value;
    const std::string shown = percentage ? formatDiscountValue(rule->value) + "%" : money::formatGhs(rule->value);
    return {.amount = clampToSubtotal(raw, subtotal), .label = rule->name + " (" + shown + ")", .rule = rule};
}

double taxForAmount(double amount, const SystemSettings& settings) {
    // Written as a negated comparison so that NaN also returns zero.
    if (!(amount > 0) || !settings.taxEnabled()) return 0;
    const double rate = settings.effectiveTaxRate();
    // Inclusive prices already contain the tax: at 15 percent, 115 holds 115 * 15 / 115 = 15.
    // Exclusive prices have it added, so 100 gives 15.
    const double fraction = settings.taxPriceMode == TaxPriceMode::inclusive ? rate / (rate + 100) : rate / 100;
    return money::roundToCents(fraction * amount);
}

// Rounds each part but the last, which takes the remainder so that the lines add up to the total
// tax. For an exclusive 10.10 with parts of 2.5 and 15 and an effective rate of 17.5, the total is
// 1.77, the first part 0.25 and the last 1.52.
std::vector<SaleTaxLine> splitTaxComponents(const std::vector<TaxComponent>& components, double amount,
                                            const SystemSettings& settings) {
    const double total = taxForAmount(amount, settings);
    double remaining = total;
    double rateSum = 0;
    for (const TaxComponent& component : components) rateSum += component.ratePercent;
    const double denominator = settings.taxPriceMode == TaxPriceMode::inclusive ? rateSum + 100 : 100;

    std::vector<SaleTaxLine> lines;
    lines.reserve(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        const TaxComponent& component = components[i];
        const bool last = i + 1 == components.size();
        const double part = last ? remaining : money::roundToCents(component.ratePercent / denominator * amount);
        // Rounded again so that binary subtraction error does not reach the last line.
        remaining = money::roundToCents(remaining - part);
        lines.push_back({.code = component.code, .label = component.label, .ratePercent = component.ratePercent,
                         .amount = part});
    }
    return lines;
}

// An empty result does not mean that no tax is due: with showTaxOnReceipts off, basketTotals still
// computes it.
std::vector<SaleTaxLine> taxLinesForAmount(double amount, const SystemSettings& settings) {
    if (!(taxForAmount(amount, settings) > 0) || !settings.showTaxOnReceipts) return {};
    const std::vector<TaxComponent> components = settings.activeTaxComponents();
    if (components.empty()) return {};
    return splitTaxComponents(components, amount, settings);
}

BasketTotals basketTotals(double subtotal, const std::string& token, const SystemSettings& settings) {
    BasketTotals totals{.subtotal = subtotal, .discount = resolveDiscount(token, subtotal, settings)};
    totals.tax = taxForAmount(subtotal - totals.discount.amount, settings);
    double due = subtotal - totals.discount.amount;
    if (settings.taxPriceMode == TaxPriceMode::exclusive) due += totals.tax;
    totals.totalDue = money::roundToCents(std::max(due, 0.0));
    return totals;
}

}  // namespace pos::sale_pricing
