#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/discount_rule.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/tax_component.h"

// The arithmetic of the sale being rung up: the basket discount, the tax under the shop's settings, its split over
// the tax components and the amount due. Pure functions of their inputs; the receipt text splits tax the same way.
namespace pos::sale_pricing {

inline constexpr std::string_view kDefaultToken = "default";
inline constexpr std::string_view kNoneToken = "none";
inline constexpr std::string_view kRuleTokenPrefix = "rule:";

struct DiscountResolution {
    double amount = 0;  // 0 or more, rounded to cents, never above the subtotal
    std::string label{};
    std::optional<DiscountRule> rule{};
    std::optional<std::string> error{};
};

// The discount a token gives on a subtotal (one that is not finite or not above 0 counts as 0).
DiscountResolution resolveDiscount(const std::string& token, double subtotal, const SystemSettings& settings);
// 10 -> "10", 12.5 -> "12.50".
std::string formatDiscountValue(double value);
// "rule:<id>" names an active rule of the settings.
bool isActiveRuleToken(const std::string& token, const SystemSettings& settings);
// "default", "none" or any "rule:" form.
bool isWellFormedToken(const std::string& token);

// Tax of a taxable amount: inside it (inclusive prices) or on top of it (exclusive), rounded to cents.
double taxForAmount(double amount, const SystemSettings& settings);
// The tax of the amount divided over the components; the last takes the rounding remainder, so the lines add up
// to the total.
std::vector<SaleTaxLine> splitTaxComponents(const std::vector<TaxComponent>& components, double amount,
                                            const SystemSettings& settings);
// The lines a sale stores: none without tax, with receipts hiding tax, or without active components.
std::vector<SaleTaxLine> taxLinesForAmount(double amount, const SystemSettings& settings);

struct BasketTotals {
    double subtotal = 0;  // unrounded, as the cart sums it
    DiscountResolution discount{};
    double tax = 0;
    double totalDue = 0;  // tax added only for exclusive prices; rounded to cents, never below 0
};

BasketTotals basketTotals(double subtotal, const std::string& token, const SystemSettings& settings);

}  // namespace pos::sale_pricing
