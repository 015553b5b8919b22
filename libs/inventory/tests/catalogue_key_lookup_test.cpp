/*
 * Stores products whose SKUs and barcodes differ in case, padding or store, then checks which
 * product a lookup names as the holder of a key. Tests fill the store through the fixture's add
 * and ask skuHolder or barcodeHolder, which pass on the fixture's scope and an optional id to
 * leave out. The scope is read at each call, so a test can change it between lookups.
 */
#include "inventory/catalogue_key_lookup.h"

#include <gtest/gtest.h>

#include "test_support/ledger_records.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using namespace pos::test;

class CatalogueKeyLookupTest : public ::testing::Test {
protected:
    void add(const std::string& id, const std::string& sku, std::optional<std::string> barcode, std::string name = "",
             bool favourite = false, std::string store = kStore) {
        Product product = shopProduct(id, 1);
        product.sku = sku;
        product.barcode = std::move(barcode);
        // A test that cares about the key alone can omit the name; id "a" then gives "Product a".
        product.name = name.empty() ? "Product " + id : name;
        product.isFavorite = favourite;
        product.storeId = store;
        db.repository().upsertProduct(product);
    }
    std::optional<std::string> skuHolder(const std::string& key, std::optional<std::string> exclude = std::nullopt) {
        const auto found = CatalogueKeyLookup(db.repository()).productWithSku(key, scope, exclude);
        return found ? std::optional(found->id) : std::nullopt;
    }
    std::optional<std::string> barcodeHolder(const std::string& code,
                                             std::optional<std::string> exclude = std::nullopt) {
        const auto found = CatalogueKeyLookup(db.repository()).productWithBarcode(code, scope, exclude);
        return found ? std::optional(found->id) : std::nullopt;
    }
    TempStore db;
    ScopeFilter scope{.branchId = kBranch, .deviceId = kDevice, .storeId = kStore, .tenantId = kTenant};
};

TEST_F(CatalogueKeyLookupTest, MatchesAsTheClashRulesCompare) {
    add("a", "ABC-1", "Ab12");
    add("b", " xyz-2\t", " Code-9 ");
    add("other-store", "DEF-3", "zz", "", false, "s2");
    // Stored SKUs match without regard to case or outer blanks, so " xyz-2\t" answers to XYZ-2.
    // Leaving out the holder's own id gives no result, and the prefix ABC does not match ABC-1.
    EXPECT_EQ(skuHolder("ABC-1"), "a");
    EXPECT_EQ(skuHolder("XYZ-2"), "b");
    EXPECT_EQ(skuHolder("ABC-1", "a"), std::nullopt);
    EXPECT_EQ(skuHolder("DEF-3"), std::nullopt);
    EXPECT_EQ(skuHolder("ABC"), std::nullopt);
    EXPECT_EQ(barcodeHolder("aB12"), "a");
    EXPECT_EQ(barcodeHolder("CODE-9"), "b");
    EXPECT_EQ(barcodeHolder("zz"), std::nullopt);
}

TEST_F(CatalogueKeyLookupTest, SeeksThroughManyLookalikesAndScansWithoutABranch) {
    // Enough SKUs sharing each prefix that the lookup follows the key character by character.
    for (int i = 0; i < 80; ++i) add("n" + std::to_string(i), "ABC-" + std::to_string(100 + i), std::nullopt);
    // In plain byte order these two sit apart from ABC-100 to ABC-179, one by its lower case and
    // the other by its leading blanks, yet they must still be found.
    add("lower", "abc-1 ", std::nullopt);
    add("padded", "  ABc-2", std::nullopt);
    EXPECT_EQ(skuHolder("ABC-1"), "lower");
    EXPECT_EQ(skuHolder("ABC-2"), "padded");
    EXPECT_EQ(skuHolder("ABC-150"), "n50");
    EXPECT_EQ(skuHolder("ABC-3"), std::nullopt);
    // Dropping the branch from the scope must not change the answers.
    scope.branchId.reset();
    EXPECT_EQ(skuHolder("ABC-1"), "lower");
    EXPECT_EQ(skuHolder("ABC-2"), "padded");
    EXPECT_EQ(skuHolder("ABC-3"), std::nullopt);
}

TEST_F(CatalogueKeyLookupTest, FirstHolderInCatalogueOrder) {
    add("z", "dup", std::nullopt, "Alpha");
    add("y", "DUP", std::nullopt, "Beta", true);
    add("x", "Dup", std::nullopt, "Alpha");
    // The favourite wins although Beta sorts after Alpha. With y left out, z and x share a name,
    // and x wins even though z was stored first.
    EXPECT_EQ(skuHolder("DUP"), "y");
    EXPECT_EQ(skuHolder("DUP", "y"), "x");
}

}  // namespace
}  // namespace pos
