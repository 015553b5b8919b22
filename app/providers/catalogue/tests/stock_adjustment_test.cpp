/*
 * Runs manual stock adjustments on one product and checks both outcomes. A refused adjustment
 * leaves the stock and movements as they were and gives its reason in the status. An accepted one
 * changes the stock and writes a movement, an audit event and two sync tasks. Reasons come either
 * as a code with its matching label or, when the code is empty, as free text from which the
 * movement type is worked out.
 */
#include <gtest/gtest.h>

#include <limits>

#include "providers/catalogue/tests/catalogue_fixture.h"
#include "providers/controller_context.h"

namespace pos {
namespace {

using test::CatalogueFixture;

// Each test gets a new fixture holding the product p1, called Sugar, with 2 in stock. The
// quantities expected in the tests are worked out from that 2, so changing it means changing them
// too.
class StockAdjustment : public ::testing::Test {
protected:
    void SetUp() override {
        f.addProduct("p1", 5, 2, std::nullopt, [](Product& p) { p.name = "Sugar"; });
    }
    // Adjusts p1 and returns whether the adjustment was accepted; the reason for a refusal is then
    // in f.status(). An empty code marks the reason as free text.
    bool adjust(std::int64_t delta, const std::string& code, const std::string& reason,
                std::optional<std::string> detail = std::nullopt, std::optional<std::string> reference = std::nullopt) {
        return f.run(f.catalogue().adjustProductStock({.productId = "p1",
                                                       .reasonCode = code,
                                                       .detail = std::move(detail),
                                                       .quantityDelta = delta,
                                                       .reason = reason,
                                                       .reference = std::move(reference)}));
    }
    CatalogueFixture f;
};

TEST_F(StockAdjustment, Refusals) {
    struct Case {
        std::int64_t delta;
        std::string code, reason;
        std::optional<std::string> detail;
        std::string sentence;
    };
    // Each row breaks one rule. Sugar has 2, so -3 would leave -1. A detail of blanks counts as
    // missing where the reason requires one. The lengths 161 and 81 are just too long for a detail
    // and for a free-text reason, and a tab is not normal text. The largest 64-bit number added to
    // 2 would overflow, so it must be refused before the sum is made.
    const Case cases[] = {
        {0, "stock_count_gain", "Stock count gain", std::nullopt, "Stock adjustment quantity cannot be zero"},
        {-3, "stock_count_loss", "Stock count shortage", std::nullopt,
         "Stock adjustment would reduce Sugar below zero."},
        {-1, "stock_count_gain", "Stock count gain", std::nullopt,
         "Manual stock adjustment reason direction does not match the quantity change"},
        {1, "other_add", "Other add", "  ", "This manual stock adjustment reason requires detail"},
        {-1, "damage_writeoff", "Damage", std::nullopt,
         "Manual stock adjustment reason label does not match its reason code"},
        {1, "found_it", "Found", std::nullopt, "Manual stock adjustment reason is unsupported"},
        {1, "stock_count_gain", "Stock count gain", std::string(161, 'x'),
         "Manual stock adjustment detail must be 160 characters or fewer and contain normal text only"},
        {1, "stock_count_gain", "Stock count gain", "a\tb",
         "Manual stock adjustment detail must be 160 characters or fewer and contain normal text only"},
        {1, "", "Opening count", std::nullopt,
         "Manual stock adjustment cannot impersonate a purchase, sale, refund, opening-stock, or transfer transaction"},
        {1, "", std::string(81, 'r'), std::nullopt, "Manual stock adjustment reason is invalid"},
        {std::numeric_limits<std::int64_t>::max(), "stock_count_gain", "Stock count gain", std::nullopt,
         "Stock adjustment quantity is too large."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(adjust(c.delta, c.code, c.reason, c.detail));
        EXPECT_EQ(f.status(), "Stock adjustment failed: Bad state: " + c.sentence);
    }
    EXPECT_TRUE(f.movements().empty());
    EXPECT_EQ(f.product("p1")->stockOnHand, 2);

    // No reason is given here, yet the answer is about the product, so the product is looked up
    // before the reason is judged.
    EXPECT_FALSE(f.run(f.catalogue().adjustProductStock({.productId = "gone", .quantityDelta = 1})));
    EXPECT_EQ(f.status(), "Stock adjustment failed: Bad state: Cannot adjust stock. Product not found: gone");
    // The adjustment itself is well formed, with a code, its label and the required detail, which
    // leaves the unit type as the only ground for refusal.
    f.addProduct("svc", 5, 0, std::nullopt, [](Product& p) { p.unitType = ProductUnitType::service; });
    EXPECT_FALSE(f.run(f.catalogue().adjustProductStock(
        {.productId = "svc", .reasonCode = "other_add", .detail = "x", .quantityDelta = 1, .reason = "Other add"})));
    EXPECT_EQ(f.status(),
              "Stock adjustment failed: Bad state: Stock adjustment is only available for stock-tracked products.");
}

TEST_F(StockAdjustment, CountGainWritesACorrectionWithItsTasks) {
    ASSERT_TRUE(adjust(5, "stock_count_gain", "Stock count gain")) << f.status();
    // The escaped bytes are the UTF-8 form of the bullet between the quantity and the reason.
    EXPECT_EQ(f.status(), "Adjusted Sugar by +5 \xE2\x80\xA2 Stock count gain");
    EXPECT_EQ(f.product("p1")->stockOnHand, 7);
    const StockMovement move = f.movements().front();
    EXPECT_EQ(move.type, StockMovementType::correction);
    EXPECT_EQ(move.quantityBefore, 2);
    EXPECT_EQ(move.quantityAfter, 7);
    EXPECT_EQ(move.reference, "Manual stock adjustment [stock_count_gain]: Stock count gain");
    // The audit event and the movement type are chosen separately: this gain is a correction among
    // the movements but a restock in the audit trail.
    ASSERT_EQ(f.auditEventsOf("product.restocked").size(), 1u);
    const std::vector<SyncTask> tasks = f.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].entityType, "product");
    EXPECT_EQ(tasks[1].entityType, "stock_movement");
    EXPECT_EQ(*tasks[1].sequenceNumber, *tasks[0].sequenceNumber + 1);
}

TEST_F(StockAdjustment, CodesNamesNotesAndFreeText) {
    // The code is accepted in this other spelling, but the reference holds its standard form,
    // damage_writeoff. The detail is trimmed and follows the label after a bar.
    ASSERT_TRUE(adjust(-1, "damageWriteOff", "Damage / write-off", " broken seal ")) << f.status();
    EXPECT_EQ(f.movements().front().type, StockMovementType::damage);
    EXPECT_EQ(f.movements().front().reference,
              "Manual stock adjustment [damage_writeoff]: Damage / write-off | broken seal");
    EXPECT_EQ(f.status(), "Adjusted Sugar by -1 \xE2\x80\xA2 Damage / write-off");
    EXPECT_EQ(f.auditEventsOf("product.adjusted").size(), 1u);

    ASSERT_TRUE(adjust(3, "other_add", "Other add", "found behind shelf")) << f.status();
    EXPECT_EQ(f.movements().front().type, StockMovementType::adjustment);
    EXPECT_EQ(f.movements().front().reference, "Manual stock adjustment [other_add]: Other add | found behind shelf");

    struct FreeText {
        std::string reason;
        StockMovementType type;
    };
    // With no code the type depends on the wording: "Damaged goods" is taken as damage, and text
    // that fits neither restock nor damage is a plain adjustment. The code legacy_manual stands in
    // the reference, and the caller's own reference follows the bar.
    for (const FreeText& c :
         {FreeText{"Restock", StockMovementType::restock}, FreeText{"Damaged goods", StockMovementType::damage},
          FreeText{"Shelf tidy", StockMovementType::adjustment}}) {
        ASSERT_TRUE(adjust(1, "", c.reason, std::nullopt, "note")) << f.status();
        EXPECT_EQ(f.movements().front().type, c.type) << c.reason;
        EXPECT_EQ(f.movements().front().reference, "Manual stock adjustment [legacy_manual]: " + c.reason + " | note");
    }
    // Down to exactly zero is fine.
    ASSERT_TRUE(adjust(-f.product("p1")->stockOnHand, "stock_count_loss", "Stock count shortage")) << f.status();
    EXPECT_EQ(f.product("p1")->stockOnHand, 0);
}

TEST_F(StockAdjustment, NeedsStockAdjust) {
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::sell});
    // A quantity of 0 would be refused by itself, so the permission message shows that the
    // permission is checked first.
    EXPECT_FALSE(adjust(0, "stock_count_gain", "Stock count gain"));
    EXPECT_EQ(f.status(), "Stock adjustment failed: Bad state: Stock adjustment requires Stock adjust permission");
    EXPECT_EQ(f.auditEventsOf("access.denied").size(), 1u);
}

}  // namespace
}  // namespace pos
