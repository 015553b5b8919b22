// Receiving a supplier order into stock: running product copies, movements, task order and the refusals.
#include <gtest/gtest.h>

#include "providers/controller_context.h"
#include "providers/suppliers/tests/supplier_shop.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {
namespace {

// What the status shows ahead of a refusal's own reason, so each test only has to spell out the
// reason.
constexpr std::string_view kReceiveFailed = "Purchase receive failed: Bad state: ";

// GoogleTest builds a new fixture for each test, so orders and stock from one test do not reach
// the next.
class PurchaseReceive : public ::testing::Test {
protected:
    test::SupplierShop f;
};

TEST_F(PurchaseReceive, TwoLinesOfOneProductRaiseItsStockByBothInOneRunningCopy) {
    PurchaseSaveRequest request = f.request("PO-7", {{f.oil, 3, 20.0}, {f.oil, 5, 22.0}, {f.rice, 2, 50.0}});
    request.status = PurchaseStatus::draft;
    // Only the rice line sets a selling price, which lets the test show both outcomes: rice moves
    // to 65.0 while oil keeps its price.
    request.lines[2].sellingPrice = 65.0;
    ASSERT_TRUE(f.save(request)) << f.status();
    const Purchase order = f.order("PO-7");
    // Taken after the save, so the tasks read further down are those of the receipt and not the
    // one from saving the order.
    const std::int64_t firstSequence = f.internals().syncCoordinator->nextPendingSequenceNumber();

    // The two product tasks of one product are told apart by the instant they were prepared at.
    f.clock().tickOnEveryRead(1);
    ASSERT_TRUE(f.receive(order)) << f.status();
    EXPECT_EQ(f.status(), "Purchase received: PO-7");

    const Product oil = f.stored("oil");
    EXPECT_EQ(oil.stockOnHand, 4 + 3 + 5);
    // The oil lines cost 20.0 and 22.0; the later line decides the product's cost, with no
    // averaging.
    EXPECT_EQ(oil.costPrice, 22.0);
    EXPECT_EQ(oil.unitPrice, 30.0);  // no selling price on the lines keeps the price
    const Product rice = f.stored("rice");
    EXPECT_EQ(rice.stockOnHand, 2);
    EXPECT_EQ(rice.unitPrice, 65.0);

    const auto movements = f.movementsOf("oil");
    ASSERT_EQ(movements.size(), 2u);
    // The second movement starts where the first ended, 4 to 7 and then 7 to 12, which shows that
    // both lines work on the same copy.
    EXPECT_EQ(movements[0].quantityBefore, 4);
    EXPECT_EQ(movements[0].quantityAfter, 7);
    EXPECT_EQ(movements[1].quantityBefore, 7);
    EXPECT_EQ(movements[1].quantityAfter, 12);
    for (const StockMovement& movement : movements) {
        EXPECT_EQ(movement.type, StockMovementType::purchase);
        EXPECT_EQ(movement.reference, "Purchase PO-7");
        EXPECT_GT(movement.quantityDelta, 0);
    }

    std::vector<std::string> order_;
    for (const SyncTask& task : f.tasksFrom(firstSequence)) order_.push_back(task.entityType + ":" + task.entityId);
    const auto received = f.order("PO-7");
    // Three lines give a product task and a movement task each, and the order adds one: 3 x 2 + 1
    // = 7. The order's task comes last, at index 6.
    EXPECT_EQ(order_.size(), 7u);
    EXPECT_EQ(order_[0], "product:oil");
    EXPECT_EQ(order_[1].rfind("stock_movement:", 0), 0u);
    EXPECT_EQ(order_[2], "product:oil");
    EXPECT_EQ(order_[4], "product:rice");
    EXPECT_EQ(order_[6], "purchase:" + received.id);

    EXPECT_EQ(received.status, PurchaseStatus::received);
    EXPECT_EQ(received.receivedAt, received.updatedAt);
    EXPECT_EQ(received.lines, order.lines);
    // Counts movements by line, not by product: two for oil and one for rice.
    EXPECT_EQ(test::SupplierShop::details(f.auditEventsOf("purchase.received")[0])["stockMovements"], 3);
}

TEST_F(PurchaseReceive, ReceivingIsBoundToTheConfirmedVersionAndHappensOnce) {
    ASSERT_TRUE(f.save(f.request("PO-8", {{f.rice, 4, 5.0}}))) << f.status();
    const Purchase order = f.order("PO-8");
    // A time one microsecond past the stored one is enough for a refusal, so the version has to
    // match exactly.
    EXPECT_FALSE(test::ControllerFixture::run(f.orders().receivePurchase(order.id, order.updatedAt.addMicros(1))));
    EXPECT_EQ(f.status(), std::string(kReceiveFailed) +
                              "Purchase changed after receive confirmation opened. Refresh Suppliers.");
    EXPECT_EQ(f.stored("rice").stockOnHand, 0);

    ASSERT_TRUE(f.receive(order)) << f.status();
    // The order is read again, so its version is current and the refusal comes from its status.
    EXPECT_FALSE(f.receive(f.order("PO-8")));
    EXPECT_EQ(f.status(), std::string(kReceiveFailed) + "Purchase PO-8 is already received.");
    EXPECT_EQ(f.stored("rice").stockOnHand, 4);
}

TEST_F(PurchaseReceive, AProductNoLongerStockTrackedBlocksTheWholeReceipt) {
    ASSERT_TRUE(f.save(f.request("PO-9", {{f.rice, 4, 5.0}, {f.oil, 1, 20.0}}))) << f.status();
    // Stores oil again under the same id after the order was saved. The refusal is expected to
    // show this new name, not the one on the order.
    f.addProduct("oil", 30.0, 4, std::nullopt, [](Product& p) {
        p.name = "Palm Oil 1L (loose)";
        p.isStockTracked = false;
    });
    EXPECT_FALSE(f.receive(f.order("PO-9")));
    EXPECT_EQ(f.status(),
              std::string(kReceiveFailed) + "Purchase line product is no longer stock-tracked: Palm Oil 1L (loose).");
    // Rice stands first on the order and is valid, yet its stock stays 0: the failing second line
    // stops the whole receipt.
    EXPECT_EQ(f.stored("rice").stockOnHand, 0);
    EXPECT_EQ(f.order("PO-9").status, PurchaseStatus::ordered);
}

TEST_F(PurchaseReceive, ACancelledOrderCannotBeReceived) {
    ASSERT_TRUE(f.save(f.request("PO-10", {{f.rice, 4, 5.0}}))) << f.status();
    const Purchase order = f.order("PO-10");
    // Puts the cancellation at a later instant than the save.
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(test::ControllerFixture::run(f.orders().cancelPurchase(order.id, order.updatedAt)));
    EXPECT_FALSE(f.receive(f.order("PO-10")));
    EXPECT_EQ(f.status(), std::string(kReceiveFailed) + "Cancelled purchases cannot be received.");
}

}  // namespace
}  // namespace pos
