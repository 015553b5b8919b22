/*
 * Exercises parking a basket under a name, bringing it back and deleting it, all through the sell
 * flow with a manager signed in. Holding moves the cart into the local hold store and empties it;
 * resuming checks the draft against the current products and discount rules before refilling the
 * cart. A refused action must leave both the cart and the stored draft as they were. The last
 * tests change the hold store behind the flow's back, by a direct delete and by overwriting its
 * file.
 */
#include <fstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/sell/sell_flow.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::SellFixture;

class HeldSales : public ::testing::Test {
protected:
    void SetUp() override {
        f.signInAs(UserRole::manager);
        f.addProduct("soap", 10.0, 20, "11");
    }
    // Repeated scans of one code add to the same line, so two units give one line with quantity 2.
    void basketOf(const std::string& code, int units = 1) {
        for (int i = 0; i < units; ++i) f.sell().handleBarcode(code);
    }
    std::string status() { return f.controller().statusMessage(); }
    SellFixture f;
};

TEST_F(HeldSales, HoldNamesAndTheLimit) {
    for (int i = 0; i < 2; ++i) {
        basketOf("11");
        ASSERT_TRUE(f.sell().holdCurrentSale("Table " + std::to_string(i)));
    }
    basketOf("11");
    // A name of spaces only counts as no name. Two holds exist already, so this one is numbered 3.
    ASSERT_TRUE(f.sell().holdCurrentSale("   "));
    EXPECT_EQ(status(), "Sale held as \"Hold 3\". Stock was not reserved and no payment was recorded.");
    EXPECT_TRUE(f.sell().cart().isEmpty());
    EXPECT_EQ(f.sell().heldSales().size(), 3u);
    EXPECT_EQ(f.auditEventsOf("sale.hold.created").size(), 3u);

    // Each successful hold empties the cart, so every round needs a new scan. Fifty single units
    // fit a stock of 20 because holding reserves nothing.
    while (f.sell().heldSales().size() < 50) {
        basketOf("11");
        ASSERT_TRUE(f.sell().holdCurrentSale(""));
    }
    // Two units, so the quantity check shows that the refused hold left this very basket alone.
    basketOf("11", 2);
    EXPECT_FALSE(f.sell().holdCurrentSale("one too many"));
    EXPECT_EQ(status(), "This terminal already has the maximum of 50 held sales.");
    EXPECT_EQ(f.sell().cart().lines().front().quantity, 2);
    // 81 is one over the allowed length. The limit of 50 is reached as well, so the message shows
    // that the name is checked first.
    EXPECT_FALSE(f.sell().holdCurrentSale(std::string(81, 'x')));
    EXPECT_EQ(status(), "Held sale name must be 80 characters or fewer without control characters.");
}

TEST_F(HeldSales, ResumeRevalidatesAgainstTheCatalogue) {
    f.addProduct("oil", 10.0, 10, "22");
    basketOf("22", 5);
    f.sell().addQuickSaleItem("Repair", std::nullopt, 1, 25);
    ASSERT_TRUE(f.sell().holdCurrentSale("Kofi"));
    // Copied because the draft it belongs to leaves the list once resumed.
    const std::string id = f.sell().heldSales().front().id;

    // Five were held; only three remain.
    f.addProduct("oil", 12.0, 3, "22");
    EXPECT_FALSE(f.sell().resumeHeldSale(id));
    EXPECT_EQ(status(), "Product oil now has only 3 in stock; 5 were held. The held sale was kept unchanged.");
    EXPECT_EQ(f.sell().heldSales().size(), 1u);
    EXPECT_TRUE(f.sell().cart().isEmpty());

    // The cart must be empty before a resume, otherwise two customers' baskets would mix. This is
    // reported even though a product in the held sale is short as well.
    basketOf("11");
    EXPECT_FALSE(f.sell().resumeHeldSale(id));
    EXPECT_EQ(status(), "Hold or clear the current cart before resuming another held sale.");
    f.sell().clearCart();

    // Eight cover the five held, so the resume goes through. The price went from 10 to 12, which
    // counts as one change; the quick sale item has no catalogue price to compare.
    f.addProduct("oil", 12.0, 8, "22");
    ASSERT_TRUE(f.sell().resumeHeldSale(id));
    EXPECT_TRUE(status().ends_with(" 1 item price changed and current catalog prices are now shown.")) << status();
    EXPECT_TRUE(f.sell().heldSales().empty());
    ASSERT_EQ(f.sell().cart().lines().size(), 2u);
    EXPECT_DOUBLE_EQ(f.sell().cart().lines()[0].product.unitPrice, 12.0);
    EXPECT_EQ(f.sell().cart().lines()[1].product.categoryId, "quick_sale");
}

// A missing discount does not block a resume as missing stock does: the sale comes back with the
// default selected and the cashier is told.
TEST_F(HeldSales, AnInactiveHeldDiscountFallsBackToTheDefault) {
    f.changeSettings([](SystemSettings& s) {
        s.discountRules = {{.id = "vip", .name = "VIP", .type = DiscountType::percentage, .value = 5}};
    });
    basketOf("11");
    f.sell().selectSaleDiscount("rule:vip");
    ASSERT_TRUE(f.sell().holdCurrentSale("VIP table"));
    f.changeSettings([](SystemSettings& s) { s.discountRules.front().isActive = false; });
    ASSERT_TRUE(f.sell().resumeHeldSale(f.sell().heldSales().front().id));
    EXPECT_EQ(f.sell().saleDiscountSelection(), "default");
    EXPECT_TRUE(status().ends_with(
        " The held discount is no longer active, so the current store default is selected for review."));
    const auto events = f.auditEventsOf("sale.hold.resumed");
    ASSERT_EQ(events.size(), 1u);
    // The audit entry records the switch too, so it can be traced after the status has gone.
    EXPECT_EQ(json::parse(*events.front().detailJson)["discountSelectionChanged"], true);
}

TEST_F(HeldSales, DeletingWhatAnotherWindowRemoved) {
    basketOf("11");
    ASSERT_TRUE(f.sell().holdCurrentSale("Ama"));
    // A copy, not a reference, since the stored draft is deleted next.
    const HeldSaleDraft held = f.sell().heldSales().front();
    // Goes straight to the store, as another window would, so the flow has no part in the removal.
    // The draft is addressed by its id within its tenant, store, branch and device.
    ASSERT_TRUE(f.sell().heldSaleStore().deleteDraft(held.id, {.tenantId = held.tenantId,
                                                               .storeId = held.storeId,
                                                               .branchId = held.branchId,
                                                               .deviceId = held.deviceId}));
    EXPECT_FALSE(f.sell().deleteHeldSale(held.id));
    EXPECT_EQ(status(), "Held sale changed before it could be deleted.");

    basketOf("11");
    ASSERT_TRUE(f.sell().holdCurrentSale("Yaw"));
    ASSERT_TRUE(f.sell().deleteHeldSale(f.sell().heldSales().front().id));
    EXPECT_EQ(status(), "Deleted held sale \"Yaw\".");
}

TEST_F(HeldSales, ADamagedFileDisablesHeldSalesUntilItReadsAgain) {
    basketOf("11");
    ASSERT_TRUE(f.sell().holdCurrentSale("Esi"));
    // The temporary stream closes at the end of this statement, so the new content is on disk
    // before the restart reads it. It is valid JSON, but not a hold file.
    std::ofstream(f.sell().heldSaleStore().path(), std::ios::trunc) << "{}";
    f.restart();
    f.signInAs(UserRole::manager);
    const std::string message = "Held sales are unavailable because local hold storage failed integrity checks.";
    // The error is already there after loading, before any hold is tried.
    EXPECT_EQ(f.sell().heldSaleLoadError(), message);
    basketOf("11");
    EXPECT_FALSE(f.sell().holdCurrentSale("x"));
    EXPECT_EQ(status(), message);
    // The refused hold keeps the basket, so the sale can still be paid.
    EXPECT_EQ(f.sell().cart().lines().size(), 1u);
}

}  // namespace
}  // namespace pos
