#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core_domain/value_objects/supplier_return_evidence.h"
#include "test_support/pull_change_items.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "test_support/ledger_records.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

// Every register queues each stock change twice: as the product with its new stock and as the movement. Stock must
// move through the movements alone, each once, whatever order they arrive in.
namespace pos {
namespace {

using test::changeItem;
using test::kShopSyncContext;

class PullHydratorStockTest : public ::testing::Test {
protected:
    void apply(const std::vector<JsonMap>& items) {
        const PosMaterializedPullReport report = hydrator.applyItems(items, true);
        ASSERT_FALSE(report.blocked);
    }
    // The product as the register that changed it queued it, with its stock there.
    static JsonMap productItem(const std::string& id, std::int64_t stockThere) {
        return changeItem("product", id, test::shopProduct(id, stockThere).toMap());
    }
    static JsonMap movement(const std::string& id, const std::string& productId, std::int64_t delta,
                            StockMovementType type = StockMovementType::restock) {
        return test::movementItem(test::stockMovement(id, productId, delta, type));
    }
    std::int64_t stockOf(const std::string& productId) {
        return fixture.repository().getProductById(productId)->stockOnHand;
    }

    test::TempStore fixture;
    PosMaterializedPullHydrator hydrator{fixture.repository(), kShopSyncContext, fixture.clock()};
};

TEST_F(PullHydratorStockTest, ARestockOnAnotherRegisterAddsItsQuantityOnce) {
    fixture.repository().upsertProduct(test::shopProduct("p1", 10));
    apply({productItem("p1", 20), movement("mv-restock", "p1", 10)});
    EXPECT_EQ(stockOf("p1"), 20);
    apply({productItem("p1", 20), movement("mv-restock", "p1", 10)});
    EXPECT_EQ(stockOf("p1"), 20) << "a page read again changes nothing";
}

TEST_F(PullHydratorStockTest, ANewProductArrivesWithItsOpeningStock) {
    apply({productItem("p2", 5), movement("mv-open", "p2", 5, StockMovementType::openingStock)});
    EXPECT_EQ(stockOf("p2"), 5);
}

TEST_F(PullHydratorStockTest, AProductEditedBeforeItsFirstSyncArrivesBehindItsOpeningStock) {
    // The edit queued the product again, after its opening movement; the adjustment follows it.
    apply({movement("mv-open", "p3", 5, StockMovementType::openingStock)});
    apply({productItem("p3", 7), movement("mv-edit", "p3", 2, StockMovementType::adjustment)});
    EXPECT_EQ(stockOf("p3"), 7);
}

TEST_F(PullHydratorStockTest, SalesOnTwoRegistersAtOnceBothCount) {
    // Here: 10 on hand, 2 sold (the product and the movement are this register's own).
    Product here = test::shopProduct("p1", 8);
    fixture.repository().upsertProduct(here);
    StockMovement sold = test::stockMovement("mv-here", "p1", -2, StockMovementType::sale);
    sold.deviceId = "d1";
    fixture.repository().recordStockMovement(sold);
    // There: the same 10, 3 sold; the Main register's journal also hands this register's own changes back.
    apply({productItem("p1", 7), movement("mv-there", "p1", -3, StockMovementType::sale), productItem("p1", 8),
           movement("mv-here", "p1", -2, StockMovementType::sale)});
    EXPECT_EQ(stockOf("p1"), 5);
}

// A supplier return can come before its product (and its order): it is kept, and the product counts it when it
// arrives, in the same page or a later one.
TEST_F(PullHydratorStockTest, ASupplierReturnBeforeItsProductCountsWhenTheProductArrives) {
    StockMovement returned = test::stockMovement("mv-return", "p4", -2, StockMovementType::supplierReturn);
    returned.quantityBefore = 6;
    returned.quantityAfter = 4;
    returned.operatorId = "op-d2";
    returned.reference = SupplierReturnEvidence::build({.purchaseId = "po-d2",
                                                        .purchaseLineId = "line-1",
                                                        .purchaseReference = "PO-77",
                                                        .reason = SupplierReturnReason::wrongDelivery});
    apply({test::movementItem(returned)});
    apply({movement("mv-open", "p4", 6, StockMovementType::openingStock), productItem("p4", 4)});
    EXPECT_EQ(stockOf("p4"), 4);
    apply({test::movementItem(returned), movement("mv-open", "p4", 6, StockMovementType::openingStock)});
    EXPECT_EQ(stockOf("p4"), 4) << "a page read again changes nothing";
}

TEST_F(PullHydratorStockTest, FieldsAPulledProductLeavesOutKeepTheirStoredValues) {
    Product stored = test::shopProduct("p1", 4);
    stored.barcode = "6001234567890";
    stored.costPrice = 3.2;
    stored.isFavorite = true;
    stored.unitType = ProductUnitType::service;
    stored.customUnitTypeName = "service";
    stored.isStockTracked = false;
    stored.expiryDate = DateTime::utc(2025, 1, 31);
    stored.imageUrl = "ab12.png";
    fixture.repository().upsertProduct(stored);

    JsonMap sparse{{"id", "p1"},       {"sku", "SKU-p1"},  {"name", "Renamed"}, {"categoryId", "general"},
                   {"unitPrice", 6.5}, {"stockOnHand", 99}};
    apply({changeItem("product", "p1", sparse)});
    Product merged = *fixture.repository().getProductById("p1");
    EXPECT_EQ(merged.name, "Renamed");
    EXPECT_EQ(merged.unitPrice, 6.5);
    EXPECT_EQ(merged.stockOnHand, 4);
    EXPECT_EQ(merged.barcode, "6001234567890");
    EXPECT_EQ(merged.costPrice, 3.2);
    EXPECT_TRUE(merged.isFavorite);
    EXPECT_EQ(merged.unitType, ProductUnitType::service);
    EXPECT_FALSE(merged.isStockTracked);
    EXPECT_EQ(merged.expiryDate, DateTime::utc(2025, 1, 31));
    EXPECT_EQ(merged.imageUrl, "ab12.png");

    // The full map form of another register carries them: its values are taken, except a picture path.
    Product there = merged;
    there.barcode.reset();
    there.costPrice = 4.0;
    there.isFavorite = false;
    there.imageUrl = "C:\\Users\\till2\\AppData\\Local\\NelbarPOS\\product_images\\ab12.png";
    apply({changeItem("product", "p1", there.toMap())});
    merged = *fixture.repository().getProductById("p1");
    EXPECT_FALSE(merged.barcode.has_value());
    EXPECT_EQ(merged.costPrice, 4.0);
    EXPECT_FALSE(merged.isFavorite);
    EXPECT_EQ(merged.imageUrl, "ab12.png");
    there.imageUrl = "cd34.jpg";
    apply({changeItem("product", "p1", there.toMap())});
    EXPECT_EQ(fixture.repository().getProductById("p1")->imageUrl, "cd34.jpg");
    there.imageUrl = "../../secrets.png";
    apply({changeItem("product", "p1", there.toMap())});
    EXPECT_EQ(fixture.repository().getProductById("p1")->imageUrl, "cd34.jpg");
}

}  // namespace
}  // namespace pos
