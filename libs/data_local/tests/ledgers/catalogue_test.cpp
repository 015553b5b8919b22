/*
 * Checks the catalogue side of the store: products, their stock fields and counts, lean reads for
 * screens and reports, the write log, barcode lookup, categories and unit types. Many tests
 * compare two routes to the same answer, such as the whole list against its pages, a bulk read
 * against single lookups, or a kept count against a fresh COUNT. Products come from a shared
 * builder, are adjusted field by field and go in through upsertProduct. Raw SQL on the store's own
 * connection stands in for values and row layouts that the normal write path would not produce.
 */
#include <algorithm>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/ledgers/catalogue_reader.h"
#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

std::vector<std::string> productIds(const std::vector<Product>& products) {
    std::vector<std::string> ids;
    for (const auto& p : products) ids.push_back(p.id);
    return ids;
}

// The whole list read page by page.
std::vector<std::string> pagedIds(SqliteLocalStore& store, const ScopeFilter& scope, int pageSize) {
    std::vector<std::string> paged;
    std::optional<ProductPageCursor> after;
    do {
        const ProductPage page = store.getProductPage(scope, after, pageSize);
        for (const auto& id : productIds(page.products)) paged.push_back(id);
        after = page.next;
    } while (after);
    return paged;
}

class CatalogueStore : public ::testing::Test {
protected:
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
    // No device is set, so products of any device in the branch are admitted.
    const ScopeFilter shop{.branchId = test::kBranch, .storeId = test::kStore, .tenantId = test::kTenant};
};

TEST_F(CatalogueStore, ProductUpsertReplacesEveryColumnAndStampsMissingUpdateTimes) {
    Product product = test::shopProduct("p1");
    product.imageUrl = "file:///p1.png";
    store.upsertProduct(product);
    product.unitPrice = 7.25;
    // An optional field that is now empty must clear the stored column, not leave the earlier
    // image in place.
    product.imageUrl.reset();
    product.updatedAt.reset();
    // The clock is set after the first write, so the expected time can come only from the second
    // upsert filling in the missing updatedAt.
    fixture.clock().set(DateTime::utc(2024, 3, 4, 5, 6, 7));
    store.upsertProduct(product);

    const auto stored = store.getProductById("p1", shop);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->unitPrice, 7.25);
    EXPECT_FALSE(stored->imageUrl);
    EXPECT_EQ(stored->updatedAt, DateTime::utc(2024, 3, 4, 5, 6, 7));
    EXPECT_EQ(store.getAllProducts().size(), 1u);
}

TEST_F(CatalogueStore, ProductRowsReadRawUnitNamesAndNullFlags) {
    store.upsertProduct(test::shopProduct("p1"));
    // The raw name is kept beside the enum: pcs counts as unit, yet unitTypeName still returns
    // pcs, and saving the product again writes pcs back instead of the enum's name.
    store.connection().exec("UPDATE products SET unit_type = 'pcs'");
    const auto stored = store.getProductById("p1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->unitType, ProductUnitType::unit);
    EXPECT_EQ(stored->unitTypeName(), "pcs");
    store.upsertProduct(*stored);
    EXPECT_EQ(store.connection().execAndGet("SELECT unit_type FROM products").getString(), "pcs");

    // Rows copied from older files may hold NULL flags.
    SQLite::Statement row(store.connection(),
                          "SELECT id, sku, name, category_id, tenant_id, store_id, branch_id, device_id, barcode, "
                          "image_url, unit_price, cost_price, stock_on_hand, reorder_level, NULL AS is_available, "
                          "unit_type, NULL AS is_favorite, pos_color, NULL AS is_stock_tracked, expiry_date, "
                          "updated_at FROM products");
    // The statement has to be stepped onto a row before its columns can be read.
    ASSERT_TRUE(row.executeStep());
    const Product nullFlags = SqliteLocalStore::_hydrateProduct(row);
    // Each flag has its own fallback: a product with NULL flags counts as available and
    // stock-tracked but not as a favourite.
    EXPECT_TRUE(nullFlags.isAvailable);
    EXPECT_FALSE(nullFlags.isFavorite);
    EXPECT_TRUE(nullFlags.isStockTracked);
}

TEST_F(CatalogueStore, ProductListAdmitsBranchlessRowsAndPutsFavouritesFirstThenBinaryNames) {
    Product apples = test::shopProduct("a");
    apples.name = "apples";
    Product bananas = test::shopProduct("b");
    bananas.name = "Bananas";
    bananas.branchId.reset();
    Product cola = test::shopProduct("c");
    cola.name = "cola";
    cola.isFavorite = true;
    Product elsewhere = test::shopProduct("x");
    elsewhere.branchId = "b2";
    for (const auto& p : {apples, bananas, cola, elsewhere}) store.upsertProduct(p);

    // The favourite cola leads; then Bananas precedes apples because a capital B has a lower byte
    // value than a small a. Bananas has no branch and is still listed.
    EXPECT_EQ(productIds(store.getAllProducts(shop)), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_TRUE(store.getAllProducts({.storeId = "other"}).empty());
    EXPECT_FALSE(store.getProductById("x", shop));
}

// Read by ids in reads of a few hundred: each product as its one-id lookup finds it, over more ids than one read
// takes, with ids missing and ids outside the scope left out.
TEST_F(CatalogueStore, ProductsByIdsAreWhatEachIdFindsAlone) {
    std::vector<std::string> wanted;
    // One transaction around the loop replaces 1200 separate commits.
    store.runInImmediateTransaction([&] {
        for (int i = 0; i < 1200; ++i) {
            Product product = test::shopProduct("p" + std::to_string(i));
            if (i % 7 == 0) product.branchId.reset();
            // Runs after the branchless case and overrides it: product 154, a multiple of both 7
            // and 11, ends up in b2 and outside the scope.
            if (i % 11 == 0) product.branchId = "b2";
            store.upsertProduct(product);
            if (i % 2 == 0) wanted.push_back(product.id);
        }
    });
    wanted.push_back("missing");
    std::vector<Product> found = store.getProductsByIds(wanted, shop);
    std::vector<Product> alone;
    for (const std::string& id : wanted) {
        if (auto product = store.getProductById(id, shop)) alone.push_back(*product);
    }
    const auto byId = [](const Product& a, const Product& b) { return a.id < b.id; };
    // The two reads may return their rows in different orders, so both are sorted by id before
    // they are compared.
    std::sort(found.begin(), found.end(), byId);
    std::sort(alone.begin(), alone.end(), byId);
    // 600 even numbers lie below 1200, and 55 of them are multiples of 22 and so belong to b2: 600
    // - 55 = 545. The missing id adds nothing.
    EXPECT_EQ(found.size(), 545u);
    EXPECT_EQ(found, alone);
    EXPECT_TRUE(store.getProductsByIds({}, shop).empty());
}

TEST_F(CatalogueStore, ProductStocksAreTheStockFieldsOfTheProductsByIds) {
    std::vector<std::string> wanted = {"missing"};
    store.runInImmediateTransaction([&] {
        for (int i = 0; i < 700; ++i) {
            Product product = test::shopProduct("p" + std::to_string(i), i);
            if (i % 3 == 0) product.isStockTracked = false;
            if (i % 5 == 0) product.unitType = ProductUnitType::service;
            if (i % 11 == 0) product.branchId = "b2";
            store.upsertProduct(product);
            wanted.push_back(product.id);
        }
    });
    // Raw values as an older file may hold them: a flag of 2 is not 1, a unit name in capitals.
    store.connection().exec("UPDATE products SET is_stock_tracked = 2, unit_type = ' SERVICE' WHERE id = 'p1'");
    std::vector<ProductStock> stocks = readProductStocks(store.connection(), wanted, shop);
    std::vector<Product> products = store.getProductsByIds(wanted, shop);
    // Sizes must agree before the loop below pairs the two lists by index.
    ASSERT_EQ(stocks.size(), products.size());
    std::sort(stocks.begin(), stocks.end(), [](const auto& a, const auto& b) { return a.productId < b.productId; });
    std::sort(products.begin(), products.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (std::size_t i = 0; i < stocks.size(); ++i) {
        // Names the product in the output of a failing comparison.
        SCOPED_TRACE(products[i].id);
        EXPECT_EQ(stocks[i].productId, products[i].id);
        EXPECT_EQ(stocks[i].stockOnHand, products[i].stockOnHand);
        EXPECT_EQ(stocks[i].isStockTracked, products[i].isStockTracked);
        EXPECT_EQ(stocks[i].unitType, products[i].unitType);
    }
    const auto p1 = std::find_if(stocks.begin(), stocks.end(), [](const auto& s) { return s.productId == "p1"; });
    ASSERT_NE(p1, stocks.end());
    // Pinned on its own, because the loop above would also pass if both readers misread the raw
    // values in the same way.
    EXPECT_FALSE(p1->isStockTracked);
    EXPECT_EQ(p1->unitType, ProductUnitType::service);
    EXPECT_TRUE(readProductStocks(store.connection(), {}, shop).empty());
}

// The count is kept between writes: it follows the till's writes, a rollback and another connection's write; a
// count bounded by a limit agrees with it.
TEST_F(CatalogueStore, TheProductCountFollowsEveryWriteARollbackAndAnotherConnection) {
    // Counts by SQL on the same connection, with the branch rule spelled out: the shop's branch or
    // no branch. It gives a figure that no kept count can influence.
    const auto fromScratch = [&] {
        SQLite::Statement count(store.connection(),
                                "SELECT COUNT(*) FROM products WHERE tenant_id = ? AND store_id = ? AND "
                                "(branch_id = ? OR branch_id IS NULL)");
        count.bind(1, test::kTenant);
        count.bind(2, test::kStore);
        count.bind(3, test::kBranch);
        count.executeStep();
        return count.getColumn(0).getInt64();
    };
    store.upsertProduct(test::shopProduct("p1"));
    EXPECT_EQ(store.countProducts(shop), 1);
    store.upsertProduct(test::shopProduct("p2"));
    // A bounded count passes no more than its limit, and agrees with the whole count below it.
    EXPECT_EQ(store.countProductsUpTo(shop, 1), 1);
    EXPECT_EQ(store.countProductsUpTo(shop, 10), 2);
    EXPECT_EQ(store.countProducts(shop), 2);
    {
        SqliteLocalStore::HeldTransaction transaction(store);
        store.upsertProduct(test::shopProduct("p3"));
        // Counting inside the transaction matters: it makes the store work out 3, a figure that
        // must not outlive the rollback.
        EXPECT_EQ(store.countProducts(shop), 3);
        transaction.rollBack();
    }
    EXPECT_EQ(store.countProducts(shop), fromScratch());
    EXPECT_EQ(store.countProducts(shop), 2);
    {
        // A second connection to the same file, closed at the end of the block. The store under
        // test makes no write of its own here, so it has to notice the change in the database or
        // it would go on answering 2.
        SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
        other.exec(
            "INSERT INTO products (id, tenant_id, store_id, branch_id, name, sku, unit_price, category_id) "
            "SELECT 'p4', tenant_id, store_id, branch_id, 'Other till', 'SKU-p4', unit_price, category_id "
            "FROM products WHERE id = 'p1'");
    }
    // Asked before countProducts, while the last whole count is still the 2 from before the other
    // connection's insert. The limit of 3 is what shows that the new row is seen.
    EXPECT_EQ(store.countProductsUpTo(shop, 2), 2);
    EXPECT_EQ(store.countProductsUpTo(shop, 3), 3);
    EXPECT_EQ(store.countProducts(shop), 3);
    EXPECT_EQ(store.countProducts(shop), fromScratch());
    // From the kept count as well.
    EXPECT_EQ(store.countProductsUpTo(shop, 2), 2);
    EXPECT_EQ(store.countProductsUpTo(shop, 5000), 3);
}

// Rows stored out of order, with equal names, names differing only in case and a branchless row: the list
// comes out in the paging order (favourites, binary name, id) and agrees with reading it page by page.
TEST_F(CatalogueStore, ProductListBreaksNameTiesByIdAndMatchesThePages) {
    const struct {
        const char* id;
        const char* name;
        bool favourite;
    } rows[] = {{"p5", "milk", false}, {"p2", "milk", false},  {"p9", "Milk", false}, {"p1", "apple", true},
                {"p7", "Zebra", true}, {"p4", "bread", false}, {"p3", "milk", false}, {"p8", "apple", false}};
    for (const auto& row : rows) {
        Product product = test::shopProduct(row.id);
        product.name = row.name;
        product.isFavorite = row.favourite;
        if (product.id == "p8") product.branchId.reset();
        store.upsertProduct(product);
    }

    const auto listed = productIds(store.getAllProducts(shop));
    // Favourites come first, Zebra before apple by byte value, and the three milk rows fall back
    // to id: p2, p3, p5.
    EXPECT_EQ(listed, (std::vector<std::string>{"p7", "p1", "p9", "p8", "p4", "p2", "p3", "p5"}));
    // With pages of three, the second page ends at p2, so the equal milk names are split across a
    // page boundary.
    EXPECT_EQ(listed, pagedIds(store, shop, 3));
}

// Long names alike in their first 16 bytes, names that are the start of others, bytes above 0x7f and an empty
// name: the whole list is in SQLite's own order, as the pages read it.
TEST_F(CatalogueStore, ProductListOrdersLongSharedAndNonAsciiNamesAsTheStoreDoes) {
    // "Sugar cubes 500g" is exactly 16 bytes long. A comparison that looked at 16 bytes only could
    // not tell it from the brown, white and 0x7f variants.
    const struct {
        const char* id;
        const char* name;
    } rows[] = {{"p1", "Sugar cubes 500g brown"},
                {"p2", "Sugar cubes 500g"},
                {"p3", "Sugar cubes 500g white"},
                {"p4", "Sugar cubes 500"},
                {"p5", "Sugar cubes 500g brown"},
                {"p6", "\xc3\x89pices"},
                {"p7", "Epices"},
                {"p8", ""},
                {"p9", "Sugar cubes 500g\x7f"},
                {"pa", "Sugar"}};
    for (const auto& row : rows) {
        Product product = test::shopProduct(row.id);
        product.name = row.name;
        store.upsertProduct(product);
    }

    const std::vector<std::string> paged = pagedIds(store, shop, 4);
    // The empty name is first and a name precedes those it begins. After the shared 16 bytes a
    // space (0x20) sorts before 0x7f, so p9 follows p3. Name p6 starts with byte 0xc3 and comes
    // last, which holds only if bytes compare as unsigned values.
    EXPECT_EQ(paged, (std::vector<std::string>{"p8", "p7", "pa", "p4", "p2", "p1", "p5", "p3", "p9", "p6"}));

    // The list is placed by the index when tenant and store are known, and sorted otherwise.
    EXPECT_EQ(productIds(store.getAllProducts(shop)), paged) << "placed by the index";
    EXPECT_EQ(productIds(store.getAllProducts({.storeId = test::kStore})), paged) << "sorted without a tenant";
    // One rowid jumps far beyond the other nine, so anything sized by the highest rowid would be
    // out of proportion to the ten rows. The order must be the same as before.
    store.connection().exec("UPDATE products SET rowid = 900000000 WHERE id = 'p5'");
    EXPECT_EQ(productIds(store.getAllProducts(shop)), paged) << "sorted when rowids are sparse";
}

// The catalogue screens hold a lean entry per product, and a report a leaner product: the same list, in the same
// order (through the list order read with them), with every field they hold equal to the whole product's, however
// the list is placed (by the index, sorted without a tenant, sorted for sparse rowids).
TEST_F(CatalogueStore, CatalogueEntriesAndReportProductsReadTheSameListAsWholeProducts) {
    Product plain = test::shopProduct("p1");
    plain.name = "milk";
    plain.barcode.reset();
    // Sets the optional and flag fields away from plain values, with a negative stock among them,
    // so that a field lost or swapped in the lean read shows up as a difference.
    Product dressed = test::shopProduct("p2");
    dressed.name = "Milk";
    dressed.imageUrl = "images/p2.png";
    dressed.posColor = "#a1b2c3";
    dressed.customUnitTypeName = "bottle_of-6";
    dressed.expiryDate = DateTime::utc(2027, 5, 3);
    dressed.costPrice = 3.5;
    dressed.reorderLevel = 7;
    dressed.stockOnHand = -2;
    dressed.isAvailable = false;
    dressed.isStockTracked = false;
    Product favourite = test::shopProduct("p3");
    favourite.name = "\xc3\x89pices";
    favourite.isFavorite = true;
    Product shared = test::shopProduct("p4");
    shared.name = "apple";
    shared.branchId.reset();
    Product elsewhere = test::shopProduct("p5");
    elsewhere.branchId = "b2";
    for (const auto& p : {plain, dressed, favourite, shared, elsewhere}) store.upsertProduct(p);

    // Converts each whole product to an entry through the vector's range constructor, which gives
    // the expected side of the comparison.
    const auto entriesOf = [](const std::vector<Product>& products) {
        return std::vector<CatalogueEntry>(products.begin(), products.end());
    };
    const auto check = [&](const ScopeFilter& scope, const char* placement) {
        const std::vector<Product> whole = store.getAllProducts(scope);
        const CatalogueRead read = readCatalogueEntries(store.connection(), scope);
        std::vector<CatalogueEntry> entries;
        // The entries are not assumed to be in list order: listOrder holds positions in the
        // entries vector, and following them gives the order. With at(), a position out of range
        // throws.
        for (const std::uint32_t at : read.listOrder) entries.push_back(read.entries.at(at));
        // Entries and positions must match in number; an entry that no position refers to would
        // otherwise go unnoticed.
        EXPECT_EQ(read.entries.size(), read.listOrder.size()) << placement;
        EXPECT_EQ(productIds(whole), (std::vector<std::string>{"p3", "p2", "p4", "p1"})) << placement;
        EXPECT_EQ(entries, entriesOf(whole)) << placement;
        // A report's read: the same list, of each product only what a report names and costs it by.
        std::vector<Product> named;
        for (const Product& product : whole) {
            // The fields not named here keep their defaults, so the equality below also fails if a
            // report product carries more than these five.
            named.push_back(Product{.id = product.id,
                                    .sku = product.sku,
                                    .name = product.name,
                                    .costPrice = product.costPrice,
                                    .isFavorite = product.isFavorite});
        }
        EXPECT_EQ(store.getReportProducts(scope), named) << placement;
    };
    check(shop, "placed by the index");
    check({.branchId = test::kBranch, .storeId = test::kStore}, "sorted without a tenant");
    store.connection().exec("UPDATE products SET rowid = 900000000 WHERE id = 'p2'");
    check(shop, "sorted when rowids are sparse");

    // What an entry leaves out is only the scope and the update time.
    const std::optional<Product> stored = store.getProductById("p2", shop);
    ASSERT_TRUE(stored);
    Product lean = *stored;
    lean.tenantId.reset();
    lean.storeId.reset();
    lean.branchId.reset();
    lean.deviceId.reset();
    lean.updatedAt.reset();
    EXPECT_EQ(CatalogueEntry(*stored).product(), lean);
    // The label is made from the custom unit name: underscore and hyphen become spaces and each
    // word gets a capital, so bottle_of-6 reads Bottle Of 6.
    EXPECT_EQ(CatalogueEntry(*stored).unitLabel(), "Bottle Of 6");
}

// The log a screen uses to re-read only what this connection wrote.
TEST_F(CatalogueStore, WriteLogListsEachWrittenProductOnceSinceAMark) {
    // Marks are taken around the writes: p2 lies between start and middle, then p1 and p2 again
    // between middle and end.
    const auto start = store.catalogueWrites().mark();
    store.upsertProduct(test::shopProduct("p2"));
    const auto middle = store.catalogueWrites().mark();
    store.upsertProduct(test::shopProduct("p1"));
    store.upsertProduct(test::shopProduct("p2"));
    const auto end = store.catalogueWrites().mark();

    const struct {
        const char* name;
        CatalogueWriteLog::Mark mark;
        // An empty list and no value mean different things: the first says nothing was written
        // since the mark, the second that the log cannot tell, so a caller must not treat it as
        // unchanged.
        std::optional<std::vector<std::string>> written;
    } cases[] = {
        {"from the start", start, std::vector<std::string>{"p1", "p2"}},
        {"from the middle", middle, std::vector<std::string>{"p1", "p2"}},
        {"nothing since", end, std::vector<std::string>{}},
        {"ahead of the log", {end.log, end.position + 1}, std::nullopt},
        {"another log", {end.log + 1000, end.position}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(store.catalogueWrites().since(c.mark), c.written) << c.name;
}

TEST(CatalogueWriteLog, ForgetsTheOldestWritesBeyondWhatItKeeps) {
    CatalogueWriteLog log;
    const auto start = log.mark();
    log.record("first");
    const auto afterFirst = log.mark();
    // Together with the first write this makes one more than the log keeps, so exactly the oldest
    // is forgotten. Repeats count towards the limit even though only three ids are used.
    for (std::size_t i = 0; i < CatalogueWriteLog::kKept; ++i) log.record("p" + std::to_string(i % 3));
    EXPECT_FALSE(log.since(start));
    // Everything after this mark is still held, so the answer is complete at the very edge of what
    // is kept.
    EXPECT_EQ(log.since(afterFirst), (std::vector<std::string>{"p0", "p1", "p2"}));
}

TEST_F(CatalogueStore, BarcodeLookupPrefersABarcodeMatchThenTheLowestIdAndTakesTheCodeAsGiven) {
    Product bySku = test::shopProduct("p1");
    bySku.sku = "600123";
    Product byBarcodeLater = test::shopProduct("p3");
    byBarcodeLater.barcode = "600123";
    Product byBarcodeFirst = test::shopProduct("p2");
    byBarcodeFirst.barcode = "600123";
    Product onlySku = test::shopProduct("p4");
    onlySku.sku = "ABC";
    onlySku.branchId.reset();
    Product otherBranch = test::shopProduct("p0");
    otherBranch.barcode = "600123";
    otherBranch.branchId = "b2";
    // The later barcode match p3 is stored first, so order of insertion cannot explain why p2 is
    // found.
    for (const auto& p : {byBarcodeLater, bySku, byBarcodeFirst, onlySku, otherBranch}) store.upsertProduct(p);

    // Product p1 has the lower id but matches by sku only, and a barcode match goes first. Of the
    // barcode matches in scope, p2 is the lowest.
    EXPECT_EQ(store.findProductByBarcode("600123", shop)->id, "p2");
    // Without a scope the b2 product takes part too, and p0 is the lowest id with that barcode.
    EXPECT_EQ(store.findProductByBarcode("600123")->id, "p0");
    EXPECT_EQ(store.findProductByBarcode("600123", {.branchId = test::kBranch, .storeId = test::kStore})->id, "p2");
    EXPECT_FALSE(store.findProductByBarcode(
        "600123", {.branchId = test::kBranch, .deviceId = "d2", .storeId = test::kStore, .tenantId = test::kTenant}));
    EXPECT_EQ(store.findProductByBarcode("ABC", shop)->id, "p4");
    // The trailing space is part of the code: nothing is trimmed, so a caller has to tidy scanned
    // input beforehand.
    EXPECT_FALSE(store.findProductByBarcode("ABC ", shop));
    EXPECT_FALSE(store.findProductByBarcode("600123", {.storeId = "s2"}));
}

TEST_F(CatalogueStore, HasProductsCountsTheWholeTable) {
    EXPECT_FALSE(store.hasProducts());
    Product foreign = test::shopProduct("p1");
    // hasProducts takes no scope, so a product of another tenant is enough to make it true.
    foreign.tenantId = "another-tenant";
    store.upsertProduct(foreign);
    EXPECT_TRUE(store.hasProducts());
}

TEST_F(CatalogueStore, CategoriesAreKeyedPerScopeAndDeletedOnlyInTheirOwn) {
    const Category s1{.id = "drinks", .name = "Drinks", .tenantId = "t1", .storeId = "s1"};
    Category s2 = s1;
    s2.storeId = "s2";
    store.upsertCategory(s1);
    store.upsertCategory(s2);
    // The key joins the scope parts and the id with double colons and keeps a place for each
    // absent part. Here two empty parts sit between s1 and drinks; without any scope, four precede
    // the id.
    EXPECT_EQ(SqliteLocalStore::_categoryScopedKey(s1), "t1::s1::::::drinks");
    EXPECT_EQ(SqliteLocalStore::_categoryScopedKey(Category{.id = "drinks"}), "::::::::drinks");
    EXPECT_EQ(store.getAllCategories().size(), 2u);

    store.deleteCategory(s1, {.storeId = "s2"});  // the filter only narrows: nothing matches
    EXPECT_EQ(store.getAllCategories().size(), 2u);
    store.deleteCategory(s1);
    const auto left = store.getAllCategories();
    // Both categories have the id drinks, so a delete that went by id alone would have left none.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front(), s2);
}

TEST_F(CatalogueStore, CategoriesAndUnitTypesSortByNameWithoutCase) {
    store.upsertCategory({.id = "b", .name = "Bananas"});
    store.upsertCategory({.id = "a", .name = "apples"});
    const auto categories = store.getAllCategories();
    ASSERT_EQ(categories.size(), 2u);
    // By byte value Bananas would come first, as it does in the product list; categories and unit
    // types ignore case instead.
    EXPECT_EQ(categories.front().name, "apples");

    store.upsertUnitType({.id = "crate", .name = "Crate", .isStockTrackedByDefault = false});
    store.upsertUnitType({.id = "bundle", .name = "bundle"});
    auto unitTypes = store.getAllUnitTypes();
    ASSERT_EQ(unitTypes.size(), 2u);
    EXPECT_EQ(unitTypes[0].id, "bundle");
    EXPECT_FALSE(unitTypes[1].isStockTrackedByDefault);
    // Index 1 is the crate, because bundle sorts ahead of Crate once case is ignored.
    store.deleteUnitType(unitTypes[1]);
    EXPECT_EQ(store.getAllUnitTypes().size(), 1u);
}

}  // namespace
}  // namespace pos
