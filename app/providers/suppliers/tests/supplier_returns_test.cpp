// Returning received units to the supplier: stock, evidence, credit, versions and the refusals.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <regex>

#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/suppliers/supplier_order_figures.h"
#include "providers/suppliers/supplier_order_ledgers.h"
#include "providers/suppliers/tests/supplier_shop.h"

namespace pos {
namespace {

// Returns units of received orders to the supplier and follows each return through stock, stock
// movements, sync tasks, credit and the order's balance. Returned units and credit are worked out
// from stored movements, so a copy of an order read earlier still gives current figures. A return
// has to pass the ledger fingerprint, the units left on the line and the physical stock; a refusal
// shows as this prefix and a reason. One test also compares the figures read for a single order
// with those taken from ledgers read once for all orders.
constexpr std::string_view kReturnFailed = "Supplier return failed: Bad state: ";

class SupplierReturns : public ::testing::Test {
protected:
    // Every test starts with PO-1 received: 10 units of rice at 5.00, which are also the whole
    // stock of rice.
    void SetUp() override {
        order = f.receivedRice("PO-1", 10, 5.0);
        line = order.lines[0];
    }
    // Gives the current figure although order and line are copies from SetUp; the tests see it
    // fall as returns are stored.
    std::int64_t returnable() { return f.orders().supplierReturnableQuantityForLine(order, line); }

    test::SupplierShop f;
    Purchase order;
    PurchaseLine line;
};

TEST_F(SupplierReturns, ReturningThreeOfTenLowersStockAndCreditsTheOrder) {
    ASSERT_TRUE(f.returnUnits(order, {{line.id, 3}})) << f.status();
    EXPECT_EQ(f.status(), "Returned 3 unit(s) to Kumasi Wholesale \u2022 credit evidence GHS 15.00");
    EXPECT_EQ(f.stored("rice").stockOnHand, 7);
    EXPECT_EQ(returnable(), 7);
    EXPECT_EQ(f.orders().supplierReturnedUnitsForPurchase(order), 3);
    // 3 x 5.00 is a credit of 1500, and it comes off the 5000 owed just as a payment would.
    EXPECT_EQ(f.orders().supplierReturnCreditMinorForPurchase(order), 1500);
    EXPECT_EQ(f.orders().supplierOutstandingMinorForPurchase(order), 3500);

    const auto movements = f.movementsOf("rice");
    // The first movement is the receipt from SetUp, the second is the return.
    ASSERT_EQ(movements.size(), 2u);
    const StockMovement& back = movements[1];
    EXPECT_EQ(back.type, StockMovementType::supplierReturn);
    EXPECT_EQ(back.quantityDelta, -3);
    EXPECT_EQ(back.quantityBefore, 10);
    // The reference text carries the evidence: a format version, 24 hex digits in brackets, the
    // order reference, the reason's code and its wording. A change to this format has to be
    // matched here.
    EXPECT_TRUE(std::regex_match(back.reference.value_or(""),
                                 std::regex(R"(Supplier return v1 \[[0-9a-f]{24}\] PO-1 \[damaged_on_receipt\]: )"
                                            R"(Damaged on receipt)")))
        << back.reference.value_or("");
    const auto tasks = f.tasksOf("stock_movement");
    ASSERT_FALSE(tasks.empty());
    // The return is the latest stock movement queued; the receipt's task comes before it.
    const JsonMap payload = test::SupplierShop::payload(tasks.back());
    EXPECT_EQ(payload["purchaseLineId"], line.id);
    EXPECT_EQ(payload["supplierReturnCreditMinor"], 1500);
}

TEST_F(SupplierReturns, ASecondReturnNeedsAFreshFingerprintAndTheRemainingUnits) {
    // Kept from before the first return, to stand for a return window that was open all the while.
    const std::string opened = f.orders().supplierReturnLedgerFingerprint(order);
    ASSERT_TRUE(f.returnUnits(order, {{line.id, 3}})) << f.status();
    // One unit is well within the 7 left, so the old fingerprint alone causes the refusal.
    EXPECT_FALSE(test::ControllerFixture::run(f.orders().returnPurchaseItems(
        order.id, {.lines = {{line.id, 1}}, .ledgerFingerprint = opened})));
    EXPECT_EQ(f.status(), std::string(kReturnFailed) +
                              "Supplier return history changed while the return window was open. Refresh Suppliers and "
                              "review the remaining quantities.");

    // 8 would fit the 10 received but not the 10 - 3 = 7 that remain. Returning exactly 7 next is
    // accepted and empties the line.
    EXPECT_FALSE(f.returnUnits(order, {{line.id, 8}}));
    EXPECT_EQ(f.status(),
              std::string(kReturnFailed) + "Jollof Rice 5kg: only 7 unit(s) remain returnable from this purchase.");
    ASSERT_TRUE(f.returnUnits(order, {{line.id, 7}})) << f.status();
    EXPECT_EQ(returnable(), 0);
    EXPECT_EQ(f.stored("rice").stockOnHand, 0);
}

TEST_F(SupplierReturns, ReturnsAreLimitedByPhysicalStock) {
    // Saves the product again under the same id with a stock of 2, as if 8 units had left the shop
    // in some other way.
    f.addProduct("rice", 12.0, 2, "6001", [](Product& p) { p.name = "Jollof Rice 5kg"; });
    // The lower of the two limits counts: 10 units not yet returned, 2 on the shelf.
    EXPECT_EQ(returnable(), 2);
    EXPECT_FALSE(f.returnUnits(order, {{line.id, 3}}));
    EXPECT_EQ(f.status(), std::string(kReturnFailed) +
                              "Jollof Rice 5kg: only 2 unit(s) are currently in stock. Return quantity cannot exceed "
                              "physical stock.");
}

TEST_F(SupplierReturns, RefusesMalformedSelections) {
    struct Case {
        std::string name;
        std::vector<SupplierReturnLineInput> lines;
        SupplierReturnReason reason;
        std::optional<std::string> detail;
        std::string refusal;  // empty: accepted
    };
    // "L" stands for the real line id, which is not known until SetUp has run; "nope" stays as it
    // is. The one accepted case comes last, so every refusal is tested against an order without
    // returns.
    const std::vector<Case> cases = {
        {"one line twice", {{"L", 1}, {"L ", 1}}, SupplierReturnReason::overSupply, std::nullopt,
         "The same purchase line cannot be returned twice in one action."},
        {"nothing", {}, SupplierReturnReason::overSupply, std::nullopt, "Select at least one received item to return."},
        {"zero units", {{"L", 0}}, SupplierReturnReason::overSupply, std::nullopt,
         "Supplier return quantities must be positive."},
        {"other with blanks", {{"L", 1}}, SupplierReturnReason::other, "   ",
         "Other supplier return requires factual detail."},
        {"detail of 81", {{"L", 1}}, SupplierReturnReason::qualityIssue, std::string(81, 'd'),
         "Supplier return detail must be 80 characters or fewer and contain normal text only."},
        {"detail with a tab", {{"L", 1}}, SupplierReturnReason::qualityIssue, "torn\tbag",
         "Supplier return detail must be 80 characters or fewer and contain normal text only."},
        {"unknown line", {{"nope", 1}}, SupplierReturnReason::overSupply, std::nullopt,
         "Supplier return purchase line is missing or ambiguous."},
        {"detail of 80", {{"L", 1}}, SupplierReturnReason::other, std::string(80, 'd'), ""},
    };
    // Taken by copy, because the placeholder ids are replaced in it.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& requested : c.lines) {
            // The added space has to be trimmed by the return itself, otherwise the accepted case
            // would not find its line.
            if (requested.purchaseLineId.starts_with("L")) requested.purchaseLineId = line.id + " ";
        }
        const bool returned = f.returnUnits(order, c.lines, c.reason, c.detail);
        if (c.refusal.empty()) {
            EXPECT_TRUE(returned) << f.status();
        } else {
            EXPECT_FALSE(returned);
            EXPECT_EQ(f.status(), std::string(kReturnFailed) + c.refusal);
        }
    }
    // 10 - 1: only the accepted case moved stock.
    EXPECT_EQ(f.stored("rice").stockOnHand, 9);
}

TEST_F(SupplierReturns, TwoLinesOfOneProductAreReturnedOneActionEach) {
    // Two lines of the same product at different costs, so the credit shows which line a return
    // was booked on.
    ASSERT_TRUE(f.save(f.request("PO-2", {{f.rice, 4, 5.0}, {f.rice, 6, 4.5}}))) << f.status();
    // From here each reading of the clock moves it on, so that the movements of one product need
    // not share an instant.
    f.clock().tickOnEveryRead(1);
    ASSERT_TRUE(f.receive(f.order("PO-2"))) << f.status();
    const Purchase two = f.order("PO-2");
    // Both quantities would be allowed one by one; together they are refused, and the stock below
    // is still the full 10 + 4 + 6 = 20.
    EXPECT_FALSE(f.returnUnits(two, {{two.lines[1].id, 2}, {two.lines[0].id, 1}}));
    EXPECT_EQ(f.status(), std::string(kReturnFailed) +
                              "Jollof Rice 5kg: only one line of a product can be returned in one action.");
    EXPECT_EQ(f.stored("rice").stockOnHand, 20);

    ASSERT_TRUE(f.returnUnits(two, {{two.lines[1].id, 2}})) << f.status();
    EXPECT_EQ(f.status(), "Returned 2 unit(s) to Kumasi Wholesale \u2022 credit evidence GHS 9.00");
    ASSERT_TRUE(f.returnUnits(f.order("PO-2"), {{two.lines[0].id, 1}})) << f.status();
    EXPECT_EQ(f.stored("rice").stockOnHand, 17);
    const auto movements = f.movementsOf("rice");
    // Three receipts, one for PO-1 and two for the lines of PO-2, followed by the two returns.
    ASSERT_EQ(movements.size(), 5u);
    // Movements of a product form a chain: each starts from the quantity the one before it left.
    EXPECT_EQ(movements[4].quantityBefore, movements[3].quantityAfter);
    EXPECT_EQ(f.orders().supplierReturnedQuantityForLine(two, two.lines[1]), 2);
    EXPECT_EQ(f.orders().supplierReturnedQuantityForLine(two, two.lines[0]), 1);
    // PO-1 sold in the same product but has no returns; they are counted by order and line, not by
    // product.
    EXPECT_EQ(f.orders().supplierReturnedQuantityForLine(order, line), 0);
    // 2 x 4.50 + 1 x 5.00 = 14.00, each unit credited at the cost of its own line.
    EXPECT_EQ(f.orders().supplierReturnCreditMinorForPurchase(two), 1400);
}

// The orders page reads the returns, payments and products once for all its rows: each figure it shows must be what
// the order's own reads give, with returns of another till (credited, not counted as this till's units) and of
// another store (neither), and payments of another branch and another store (neither).
TEST_F(SupplierReturns, FiguresFromReturnsReadOnceAreEachOrdersOwn) {
    ASSERT_TRUE(f.returnUnits(order, {{line.id, 3}})) << f.status();
    ASSERT_TRUE(f.save(f.request("PO-2", {{f.rice, 4, 5.0}, {f.oil, 6, 2.5}}))) << f.status();
    ASSERT_TRUE(f.receive(f.order("PO-2"))) << f.status();
    const Purchase two = f.order("PO-2");
    ASSERT_TRUE(f.returnUnits(two, {{two.lines[1].id, 2}})) << f.status();
    ASSERT_TRUE(f.pay(f.order("PO-2"), 10.0)) << f.status();
    ASSERT_TRUE(f.pay(f.receivedRice("PO-3", 2, 3.0), 6.0, SupplierPaymentMethod::bankTransfer, "TRF-3")) << f.status();
    ASSERT_TRUE(f.save(f.request("PO-4", {{f.oil, 1, 2.0}}))) << f.status();
    // The latest oil movement is the return just made. It has to be picked here, before copies of
    // it are added.
    const std::string oilReturn = f.movementsOf("oil").back().id;
    // A row copied under a new id (1) with its store (2) and its device or branch (3) replaced where given, from the
    // row of the key (4).
    const auto copyRow = [&](const char* sql, const char* id, const char* store, const char* other,
                             const std::string& from) {
        // Writes straight to the table, since the app's own calls would record the rows under this
        // till and store.
        SQLite::Statement copy(f.internals().store->connection(), sql);
        copy.bind(1, id);
        copy.bind(2, store);
        copy.bind(3, other);
        copy.bind(4, from);
        // Exactly one row must be added; zero would mean that no row has the key. A failure here
        // leaves only the lambda, not the test.
        ASSERT_EQ(copy.exec(), 1);
    };
    // nullif and coalesce together keep the source row's column where no replacement is given, so
    // one statement serves both the other till and the other store.
    const char* const returnAsAnotherTill =
        "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, device_id, quantity_delta, type, "
        "occurred_at, reference) SELECT ?, product_id, tenant_id, coalesce(nullif(?, ''), store_id), branch_id, "
        "coalesce(nullif(?, ''), device_id), quantity_delta, type, occurred_at, reference FROM stock_movements "
        "WHERE id = ?";
    // The copy repeats the return of 2 units of oil, so PO-2 gains a second credit of 5.00 while
    // its returned units stay at 2.
    copyRow(returnAsAnotherTill, "other-till", "", "another-till", oilReturn);
    copyRow(returnAsAnotherTill, "other-store", "another-store", "", oilReturn);
    // PO-2's payment as another branch and another store hold it: it pays neither this order nor any other.
    const char* const paymentAsAnotherBranch =
        "INSERT INTO supplier_payments (id, purchase_id, purchase_reference, supplier_name, operator_id, tenant_id, "
        "store_id, branch_id, device_id, method, amount, occurred_at) SELECT ?, purchase_id, purchase_reference, "
        "supplier_name, operator_id, tenant_id, coalesce(nullif(?, ''), store_id), coalesce(nullif(?, ''), "
        "branch_id), device_id, method, amount, occurred_at FROM supplier_payments WHERE id = ?";
    // Read before the copies are made, while the order has a single payment.
    const std::string twoPaid = f.orders().supplierPaymentsForPurchase(two).at(0).id;
    copyRow(paymentAsAnotherBranch, "pay-other-branch", "", "another-branch", twoPaid);
    copyRow(paymentAsAnotherBranch, "pay-other-store", "another-store", "", twoPaid);

    struct Expected {
        std::string reference;
        std::int64_t returned, returnable, outstandingMinor;
        std::string label;
    };
    // PO-2 comes to 4 x 5.00 + 6 x 2.50 = 35.00. Less two credits of 5.00 and one payment of
    // 10.00, 15.00 is owed; 4 rice and 4 oil can still go back. PO-4 was never received, so it
    // owes its 2.00 but has nothing to return.
    const std::vector<Expected> expected = {{"PO-1", 3, 7, 3500, "Terms not set"},
                                            {"PO-2", 2, 8, 1500, "Terms not set"},
                                            {"PO-3", 0, 2, 0, "Paid"},
                                            {"PO-4", 0, 0, 200, "Terms not set"}};
    SupplierOrders& orders = f.orders();
    // Read after all the rows above are in place: the ledgers are a single reading that the loop
    // reuses for every order.
    const SupplierOrderLedgers ledgers = orders.supplierOrderLedgers(orders.purchases());
    const SupplierReturnTally& returns = ledgers.returns;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.reference);
        const Purchase read = f.order(e.reference);
        // Each figure is asked for twice, once by the order's own reads and once from the ledgers.
        // Comparing both with a fixed value keeps them from agreeing on a wrong one.
        EXPECT_EQ(orders.supplierReturnedUnitsForPurchase(read), e.returned);
        EXPECT_EQ(orders.supplierReturnedUnitsForPurchase(read, returns), e.returned);
        EXPECT_EQ(orders.supplierReturnableUnitsForPurchase(read), e.returnable);
        EXPECT_EQ(orders.supplierReturnableUnitsForPurchase(read, ledgers), e.returnable);
        EXPECT_EQ(orders.supplierOutstandingMinorForPurchase(read), e.outstandingMinor);
        EXPECT_EQ(orders.supplierOutstandingMinorForPurchase(read, ledgers), e.outstandingMinor);
        EXPECT_EQ(orders.supplierPayableAgingLabel(read), e.label);
        EXPECT_EQ(orders.supplierPayableAgingLabel(read, ledgers), e.label);
        // The third way to the same figures, as one row per order.
        const SupplierOrderFigures::OrderFigures row = orders.supplierOrderFigures(ledgers).of(read);
        EXPECT_EQ(row.returnedUnits, e.returned);
        EXPECT_EQ(row.returnableUnits, e.returnable);
        EXPECT_EQ(row.payableAgingLabel, e.label);
        // The order's totals could match while the lines are mixed up, so each line is compared as
        // well.
        for (const PurchaseLine& each : read.lines) {
            EXPECT_EQ(orders.supplierReturnedQuantityForLine(read, each, returns),
                      orders.supplierReturnedQuantityForLine(read, each));
            EXPECT_EQ(orders.supplierReturnableQuantityForLine(read, each, ledgers),
                      orders.supplierReturnableQuantityForLine(read, each));
        }
    }
    // 5.00 for this till's return and 5.00 for the other till's; the other store's copy adds
    // nothing.
    EXPECT_EQ(orders.supplierReturnCreditMinorForPurchase(f.order("PO-2")), 1000);
}

TEST_F(SupplierReturns, OnlyReceivedOrdersTakeReturns) {
    ASSERT_TRUE(f.save(f.request("PO-2", {{f.rice, 4, 5.0}}))) << f.status();
    const Purchase waiting = f.order("PO-2");
    // The figure and the action have to agree: an order still waiting offers no units, and asking
    // for one is refused.
    EXPECT_EQ(f.orders().supplierReturnableUnitsForPurchase(waiting), 0);
    EXPECT_FALSE(f.returnUnits(waiting, {{waiting.lines[0].id, 1}}));
    EXPECT_EQ(f.status(), std::string(kReturnFailed) + "Only received purchases can be returned to the supplier.");
}

}  // namespace
}  // namespace pos
