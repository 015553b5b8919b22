/*
 * Drives the hydrator with whole pages of pulled items and checks three things: the report, the
 * stored rows and the state left after a failure. A rejected item blocks its page, so valid
 * neighbours are counted but not written, while an exception from the store undoes the page and
 * reaches the caller. Stock movements are the exception to strictness: one that oversells or
 * overflows is accepted and leaves an open review. Many tests apply the same page twice, because a
 * page read again must not change the result.
 */
#include <limits>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/pull_change_items.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "test_support/ledger_records.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::changeItem;
using test::kShopSyncContext;

class PullHydratorTest : public ::testing::Test {
protected:
    // Items are read in the strict materialized form unless a test passes false.
    PosMaterializedPullReport apply(const std::vector<JsonMap>& items, bool materializedPull = true) {
        return hydrator.applyItems(items, materializedPull);
    }
    std::vector<Category> categories() { return fixture.repository().listCategories("s1", "t1"); }
    std::int64_t stockOf(const std::string& productId) {
        return fixture.repository().getProductById(productId)->stockOnHand;
    }

    // Declared before the hydrator, which is built from this fixture's repository and clock:
    // members are initialised in declaration order and destroyed in reverse, so the store outlives
    // its user.
    test::TempStore fixture;
    PosMaterializedPullHydrator hydrator{fixture.repository(), kShopSyncContext, fixture.clock()};
};

const PosMaterializedPullReport kOneApplied{.appliedCount = 1, .rejectedCount = 0, .blocked = false};
// A page with a single bad item is also a blocked page, so the two values go together here.
const PosMaterializedPullReport kOneRejected{.appliedCount = 0, .rejectedCount = 1, .blocked = true};

TEST_F(PullHydratorTest, EmptyPageAppliesNothing) {
    EXPECT_EQ(apply({}), PosMaterializedPullReport{});
    // A depth of 0 shows that an empty page leaves no transaction open.
    EXPECT_EQ(fixture.store().transactionDepth(), 0);
}

TEST_F(PullHydratorTest, OneRejectedItemBlocksThePageAndWritesNothing) {
    std::vector<JsonMap> items;
    for (int i = 0; i < 199; ++i) items.push_back(test::categoryItem("cat-" + std::to_string(i)));
    // The bad category has an id and nothing else. It sits at index 120 of 200, with valid items
    // on both sides, so stopping at the first error would give a count of 120 and not 199.
    items.insert(items.begin() + 120, changeItem("category", "cat-bad", JsonMap{{"id", "cat-bad"}}));
    EXPECT_EQ(apply(items), (PosMaterializedPullReport{.appliedCount = 199, .rejectedCount = 1, .blocked = true}));
    EXPECT_TRUE(categories().empty());
    // Removing the same index leaves exactly the valid items, and the page that was blocked now
    // goes through in full.
    items.erase(items.begin() + 120);
    EXPECT_EQ(apply(items).appliedCount, 199);
    EXPECT_EQ(categories().size(), 199u);
}

TEST_F(PullHydratorTest, OperationsAreUpsertsOrCatalogueDeletes) {
    fixture.repository().upsertProduct(test::shopProduct("p1", 3));
    struct Case {
        std::string name;
        JsonMap item;
        PosMaterializedPullReport report;
    };
    // Stands for an item that carries no operation at all; it is treated as an upsert.
    JsonMap noOperation = test::categoryItem("cat-a");
    noOperation.erase("operation");
    // The cases run in order against one store. The three accepted writes all name cat-a and leave
    // one category, and deleting a category that was never stored counts as applied, so a repeated
    // delete cannot block a page.
    const std::vector<Case> cases = {
        {"capitals", test::categoryItem("cat-a", "CREATE"), kOneApplied},
        {"mixed case", test::categoryItem("cat-a", "Update"), kOneApplied},
        {"absent", noOperation, kOneApplied},
        {"unknown word", test::categoryItem("cat-a", "remove"), kOneRejected},
        {"product delete", changeItem("product", "p1", test::shopProduct("p1").toMap(), "delete"), kOneRejected},
        {"sale delete", changeItem("sale", "sale-1", test::cashSalePayload(), "deleted"), kOneRejected},
        {"unknown category delete", test::categoryItem("cat-gone", "delete"), kOneApplied},
        {"unknown kind", changeItem("voucher", "v-1", JsonMap{{"id", "v-1"}}), kOneRejected},
    };
    for (const Case& c : cases) EXPECT_EQ(apply({c.item}), c.report) << c.name;
    EXPECT_EQ(categories().size(), 1u);
    EXPECT_EQ(apply({test::categoryItem("cat-a", "delete")}), kOneApplied);
    EXPECT_TRUE(categories().empty());
}

TEST_F(PullHydratorTest, ItemsAndPayloadsMustBelongToTheScope) {
    // The branch inside the payload does not make up for one missing on the item itself.
    JsonMap noBranch = test::categoryItem("cat-a");
    noBranch.erase("branchId");
    noBranch["payload"]["branchId"] = "b1";
    // Here the item's own scope is right and only the payload disagrees, which is enough for a
    // rejection.
    JsonMap otherBranch = test::categoryItem("cat-a");
    otherBranch["payload"]["branchId"] = "b2";
    JsonMap padded = test::categoryItem("cat-a");
    // Spaces around a scope id are ignored when it is compared.
    padded["tenantId"] = " t1 ";
    EXPECT_EQ(apply({noBranch}), kOneRejected);
    EXPECT_EQ(apply({otherBranch}), kOneRejected);
    EXPECT_EQ(apply({padded}), kOneApplied);
}

TEST_F(PullHydratorTest, WithoutMaterializedPullAnItemMayBeItsOwnPayload) {
    // The product's fields lie at the top level beside entityType and entityId, with no payload
    // object. The same item is refused or taken depending only on the flag.
    JsonMap item = test::shopProduct("p9", 0).toMap();
    item["entityType"] = "product";
    item["entityId"] = "p9";
    EXPECT_EQ(apply({item}, true), kOneRejected);
    EXPECT_EQ(apply({item}, false), kOneApplied);
    EXPECT_EQ(fixture.repository().getProductById("p9")->name, "Product p9");
}

TEST_F(PullHydratorTest, TheRegisterThatMadeARecordIsKept) {
    JsonMap item = test::categoryItem("cat-a");
    // Three different device ids compete; lanEntityDeviceId wins over both the payload's and the
    // item's deviceId.
    item["deviceId"] = "d3";
    item["payload"]["deviceId"] = "d2";
    item["payload"]["lanEntityDeviceId"] = "d7";
    EXPECT_EQ(apply({item}), kOneApplied);
    EXPECT_EQ(categories().at(0).deviceId, "d7");
}

TEST_F(PullHydratorTest, CustomersNeedConsistentCreditSettings) {
    // Adds the given credit fields to a minimal customer, so that each case differs only in its
    // credit settings.
    const auto customer = [](JsonMap credit) {
        JsonMap payload{{"id", "cust-1"}, {"name", "Abena Mensah"}};
        for (const auto& [key, value] : credit.items()) payload[key] = value;
        return changeItem("customer", "cust-1", payload);
    };
    // A limit of 0.0000005 is close enough to zero to go with disabled credit, and it is stored as
    // exactly 0.0. The payload has no creation time, so the clock supplies it.
    EXPECT_EQ(apply({customer({{"creditEnabled", false}, {"creditLimitAmount", 0.0000005}})}), kOneApplied);
    EXPECT_EQ(fixture.repository().getCustomerById("cust-1")->creditLimitAmount, 0.0);
    EXPECT_EQ(fixture.repository().getCustomerById("cust-1")->createdAt, fixture.clock().nowUtc());
    // Terms of 30 days contradict disabled credit, so the item is rejected and not silently
    // corrected.
    EXPECT_EQ(apply({customer({{"creditEnabled", false}, {"creditTermsDays", 30}})}), kOneRejected);
    EXPECT_EQ(apply({customer({{"creditEnabled", true}, {"creditLimitAmount", 500}, {"creditTermsDays", 3651}})}),
              kOneRejected);
    // A numeric 1 is accepted as true for the flag.
    EXPECT_EQ(apply({customer({{"creditEnabled", 1}, {"creditLimitAmount", 500}, {"creditTermsDays", 30}})}),
              kOneApplied);
    EXPECT_TRUE(fixture.repository().getCustomerById("cust-1")->creditEnabled);
}

// Another till completed the sale (the last units sold offline on two tills): refusing it would stop every later
// page for good. It is applied below zero and left for a manager, once however often the page comes back.
TEST_F(PullHydratorTest, AMovementThatTakesStockBelowZeroIsAppliedAndLeftForReview) {
    // With 3 on hand and 5 sold, the stock ends at 3 - 5 = -2. The review records 5 requested, 3
    // available and 2 oversold.
    fixture.repository().upsertProduct(test::shopProduct("p1", 3));
    StockMovement sold = test::stockMovement("mv-1", "p1", -5, StockMovementType::sale);
    sold.saleId = "sale-there";
    // The category shares the page to show that the oversale does not hold back its neighbours.
    const std::vector<JsonMap> page = {test::categoryItem("cat-a"), test::movementItem(sold)};
    EXPECT_EQ(apply(page).appliedCount, 2);
    EXPECT_EQ(apply(page).appliedCount, 2);
    EXPECT_EQ(stockOf("p1"), -2);
    EXPECT_EQ(categories().size(), 1u);
    const std::vector<StockConflictReview> reviews = fixture.repository().listOpenStockConflictReviews(
        {.branchId = "b1", .storeId = "s1", .tenantId = "t1"});
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].productId, "p1");
    EXPECT_EQ(reviews[0].stockBefore, 3);
    EXPECT_EQ(reviews[0].quantityRequested, 5);
    EXPECT_EQ(reviews[0].quantityAvailable, 3);
    EXPECT_EQ(reviews[0].oversellQuantity, 2);
    EXPECT_EQ(reviews[0].movementIds, std::vector<std::string>{"mv-1"});
    EXPECT_EQ(reviews[0].saleIds, std::vector<std::string>{"sale-there"});
    EXPECT_EQ(reviews[0].deviceIds, (std::vector<std::string>{"d2", "d1"}));

    // A restock while the count is below zero is no new conflict.
    EXPECT_EQ(apply({test::movementItem(test::stockMovement("mv-2", "p1", 4))}), kOneApplied);
    EXPECT_EQ(stockOf("p1"), 2);
    EXPECT_EQ(fixture.repository().listOpenStockConflictReviews({}).size(), 1u);
}

// A movement the stock figure cannot hold is still a change another till made: the pull goes on, the movement is
// kept (once) with the figure held where it was, and a manager is asked to count, whichever way it overflows and
// whether the product is here yet or arrives after it.
TEST_F(PullHydratorTest, AMovementBeyondTheStockRangeIsKeptWithTheFigureHeldAndLeftForReview) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Each delta would leave the 64-bit range. The oversell is 0 for a restock and 5 for the sale
    // of 5; for the lowest delta it is the highest value, because the negation of that delta does
    // not fit in the type.
    const struct {
        const char* name;
        std::int64_t stock;
        std::int64_t delta;
        std::int64_t oversell;
    } cases[] = {{"a restock past the top", kMax - 1, 5, 0},
                 {"a sale past the bottom", kMin + 1, -5, 5},
                 {"the lowest delta there is", -1, kMin, kMax}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses p1 and mv-1, so each needs a store of its own; otherwise the second
        // mv-1 would be taken for a repeat.
        test::TempStore store;
        PosMaterializedPullHydrator pull{store.repository(), kShopSyncContext, store.clock()};
        store.repository().upsertProduct(test::shopProduct("p1", c.stock));
        const std::vector<JsonMap> page = {test::movementItem(test::stockMovement("mv-1", "p1", c.delta)),
                                           test::categoryItem("cat-a")};
        EXPECT_EQ(pull.applyItems(page, true).appliedCount, 2);
        EXPECT_EQ(pull.applyItems(page, true).appliedCount, 2) << "a page read again changes nothing";
        EXPECT_EQ(store.repository().getProductById("p1")->stockOnHand, c.stock);
        // The movement is kept although the stock figure did not move, and the second read does
        // not add it again.
        EXPECT_EQ(store.repository().listStockMovements().size(), 1u);
        EXPECT_EQ(store.repository().listCategories("s1", "t1").size(), 1u);
        const std::vector<StockConflictReview> reviews = store.repository().listOpenStockConflictReviews({});
        ASSERT_EQ(reviews.size(), 1u);
        EXPECT_EQ(reviews[0].stockBefore, c.stock);
        EXPECT_EQ(reviews[0].oversellQuantity, c.oversell);
    }

    // Movements that arrived before their product: it counts those that fit, in order, and leaves the rest.
    apply({test::movementItem(test::stockMovement("mv-a", "p2", kMax - 2)),
           test::movementItem(test::stockMovement("mv-b", "p2", 7)),
           test::movementItem(test::stockMovement("mv-c", "p2", 1))});
    EXPECT_EQ(apply({changeItem("product", "p2", test::shopProduct("p2", 0).toMap())}), kOneApplied);
    EXPECT_EQ(stockOf("p2"), kMax - 1);
    ASSERT_EQ(fixture.repository().listOpenStockConflictReviews({}).size(), 1u);
    EXPECT_EQ(fixture.repository().listOpenStockConflictReviews({})[0].movementIds, std::vector<std::string>{"mv-b"});
}

TEST_F(PullHydratorTest, AWriteThatFailsRollsThePageBack) {
    fixture.repository().upsertProduct(test::shopProduct("p1", 3));
    // The trigger makes the database refuse every insert into stock_movements, so the page passes
    // the hydrator's checks and fails only while it is being written. Being temporary, it exists
    // only on this connection.
    fixture.store().connection().exec(
        "CREATE TEMP TRIGGER refuse_movements BEFORE INSERT ON main.stock_movements "
        "BEGIN SELECT RAISE(ABORT, 'movement refused'); END");
    const std::vector<JsonMap> page = {test::categoryItem("cat-a"),
                                       test::movementItem(test::stockMovement("mv-1", "p1", 5))};
    // A failed write is thrown and not reported as a rejected item; the category from the same
    // page must be gone as well.
    EXPECT_THROW(apply(page), std::exception);
    EXPECT_TRUE(categories().empty());
    EXPECT_EQ(stockOf("p1"), 3);

    // Inside the caller's transaction the failure reaches the caller, whose rollback covers the page.
    EXPECT_THROW(fixture.repository().runInImmediateTransaction([&] { apply(page); }), std::exception);
    EXPECT_TRUE(categories().empty());
}

TEST_F(PullHydratorTest, EachMovementIsAppliedOnceByItsId) {
    fixture.repository().upsertProduct(test::shopProduct("p1", 3));
    const JsonMap movement = test::movementItem(test::stockMovement("mv-1", "p1", 4));
    // The same movement twice in one page counts as two applied items but moves the stock once, 3
    // + 4 = 7. A page that holds it again later leaves the 7 alone.
    EXPECT_EQ(apply({movement, movement}).appliedCount, 2);
    EXPECT_EQ(stockOf("p1"), 7);
    EXPECT_EQ(apply({movement}), kOneApplied);
    EXPECT_EQ(stockOf("p1"), 7);
    EXPECT_EQ(fixture.repository().getProductById("p1")->updatedAt, DateTime::utc(2024, 3, 1, 12));

    JsonMap misnamed = test::movementItem(test::stockMovement("mv-2", "p1", 1));
    // The item's id has to match the movement's own id, the key by which repeats are recognised.
    misnamed["entityId"] = "mv-3";
    EXPECT_EQ(apply({misnamed}), kOneRejected);
    // A movement of zero changes nothing and is rejected.
    EXPECT_EQ(apply({test::movementItem(test::stockMovement("mv-4", "p1", 0))}), kOneRejected);
}

}  // namespace
}  // namespace pos
