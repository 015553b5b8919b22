/*
 * Drives the basket commands of SellFlow through a SellFixture and checks what the till would show
 * for them: the quantities in the cart, the controller's status line and the sell-flow cue. Each
 * test builds its own fixture, so no basket or operator leaks between tests. Within a test the
 * basket, status and cue carry over from step to step, so later expectations depend on the order
 * of the earlier calls. For refusals the tests look both at the reported reason and at a basket
 * left as it was.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QSignalSpy>

#include "core_domain/errors.h"
#include "core_domain/value_objects/money.h"
#include "core_domain/value_objects/money_range.h"
#include "data_local/repository/pos_repository.h"
#include "hardware/mock_barcode_input.h"
#include "providers/controller_context.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::SellFixture;

// Gives 0 for a product without a line, so a refused add and a removed line read alike. It returns
// the first match rather than a sum, so an expected 2 after two scans also requires repeat units
// to merge into one line.
std::int64_t quantityOf(SellFlow& sell, const std::string& productId) {
    for (const CartLine& line : sell.cart().lines()) {
        if (line.product.id == productId) return line.quantity;
    }
    return 0;
}

TEST(SellBasket, ScansReportWhatHappened) {
    SellFixture f;
    f.signInAs(UserRole::cashier);
    f.addProduct("milk", 5.0, 10, "6001");
    // The expiry is set 86,400 seconds, one day, behind the fixture's clock, so the case does not
    // hang on a calendar date.
    f.addProduct("old", 2.0, 10, "6002", [&](Product& p) { p.expiryDate = f.clock().nowUtc().addSeconds(-86'400); });
    // A price of 0.333 has a fraction of a cent, which makes it unsellable although it is positive
    // and in stock.
    f.addProduct("odd", 0.333, 10, "6003");
    SellFlow& sell = f.sell();

    struct Case {
        std::string code;
        std::string status;
        CashierSellFlowCueType type;
        std::optional<std::string> scannedCode;
    } cases[] = {
        {"   ", "Empty barcode scan ignored", CashierSellFlowCueType::scanIgnored, std::nullopt},
        {" 999 ", "Barcode not found: 999", CashierSellFlowCueType::scanNotFound, "999"},
        {"6001", "Added Product milk", CashierSellFlowCueType::itemAdded, "6001"},
        {"SKU-milk", "Added Product milk", CashierSellFlowCueType::itemAdded, "6001"},
        {"6002", "Product old is expired and cannot be sold", CashierSellFlowCueType::scanIgnored, "6002"},
        {"6003", "Product odd has an invalid selling price and cannot be added", CashierSellFlowCueType::scanIgnored,
         "6003"},
    };
    // The rows share one basket and run in order. Codes are trimmed before lookup, so " 999 " is
    // reported as 999. A SKU finds the product too, and the cue then carries the product's
    // barcode: "SKU-milk" reports 6001.
    for (const Case& c : cases) {
        sell.handleBarcode(c.code);
        SCOPED_TRACE(c.code);
        EXPECT_EQ(f.controller().statusMessage(), c.status);
        EXPECT_EQ(sell.sellFlowCue().type, c.type);
        EXPECT_EQ(sell.sellFlowCue().message, c.status);
        EXPECT_EQ(sell.sellFlowCue().scannedCode, c.scannedCode);
    }
    // One unit came from the barcode row and one from the SKU row; the refused products never got
    // a line.
    EXPECT_EQ(quantityOf(sell, "milk"), 2);
    EXPECT_EQ(quantityOf(sell, "old"), 0);
    EXPECT_EQ(quantityOf(sell, "odd"), 0);
}

// Stock caps a tracked product, while a service with zero stock can still be sold in large
// quantities.
TEST(SellBasket, StockLimitsScansAndQuantities) {
    SellFixture f;
    f.signInAs(UserRole::cashier);
    f.addProduct("soap", 3.0, 3, "7001");
    f.addProduct("repair", 10.0, 0, std::nullopt, [](Product& p) { p.unitType = ProductUnitType::service; });
    SellFlow& sell = f.sell();

    // Three scans use up the stock of 3; the fourth must leave the quantity alone and raise the
    // stock cue.
    for (int i = 0; i < 4; ++i) sell.handleBarcode("7001");
    EXPECT_EQ(quantityOf(sell, "soap"), 3);
    EXPECT_EQ(f.controller().statusMessage(), "Only 3 in stock");
    EXPECT_EQ(sell.sellFlowCue().productId, "soap");

    // A typed quantity past the stock is cut to the limit, 8 becoming 3, unlike a change past the
    // money range, which is dropped whole.
    sell.updateCartLineQuantity("soap", 8);
    EXPECT_EQ(quantityOf(sell, "soap"), 3);
    EXPECT_EQ(f.controller().statusMessage(), "Only 3 in stock");

    // The service has no barcode, so it enters through addToCart with the product read from the
    // repository.
    sell.addToCart(*f.internals().repository->getProductById("repair"));
    sell.updateCartLineQuantity("repair", 999'999);
    EXPECT_EQ(quantityOf(sell, "repair"), 999'999);

    // Zero is the way to take a line out by typing, so no line with quantity 0 needs handling.
    sell.updateCartLineQuantity("soap", 0);
    EXPECT_EQ(quantityOf(sell, "soap"), 0);
}

// Price times quantity, and the basket's sum of lines, stay within GHS 999,999,999.99 however the basket grows: a
// change that would leave the range is refused with its reason and the basket stays as it was.
TEST(SellBasket, LinesAndTheBasketStayWithinTheMoneyRange) {
    SellFixture f;
    f.signInAs(UserRole::cashier);
    f.addProduct("top", 999'999'999.99, 10, "8001");
    f.addProduct("half", 500'000'000.00, 10, "8002");
    f.addProduct("third", 333'333'333.33, 10, "8003");
    f.addProduct("old", 5'000'000'000.00, 10, "8004");  // stored before prices had a ceiling
    f.addProduct("toffee", 0.01, 10, "8005");
    SellFlow& sell = f.sell();
    const std::string range = " is outside the supported range: at most GHS 999,999,999.99.";

    // Each change is a closure, so it runs only once the loop has emptied the basket. The amounts
    // sit right at the edge: 3 x 333,333,333.33 is exactly 999,999,999.99 and fits, while 2 x
    // 500,000,000.00 is one pesewa too much, as is 999,999,999.99 plus the 0.01 toffee.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string productId;
        std::int64_t quantity;
        std::optional<std::string> refusal;
    } cases[] = {
        {"a line at the top of the range", [&] { sell.handleBarcode("8001"); }, "top", 1, std::nullopt},
        {"a second scan of it", [&] { sell.handleBarcode("8001"); sell.handleBarcode("8001"); }, "top", 1,
         "Line total" + range},
        {"the plus button", [&] { sell.handleBarcode("8001"); sell.incrementCartLine("top"); }, "top", 1,
         "Line total" + range},
        {"a typed quantity", [&] { sell.handleBarcode("8002"); sell.updateCartLineQuantity("half", 2); }, "half", 1,
         "Line total" + range},
        {"three thirds fill it exactly", [&] { sell.handleBarcode("8003"); sell.updateCartLineQuantity("third", 3); },
         "third", 3, std::nullopt},
        {"one pesewa more in another line", [&] { sell.handleBarcode("8001"); sell.handleBarcode("8005"); }, "toffee",
         0, "Basket total" + range},
        {"a stored price above the range", [&] { sell.handleBarcode("8004"); }, "old", 0, "Line total" + range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the top-priced line of one case would make the next case fail on the
        // basket total. Passing false keeps the previous status line in place.
        sell.clearCart(false);
        c.change();
        EXPECT_EQ(quantityOf(sell, c.productId), c.quantity);
        if (c.refusal) {
            EXPECT_EQ(f.controller().statusMessage(), *c.refusal);
            EXPECT_EQ(sell.sellFlowCue().type, CashierSellFlowCueType::scanIgnored);
            EXPECT_EQ(sell.sellFlowCue().message, *c.refusal);
        } else {
            // The status survives the clearing above, so after a refused case this passes only if
            // the accepted change wrote a status of its own.
            EXPECT_EQ(f.controller().statusMessage().find("outside"), std::string::npos);
        }
        // The subtotal is a sum of doubles, so it is rounded to whole minor units before the
        // comparison; a tiny binary error at the limit must not count as exceeding it.
        EXPECT_LE(money::roundedMinorUnits(sell.currentSaleSubtotal()), money::kMaxEnteredMinorUnits);
    }
}

// Two different blocks are covered: an open payment entry freezes the basket completely, whereas a
// missing Sell permission only stops it from growing.
TEST(SellBasket, SellGuardRefusesChangesButLoweringStillWorks) {
    SellFixture f;
    f.signInAs(UserRole::cashier);
    f.addProduct("tea", 4.0, 10, "8001");
    SellFlow& sell = f.sell();
    sell.handleBarcode("8001");
    sell.handleBarcode("8001");

    // Asserted rather than expected, because the refusals below mean nothing unless the entry is
    // open.
    ASSERT_TRUE(sell.beginSellPaymentEntry(PaymentMethod::mobileMoney));
    const std::string entryOpen = "Finish or cancel the current payment before changing the basket.";
    sell.handleBarcode(" 8001 ");
    EXPECT_EQ(f.controller().statusMessage(), entryOpen);
    EXPECT_EQ(sell.sellFlowCue().scannedCode, "8001");
    sell.addToCart(*f.internals().repository->getProductById("tea"));
    sell.incrementCartLine("tea");
    // Lowering from 2 to 1 is refused as well while payment is being taken, since the amount being
    // paid must keep matching the basket.
    sell.updateCartLineQuantity("tea", 1);
    EXPECT_EQ(quantityOf(sell, "tea"), 2);
    EXPECT_EQ(f.controller().statusMessage(), entryOpen);
    // Cancelling closes the entry and lifts its block; otherwise the permission checks below would
    // meet the payment refusal first.
    sell.endSellPaymentEntry(true);
    EXPECT_EQ(f.controller().statusMessage(), "Mobile money payment cancelled");

    // An operator without Sell may still take units off, never add them.
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::reports});
    // The two teas rung up by the first operator are still in the basket after the second sign-in,
    // so 2 can drop to 1.
    sell.updateCartLineQuantity("tea", 1);
    EXPECT_EQ(quantityOf(sell, "tea"), 1);
    sell.incrementCartLine("tea");
    EXPECT_EQ(quantityOf(sell, "tea"), 1);
    EXPECT_EQ(f.controller().statusMessage(), "Your operator account does not have Sell permission.");
}

TEST(SellBasket, OneScanAddsOneUnitAndTheStreamIsTheShellsToRoute) {
    SellFixture f;
    f.signInAs(UserRole::cashier);
    f.addProduct("rice", 20.0, 50, "9001");
    // The spy is attached after sign-in and product setup, so it counts only notifications caused
    // by the scan and the later calls.
    QSignalSpy changed(&f.controller(), &DemoPosController::changed);
    // The scanner's stream reaches the basket only through the shell's one call of handleBarcode.
    emit f.controller().barcodeInput().scanned("9001");
    // Runs anything the scanner signal may have queued, so the empty basket shows that nothing was
    // added, not that an add is still pending.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.sell().cart().isEmpty());
    f.sell().handleBarcode("9001");
    EXPECT_EQ(quantityOf(f.sell(), "rice"), 1);
    EXPECT_EQ(changed.count(), 1);

    // Lines that are not in the basket change nothing and tell nobody.
    f.sell().incrementCartLine("nope");
    f.sell().updateCartLineQuantity("nope", 3);
    EXPECT_EQ(changed.count(), 1);
}

TEST(SellBasket, QuickSaleItems) {
    SellFixture f;
    f.signInAs(UserRole::manager);
    SellFlow& sell = f.sell();
    const std::string range = " is outside the supported range: at most GHS 999,999,999.99.";
    const Product product = sell.addQuickSaleItem(" Repair ", "screen", 1, 45.50);
    // The name is trimmed and joined to the note with a UTF-8 em dash. The space after \x94 also
    // ends the hex escape, which would otherwise take in following hex digits.
    EXPECT_EQ(product.name, "Repair \xE2\x80\x94 screen");
    EXPECT_EQ(product.categoryId, "quick_sale");
    EXPECT_EQ(product.unitType, ProductUnitType::service);
    EXPECT_FALSE(product.isStockTracked);
    EXPECT_EQ(f.controller().statusMessage(), "Quick sale added: Repair");
    EXPECT_EQ(sell.sellFlowCue().type, CashierSellFlowCueType::itemAdded);
    EXPECT_EQ(f.auditEventsOf("sale.custom_item.added").size(), 1u);

    // The limits are probed just past their edge: 121 characters against 120, 1000 units against
    // 999. The last three rows pass one range check more each time. 1,000,000,000.00 fails as a
    // price; 2 x 999,999,999.99 has a valid price but fails as a line; a single one fits as a line
    // but brings the basket to 1,000,000,045.49.
    struct Case {
        std::string name;
        std::int64_t quantity;
        double price;
        std::string message;
    } refusals[] = {
        {"  ", 1, 5, "Quick sale item name is required"},
        {std::string(121, 'a'), 1, 5,
         "Quick sale item name must be 120 characters or fewer without control characters"},
        {"Fix", 1, 0, "Quick sale price must be a finite amount above zero"},
        {"Fix", 1, 12.345, "Quick sale price must be a finite amount above zero"},
        {"Fix", 1000, 5, "Quick sale quantity must be between 1 and 999"},
        {"Fix", 1, 1'000'000'000.00, "Quick sale price" + range},
        {"Fix", 2, 999'999'999.99, "Line total" + range},
        {"Fix", 1, 999'999'999.99, "Basket total" + range},  // with the 45.50 repair already in the basket
    };
    for (const Case& c : refusals) {
        try {
            sell.addQuickSaleItem(c.name, std::nullopt, c.quantity, c.price);
            // Reached only when nothing was thrown. ADD_FAILURE records the row and lets the
            // remaining rows run.
            ADD_FAILURE() << c.message;
        } catch (const StateError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // Only the first repair remains, so no refusal left a partly added line behind.
    EXPECT_EQ(sell.cart().lines().size(), 1u);

    f.signInAs(UserRole::cashier);
    try {
        // Name, quantity and price are all valid here, which leaves the cashier role as the reason
        // for the refusal.
        sell.addQuickSaleItem("Repair", std::nullopt, 1, 10);
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Custom-priced items require a manager, admin, or owner account.");
    }
}

TEST(SellBasket, ClearingWithoutAnnouncingKeepsTheStatusButResetsTheRest) {
    SellFixture f;
    f.signInAs(UserRole::cashier);
    f.addProduct("bread", 6.0, 5, "1001");
    const Customer customer = f.addCustomer("c1");
    SellFlow& sell = f.sell();
    sell.handleBarcode("1001");
    sell.selectCustomer(customer);
    EXPECT_EQ(f.controller().statusMessage(), "Customer selected: Customer c1");
    // Moves the discount off its default so that the reset by clearCart can be seen.
    sell.selectSaleDiscount("none");
    sell.clearCart(false);
    EXPECT_TRUE(sell.cart().isEmpty());
    EXPECT_FALSE(sell.selectedCustomerId());
    EXPECT_EQ(sell.saleDiscountSelection(), "default");
    EXPECT_EQ(sell.sellFlowCue(), CashierSellFlowCue::readyCue());
    // This is the message selectSaleDiscount left, proving that the silent clear wrote nothing
    // over it.
    EXPECT_EQ(f.controller().statusMessage(), "No discount selected for this basket.");

    // This customer was never stored, and selection goes by the stored record, not by the object
    // passed in.
    sell.selectCustomer(Customer{.id = "gone", .name = "Gone"});
    EXPECT_EQ(f.controller().statusMessage(), "Customer selection failed: customer no longer exists.");
}

TEST(SellBasket, SigningOutLeavesNothingOfTheSaleBehind) {
    SellFixture f;
    f.addProduct("bread", 6.0, 5, "1001");
    const Customer customer = f.addCustomer("c1");
    SellFlow& sell = f.sell();
    // Signs in again on each call, because the previous round ended signed out, and gives basket,
    // customer and discount values that differ from their reset state.
    const auto ringUp = [&] {
        f.signInAs(UserRole::cashier);
        sell.handleBarcode("1001");
        sell.selectCustomer(customer);
        sell.selectSaleDiscount("none");
    };
    const auto expectNothingLeft = [&] {
        EXPECT_TRUE(sell.cart().isEmpty());
        EXPECT_FALSE(sell.selectedCustomerId());
        EXPECT_EQ(sell.saleDiscountSelection(), "default");
        EXPECT_FALSE(sell.isPaymentEntryOpen());
        EXPECT_FALSE(sell.paymentEntryMethod());
        EXPECT_EQ(sell.sellFlowCue(), CashierSellFlowCue::readyCue());
    };

    ringUp();
    f.controller().signIn().logout();
    EXPECT_FALSE(f.controller().currentOperator());
    expectNothingLeft();

    // A deactivated operator is signed out even in the middle of taking payment.
    ringUp();
    ASSERT_TRUE(sell.beginSellPaymentEntry(PaymentMethod::cash));
    // Clears the sign-in state directly instead of through logout. Only this round has an entry
    // open, so here the two payment checks have something to reset.
    f.controller().signIn().clearSignedInState();
    expectNothingLeft();
}

}  // namespace
}  // namespace pos
