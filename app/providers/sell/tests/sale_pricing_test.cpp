/*
 * Pins the pricing arithmetic with worked figures, using plain settings and no controller or
 * store. The order under test is subtotal, then discount, then tax on what remains, then the total
 * due. Tax is either contained in the price or added to it, and discounts are picked by a text
 * token that may no longer lead to an active rule.
 */
#include "providers/sell/sale_pricing.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

using namespace sale_pricing;

// Leaves the default discount rate as the settings class has it, so tests that depend on it set it
// themselves.
SystemSettings ghana(TaxPriceMode mode) {
    SystemSettings settings;
    settings.taxMode = TaxMode::ghana;
    settings.taxPriceMode = mode;
    return settings;
}

// Tax is 20% of the net price: 15 VAT, 2.5 NHIL and 2.5 GETFund. The last line takes what rounding
// leaves, so the lines always add up to the tax. On 7.99 inclusive the tax is 1.33; VAT 1.00 and
// NHIL 0.17 leave 0.16. On 33.33 exclusive the tax is 6.67; 5.00 and 0.83 leave 0.84.
TEST(SalePricing, GhanaWorkedFigures) {
    struct Case {
        TaxPriceMode mode;
        double amount, tax, vat, nhil, getfund, due;
    } cases[] = {
        {TaxPriceMode::inclusive, 120.00, 20.00, 15.00, 2.50, 2.50, 120.00},
        {TaxPriceMode::exclusive, 100.00, 20.00, 15.00, 2.50, 2.50, 120.00},
        {TaxPriceMode::inclusive, 7.99, 1.33, 1.00, 0.17, 0.16, 7.99},
        {TaxPriceMode::exclusive, 33.33, 6.67, 5.00, 0.83, 0.84, 40.00},
    };
    for (const Case& c : cases) {
        // Without a discount the amount due is the price itself when inclusive, and price plus tax
        // when exclusive.
        const SystemSettings settings = ghana(c.mode).copyWith({.defaultDiscountRate = 0.0});
        SCOPED_TRACE(c.amount);
        EXPECT_DOUBLE_EQ(taxForAmount(c.amount, settings), c.tax);
        const auto lines = taxLinesForAmount(c.amount, settings);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].code, "VAT");
        EXPECT_DOUBLE_EQ(lines[0].amount, c.vat);
        EXPECT_EQ(lines[1].code, "NHIL");
        EXPECT_DOUBLE_EQ(lines[1].amount, c.nhil);
        EXPECT_EQ(lines[2].label, "GETFund");
        EXPECT_DOUBLE_EQ(lines[2].amount, c.getfund);
        EXPECT_DOUBLE_EQ(basketTotals(c.amount, "default", settings).totalDue, c.due);
    }
}

TEST(SalePricing, DiscountResolutions) {
    SystemSettings settings = ghana(TaxPriceMode::inclusive);
    settings.discountRules = {{.id = "r_fixed", .name = "Loyalty", .type = DiscountType::fixed, .value = 50},
                              {.id = "r_pct", .name = "Staff", .type = DiscountType::percentage, .value = 12.5},
                              {.id = "r_off", .name = "Old", .type = DiscountType::fixed, .value = 5, .isActive = false}};
    // A rule that was switched off and one that does not exist give the same message.
    const std::string inactive =
        "The selected saved discount is no longer active. Choose a current discount before checkout.";
    // 10% of 45.55 is 4.555, rounded to 4.56. A fixed 50 on a subtotal of 30 is capped at 30, so a
    // basket never goes below zero. Whole rates print without decimals, others with two. A token
    // that cannot be used gives amount 0 together with an error, so callers have to check the
    // error and not just the amount.
    struct Case {
        double rate;
        std::string token;
        double subtotal;
        double amount;
        std::string label;
        std::optional<std::string> error;
    } cases[] = {
        {10, "default", 45.55, 4.56, "Store default 10%", std::nullopt},
        {12.5, "default", 100, 12.5, "Store default 12.50%", std::nullopt},
        {0, "default", 100, 0, "Store default (none)", std::nullopt},
        {10, "default", 0, 0, "Store default 10%", std::nullopt},
        {10, "none", 100, 0, "No discount", std::nullopt},
        {0, "rule:r_fixed", 30, 30, "Loyalty (GHS 50.00)", std::nullopt},
        {0, "rule:r_pct", 80, 10, "Staff (12.50%)", std::nullopt},
        {0, "rule:r_off", 80, 0, "Discount unavailable", inactive},
        {0, "rule:missing", 80, 0, "Discount unavailable", inactive},
        {0, "bogus", 80, 0, "Discount unavailable", "Selected sale discount is invalid. Choose a discount again."},
    };
    for (const Case& c : cases) {
        // The settings are shared by all rows, so each row must set its own rate.
        settings.defaultDiscountRate = c.rate;
        const DiscountResolution resolution = resolveDiscount(c.token, c.subtotal, settings);
        SCOPED_TRACE(c.token + " " + std::to_string(c.subtotal));
        EXPECT_DOUBLE_EQ(resolution.amount, c.amount);
        EXPECT_EQ(resolution.label, c.label);
        EXPECT_EQ(resolution.error, c.error);
    }
}

TEST(SalePricing, TaxInsideOrOnTopAndHiddenFromReceipts) {
    SystemSettings settings = ghana(TaxPriceMode::exclusive);
    settings.defaultDiscountRate = 10;
    // 50 - 5 = 45 taxable; exclusive adds 9.
    EXPECT_DOUBLE_EQ(basketTotals(50, "default", settings).totalDue, 54.0);
    // The same 45 now already contains its tax, so nothing is added.
    settings.taxPriceMode = TaxPriceMode::inclusive;
    EXPECT_DOUBLE_EQ(basketTotals(50, "default", settings).totalDue, 45.0);

    // Hiding tax affects only the printed lines; the 9.00 on 45 is still charged.
    settings.showTaxOnReceipts = false;
    settings.taxPriceMode = TaxPriceMode::exclusive;
    EXPECT_TRUE(taxLinesForAmount(45, settings).empty());
    EXPECT_DOUBLE_EQ(basketTotals(50, "default", settings).tax, 9.0);

    // A discount equal to the whole subtotal leaves nothing to tax or pay.
    settings.discountRules = {{.id = "all", .name = "All", .type = DiscountType::fixed, .value = 100}};
    // The fixed 100 is capped at the subtotal of 40. The rule replaces the 10% store default
    // instead of adding to it.
    const BasketTotals free = basketTotals(40, "rule:all", settings);
    EXPECT_DOUBLE_EQ(free.tax, 0);
    EXPECT_DOUBLE_EQ(free.totalDue, 0);

    // Turning tax off wins over the exclusive price mode still set here.
    settings.taxMode = TaxMode::off;
    EXPECT_DOUBLE_EQ(taxForAmount(100, settings), 0);
}

}  // namespace
}  // namespace pos
