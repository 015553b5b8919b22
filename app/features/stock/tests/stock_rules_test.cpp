/*
 * Pins down the wording, colour tones and filter decisions of the stock rules, with no window,
 * shop or store involved. Each test builds products or movements in memory, passes them to
 * functions in the stock namespace and compares the returned text, tone or match. Rules that
 * depend on time are given a fixed moment and a 30-day window as arguments, so the expected labels
 * do not shift with the day the tests run.
 */
#include "features/stock/page/stock_rules.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

// Starts from a kilogram item with a reorder level of 5, so each test changes just the field its
// rule reads. The expected "-3 Kg" and the tones around 5 and 6 rely on these defaults.
Product stockedItem(std::int64_t stock, std::int64_t reorder = 5) {
    Product product;
    product.id = "p";
    product.name = "Shito";
    product.stockOnHand = stock;
    product.reorderLevel = reorder;
    product.unitType = ProductUnitType::kg;
    return product;
}

TEST(StockRules, StockToneAndQuantity) {
    Product service = stockedItem(0);
    service.unitType = ProductUnitType::service;
    Product untracked = stockedItem(-1);
    untracked.isStockTracked = false;
    // The reorder level itself still warns: 5 against 5 is a warning, 6 is a success. Zero and
    // negative counts are danger, but a service or an untracked item stays neutral whatever its
    // count, so that check must win over the count.
    const std::vector<std::pair<Product, StatusTone>> cases{
        {stockedItem(-3), StatusTone::danger}, {stockedItem(0), StatusTone::danger},
        {stockedItem(5), StatusTone::warning}, {stockedItem(6), StatusTone::success},
        {service, StatusTone::neutral},        {untracked, StatusTone::neutral}};
    for (const auto& [product, tone] : cases) EXPECT_EQ(stock::stockTone(product), tone) << product.stockOnHand;
    EXPECT_EQ(stock::stockQuantityText(stockedItem(-3)), "-3 Kg");
    Product blank = stockedItem(1);
    // Blanks alone count as no barcode and show the dash.
    blank.barcode = "   ";
    EXPECT_EQ(stock::barcodeText(blank), QString::fromUtf8("\u2014"));
}

TEST(StockRules, FilterKeys) {
    const DateTime now = DateTime::local(2024, 3, 1, 9);
    // Zero is below the reorder level of 5 too, yet it matches "out" and not "low", keeping the
    // two filters apart.
    Product lowZero = stockedItem(0, 5);
    Product low = stockedItem(2, 5);
    Product atReorder = stockedItem(5, 5);
    Product healthy = stockedItem(6, 5);
    Product photo = stockedItem(6);
    photo.imageUrl = "  ";
    EXPECT_FALSE(stock::matchesStockFilter(lowZero, "low", now, 30));
    EXPECT_TRUE(stock::matchesStockFilter(lowZero, "out", now, 30));
    EXPECT_TRUE(stock::matchesStockFilter(low, "low", now, 30));
    EXPECT_FALSE(stock::matchesStockFilter(atReorder, "healthy", now, 30));
    EXPECT_TRUE(stock::matchesStockFilter(healthy, "healthy", now, 30));
    EXPECT_TRUE(stock::matchesStockFilter(photo, "missingImage", now, 30));
    // An unknown key filters nothing out, which agrees with the "All items" label it gets below.
    EXPECT_TRUE(stock::matchesStockFilter(lowZero, "no-such-key", now, 30));
    EXPECT_EQ(stock::stockFilterLabel("no-such-key"), "All items");
    EXPECT_EQ(stock::stockFilterLabel("nonStock"), "Services");
}

TEST(StockRules, ExpiryStatusReadsWholeDays) {
    const DateTime now = DateTime::local(2024, 3, 1, 21, 30);
    struct Case {
        std::optional<DateTime> expiry;
        QString label;
        StatusTone tone;
    };
    // Calendar days are counted, not elapsed hours. From 21:30 on 1 March, midnight on 31 March is
    // under 30 full days away but reads 30d, and midnight on 1 March has passed but reads 0d. Day
    // 30 still warns; day 31 does not.
    const std::vector<Case> cases{
        {std::nullopt, "No expiry date", StatusTone::neutral},
        {DateTime::local(2024, 3, 31), "Expiring in 30d", StatusTone::warning},
        {DateTime::local(2024, 4, 1), "Expires 01/04/2024", StatusTone::success},
        {DateTime::local(2024, 3, 1), "Expiring in 0d", StatusTone::warning},
        {DateTime::local(2024, 2, 29, 23, 59), "Expired 29/02/2024", StatusTone::danger},
        // Two years ahead reads its year.
        {DateTime::local(2026, 3, 5), "Expires 05/03/2026", StatusTone::success}};
    for (const Case& c : cases) {
        EXPECT_EQ(stock::expiryStatusLabel(c.expiry, now, 30), c.label);
        EXPECT_EQ(stock::expiryStatusTone(c.expiry, now, 30), c.tone) << c.label.toStdString();
    }
}

TEST(StockRules, ProfitAndMargin) {
    Product free = stockedItem(1);
    // A zero price cannot be divided by, so the margin reads 0.0% while the loss of 3.00 is still
    // shown.
    free.unitPrice = 0;
    free.costPrice = 3;
    EXPECT_EQ(stock::profitText(free), "GHS -3.00 (0.0%)");
    EXPECT_EQ(stock::marginText(free), "0.0% margin");
    Product loss = stockedItem(1);
    loss.unitPrice = 10;
    // The percentage is taken on the selling price: -1.50 / 10 is -15.0%.
    loss.costPrice = 11.5;
    EXPECT_EQ(stock::profitText(loss), "GHS -1.50 (-15.0%)");
    EXPECT_EQ(stock::marginText(loss), "-15.0% margin");
}

TEST(StockRules, MovementReferenceLabels) {
    // Keywords match in any letter case and inside longer text; a short reference without one is
    // shown trimmed.
    const std::vector<std::pair<std::optional<std::string>, QString>> cases{
        {std::nullopt, "Manual update"},
        {"   ", "Manual update"},
        {"SALE_x", "Sale"},
        {"till sale_local 4", "Sale"},
        {"nightly SYNC", "Saved here"},
        {"Opening count", "Opening stock"},
        {"device_7", "Register"},
        {"local_device_7", "Register"},
        {"INV-2024-00017", "Saved reference"},
        {"a reference with blanks that runs long", "Saved reference"},
        {" INV 204 ", "INV 204"}};
    for (const auto& [reference, label] : cases) EXPECT_EQ(stock::movementReferenceLabel(reference), label);
    // A sale's movement names its receipt, or at least the sale, never a manual update.
    StockMovement sold{.quantityDelta = -2, .type = StockMovementType::sale, .saleId = "sale_local_1"};
    EXPECT_EQ(stock::movementSourceLabel(sold, QString("Receipt RCP-20240305-000001")), "Receipt RCP-20240305-000001");
    EXPECT_EQ(stock::movementSourceLabel(sold, std::nullopt), "Sale");
    // The sale id is still set here, so the label follows the movement's type.
    sold.type = StockMovementType::refund;
    EXPECT_EQ(stock::movementSourceLabel(sold, std::nullopt), "Return/refund");
    const StockMovement counted{.quantityDelta = 3, .type = StockMovementType::correction};
    EXPECT_EQ(stock::movementSourceLabel(counted, std::nullopt), "Manual update");
    StockMovement sale;
    sale.type = StockMovementType::sale;
    sale.quantityDelta = -2;
    EXPECT_EQ(stock::movementTitle(sale), "Sale -2");
    sale.type = StockMovementType::correction;
    // Zero takes a plus sign, as a gain would.
    sale.quantityDelta = 0;
    EXPECT_EQ(stock::movementTitle(sale), "Correction +0");
    EXPECT_EQ(stock::movementTimeText(DateTime::local(2024, 3, 5, 9, 7)), "05/03 09:07");
}

}  // namespace
}  // namespace pos
