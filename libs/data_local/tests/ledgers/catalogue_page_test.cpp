/*
 * Checks reading the product catalogue in pages with a cursor, and the upsert that keeps the
 * columns behind that order up to date. The fixture stores nine products, seven of which belong to
 * the shop scope, and listOrder states the sequence they must come out in. A page returns its
 * products and, while more remain, a cursor to pass to the next call. The tests follow cursors to
 * the end, delete rows between two pages, and change a product's sort columns to see it move.
 */
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

class CataloguePages : public ::testing::Test {
protected:
    // Favourites first, names in character-code order, equal names by id; a branchless product belongs to every
    // branch; another branch's and another device's products are not the shop's.
    CataloguePages() {
        const struct {
            const char* id;
            const char* name;
            bool favourite;
            const char* branch;
            const char* device;
        } rows[] = {
            {"f2", "Milk", true, test::kBranch, test::kDevice},
            {"f1", "Bread", true, nullptr, test::kDevice},
            {"f3", "Milk", true, test::kBranch, test::kDevice},
            {"n1", "apples", false, test::kBranch, test::kDevice},
            {"n2", "Zobo", false, test::kBranch, test::kDevice},
            {"n3", "Zobo", false, nullptr, test::kDevice},
            {"n4", "Akara", false, test::kBranch, test::kDevice},
            {"x1", "Aaa", false, "b2", test::kDevice},
            {"x2", "Aaa", true, test::kBranch, "d2"},
        };
        // The members declared below are initialised before this constructor body runs, so store
        // is ready to use here.
        for (const auto& row : rows) {
            Product product = test::shopProduct(row.id);
            product.name = row.name;
            product.isFavorite = row.favourite;
            // A null pointer marks a branchless product; it has to be tested first, since building
            // a std::string from null is undefined.
            product.branchId = row.branch ? std::optional<std::string>(row.branch) : std::nullopt;
            product.deviceId = row.device;
            store.upsertProduct(product);
        }
    }

    // Must stay declared before store, whose initialiser calls into it.
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
    const ScopeFilter shop{
        .branchId = test::kBranch, .deviceId = test::kDevice, .storeId = test::kStore, .tenantId = test::kTenant};
    // Capitals sort before small letters by character code, so apples comes after both Zobo rows.
    // Neither x1 nor x2 may appear, although their name would sort ahead of the others in their
    // group.
    const std::vector<std::string> listOrder = {"f1", "f2", "f3", "n4", "n2", "n3", "n1"};
};

TEST_F(CataloguePages, PagesOfAnySizeWalkTheListOnceInOrder) {
    // Limit 2 cuts between f2 and f3, which share a name, so the cursor must carry the id as well.
    // Limit 7 equals the list length, and its one full page must come without a cursor.
    for (const int limit : {1, 2, 3, 4, 7, 50}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        std::vector<std::string> walked;
        std::optional<ProductPageCursor> cursor;
        int pages = 0;
        do {
            const ProductPage page = store.getProductPage(shop, cursor, limit);
            ASSERT_LE(page.products.size(), static_cast<std::size_t>(limit));
            for (const Product& product : page.products) walked.push_back(product.id);
            if (page.next) {
                EXPECT_EQ(page.products.size(), static_cast<std::size_t>(limit));
                EXPECT_EQ(page.next->id, page.products.back().id);
                EXPECT_EQ(page.next->favorite, page.products.back().isFavorite ? 1 : 0);
            }
            cursor = page.next;
            // At most seven pages are expected, so this bound ends the loop if a cursor stops
            // advancing.
            ASSERT_LT(++pages, 20);
        } while (cursor);
        EXPECT_EQ(walked, listOrder);
        // Division rounded up: seven products at limit 3 give (7 + 3 - 1) / 3 = 3 pages, and at
        // limit 50 they give 1.
        EXPECT_EQ(pages, (static_cast<int>(listOrder.size()) + limit - 1) / limit);
    }
}

TEST_F(CataloguePages, AProductGoneBetweenPagesDoesNotLoseItsPlace) {
    const ProductPage first = store.getProductPage(shop, std::nullopt, 3);
    ASSERT_TRUE(first.next);
    ASSERT_EQ(first.next->id, "f3");
    // Removes the product the cursor was made from and the one right after it. The next page must
    // still start at n2, so the position has to come from the cursor's own values and not from
    // finding its row again.
    store.connection().exec("DELETE FROM products WHERE id IN ('f3', 'n4')");
    const ProductPage second = store.getProductPage(shop, first.next, 2);
    ASSERT_EQ(second.products.size(), 2u);
    EXPECT_EQ(second.products[0].id, "n2");
    EXPECT_EQ(second.products[1].id, "n3");
}

TEST_F(CataloguePages, APageHoldsAtLeastOneProduct) {
    EXPECT_THROW(store.getProductPage(shop, std::nullopt, 0), ArgumentError);
    EXPECT_TRUE(store.getProductPage({.storeId = "elsewhere"}, std::nullopt, 5).products.empty());
}

// The indexed columns are written by a second statement only when one of them changes, so the index entries must
// move with them and stay put otherwise.
TEST_F(CataloguePages, AnUpsertMovesIndexedColumnsOnlyWhenTheyChange) {
    Product bread = *store.getProductById("f1", shop);
    SQLite::Database& db = store.connection();
    const auto changesOf = [&](const Product& product) {
        // total_changes() counts the rows changed on this connection since it was opened, so the
        // difference around one upsert tells how many row writes it made.
        const long long before = db.execAndGet("SELECT total_changes()").getInt64();
        store.upsertProduct(product);
        return db.execAndGet("SELECT total_changes()").getInt64() - before;
    };
    bread.stockOnHand = 3;
    EXPECT_EQ(changesOf(bread), 1);

    bread.sku = "SKU-NEW";
    bread.barcode = "5000000000001";
    bread.name = "zobo bread";
    bread.isFavorite = false;
    bread.branchId = test::kBranch;
    EXPECT_EQ(changesOf(bread), 2);
    EXPECT_FALSE(store.findProductByBarcode("SKU-f1", shop));
    EXPECT_EQ(store.findProductByBarcode("SKU-NEW", shop)->id, "f1");
    EXPECT_EQ(store.findProductByBarcode("5000000000001", shop)->stockOnHand, 3);
    // The name now starts with a small z and the favourite flag is gone, so the product moves from
    // first place to last, behind apples.
    EXPECT_EQ(store.getProductPage(shop, std::nullopt, 50).products.back().id, "f1");
}

}  // namespace
}  // namespace pos
