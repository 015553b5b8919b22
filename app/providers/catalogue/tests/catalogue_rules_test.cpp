/*
 * Checks the catalogue's rules for text, SKUs, prices and products, and the reads built on them.
 * The first three tests call static functions and need no store. The others each build their own
 * CatalogueFixture, so rows written by one test are not there for the next. Where a test needs a
 * state that ordinary calls would not give, such as an empty category table or a row of another
 * store, it writes it with SQL on the store's connection and then reads through the catalogue.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/catalogue/tests/catalogue_fixture.h"
#include "providers/controller_context.h"

namespace pos {
namespace {

using test::CatalogueFixture;

TEST(CatalogueRules, IdsLabelsAndUnitTypes) {
    struct Case {
        std::string input, categoryId, labelKey, pretty;
    };
    // Blanks, dashes and underscores separate words, and a run of them counts once: " Big   Box "
    // gives big_box and "Big Box". Letters outside ASCII are dropped from the id but kept in the
    // display name, so Café Latte becomes caf_latte. Only the first letter of a word is raised and
    // the rest stays as typed, hence "Hot FOOD".
    const Case cases[] = {
        {" Fresh Milk & Eggs ", "fresh_milk_eggs", "fresh_milk_eggs", "Fresh Milk & Eggs"},
        {"__", "", "__", ""},
        {" Big   Box ", "big_box", "big_box", "Big Box"},
        {"***", "", "***", "***"},
        {"  A  B ", "a_b", "a_b", "A B"},
        {"soft_drinks", "soft_drinks", "soft_drinks", "Soft Drinks"},
        {"hot-FOOD", "hot_food", "hot_food", "Hot FOOD"},
        {"Caf\xC3\xA9 Latte", "caf_latte", "caf_latte", "Caf\xC3\xA9 Latte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Catalogue::_normalizeCategoryId(c.input), c.categoryId) << c.input;
        // The key falls back to the text itself when no id can be made, which keeps "***" and "__"
        // apart although both of their ids are empty.
        EXPECT_EQ(Catalogue::_catalogLabelKey(c.input), c.labelKey) << c.input;
        EXPECT_EQ(Catalogue::_prettyCategoryName(c.input), c.pretty) << c.input;
    }
    EXPECT_EQ(Catalogue::_labelFromNormalizedId("a4_paper"), "A4 Paper");
    // Two underscores in a row still give one blank, not an empty word between them.
    EXPECT_EQ(Catalogue::_labelFromNormalizedId("x__y"), "X Y");
    for (const std::string id : {"KG", " Service ", "unit", "Liter", "meter"}) {
        EXPECT_TRUE(Catalogue::isBuiltInUnitTypeId(id)) << id;
    }
    // The match ignores case and outer blanks but not spelling: the built-in id is liter, so litre
    // is a custom unit.
    for (const std::string id : {"litre", "box", ""}) EXPECT_FALSE(Catalogue::isBuiltInUnitTypeId(id)) << id;
}

TEST(CatalogueRules, Skus) {
    const DateTime now = DateTime::utc(2024, 3, 1, 9);
    // The suffix of a generated SKU is the instant in microseconds, in upper-case base 36. With a
    // fixed instant the expected text can be built here exactly.
    const std::string micros = text::asciiUpper(text::toBase36(now.microsecondsSinceEpoch()));
    EXPECT_EQ(Catalogue::_normalizeProductSku("drinks", now, " abc-12 "), "ABC-12");
    // A typed SKU wins and is only trimmed and upper-cased. A blank one is generated from at most
    // four characters of the category, so drinks gives DRIN and a gives A. When the category
    // leaves no usable character, as with "--", the prefix is SKU.
    EXPECT_EQ(Catalogue::_normalizeProductSku("a", now, "  "), "A-" + micros);
    EXPECT_EQ(Catalogue::_normalizeProductSku("--", now, ""), "SKU-" + micros);
    EXPECT_EQ(Catalogue::_normalizeProductSku("drinks", now, ""), "DRIN-" + micros);
}

TEST(CatalogueRules, PricesKeepWholePesewas) {
    EXPECT_EQ(Catalogue::priceRefusal(12.34, "Unit price"), std::nullopt);
    EXPECT_EQ(Catalogue::priceRefusal(0, "Unit price"), std::nullopt);
    // In pesewas 12.34 is 1234, a whole number, while 12.345 is 1234.5 and would have to be
    // rounded, so it is refused.
    EXPECT_EQ(Catalogue::priceRefusal(12.345, "Unit price"), "Unit price must use at most two decimal places.");
    EXPECT_EQ(Catalogue::priceRefusal(-1, "Cost price"), "Cost price must be a finite non-negative amount.");
    // NaN compares false with every number, so a test for a price below zero would not catch it;
    // the rule has to ask for a finite value as well.
    EXPECT_EQ(Catalogue::priceRefusal(std::nan(""), "Cost price"), "Cost price must be a finite non-negative amount.");
}

TEST(CatalogueRules, SanitizeAndFingerprints) {
    CatalogueFixture f;
    // One product that breaks several rules at once. Sanitising repairs it instead of refusing it:
    // negative figures become 0 and a blank category becomes general.
    const Product raw{.id = "p1",
                      .sku = " ab-1 ",
                      .name = " Tea ",
                      .categoryId = "  ",
                      .unitPrice = -2,
                      .stockOnHand = -3,
                      .barcode = "   ",
                      .reorderLevel = -1};
    const Product clean = f.catalogue()._sanitizeScopedProduct(raw);
    EXPECT_EQ(clean.sku, "AB-1");
    EXPECT_EQ(clean.name, "Tea");
    EXPECT_EQ(clean.categoryId, "general");
    EXPECT_EQ(clean.stockOnHand, 0);
    EXPECT_EQ(clean.reorderLevel, 0);
    EXPECT_EQ(clean.unitPrice, 0);
    // A blank barcode becomes no barcode at all, not an empty string.
    EXPECT_EQ(clean.barcode, std::nullopt);
    EXPECT_EQ(clean.storeId, f.internals().syncContext.storeId);
    EXPECT_EQ(clean.updatedAt, f.clock().nowUtc());

    EXPECT_EQ(Catalogue::productEditFingerprint(clean), Catalogue::productEditFingerprint(clean));
    // Stock alone must change the fingerprint, because saving an edited product compares
    // fingerprints to notice that the stored one has moved on.
    EXPECT_NE(Catalogue::productEditFingerprint(clean),
              Catalogue::productEditFingerprint(clean.copyWith({.stockOnHand = 1})));
    EXPECT_EQ(Catalogue::productEditFingerprint(clean).size(), 64u);
}

TEST(CatalogueRules, CategoriesFromProductsWhenNoneAreStored) {
    CatalogueFixture f;
    // Categories are derived from the products only while none are stored, so the table has to be
    // emptied first.
    f.internals().store->connection().exec("DELETE FROM scoped_categories");
    f.addProduct("a", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "soft_drinks"; });
    f.addProduct("b", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "Bakery"; });
    f.addProduct("c", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "soft_drinks"; });
    const std::vector<Category> categories = f.catalogue().categories();
    // Three products name two different categories, and a repeated id is listed once. The ids stay
    // as the products hold them, so Bakery keeps its capital, and the names are made from the ids.
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0].id, "Bakery");
    EXPECT_EQ(categories[0].name, "Bakery");
    EXPECT_EQ(categories[1].id, "soft_drinks");
    EXPECT_EQ(categories[1].name, "Soft Drinks");
}

TEST(CatalogueRules, ReadsAndCounts) {
    CatalogueFixture f;
    std::vector<std::string> unitIds;
    for (const UnitType& u : f.catalogue().unitTypes()) unitIds.push_back(u.id);
    EXPECT_EQ(unitIds, (std::vector<std::string>{"kg", "liter", "meter", "service", "unit"}));
    f.addProduct("a", 5, 1, std::nullopt, [](Product& p) {
        p.categoryId = "drinks";
        p.customUnitTypeName = "kg";
    });
    f.addProduct("b", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "Drinks"; });
    // Category ids are compared exactly, so drinks and Drinks count one product each. Unit types
    // are compared without regard to case, so KG finds the product stored with kg.
    EXPECT_EQ(f.catalogue().productCountForCategory("Drinks"), 1);
    EXPECT_EQ(f.catalogue().productCountForUnitType("KG"), 1);
    // Counted in groups by the store, the figures are those of the whole catalogue counted product by product:
    // unit names differing only in case and blanks, no stored unit, and another store's products left out.
    f.addProduct("c", 5, 1, std::nullopt, [](Product& p) { p.customUnitTypeName = "Crate"; });
    f.addProduct("d", 5, 1, std::nullopt, [](Product& p) { p.customUnitTypeName = " crate"; });
    f.addProduct("e", 5, 1, std::nullopt, [](Product& p) {
        p.categoryId = "drinks";
        p.customUnitTypeName.reset();
    });
    // The row copies the tenant of an existing product and differs in its store, so only a filter
    // on the store can leave it out. The SELECT needs at least one product to copy from, so this
    // must come after the products are added.
    f.internals().store->connection().exec(
        "INSERT INTO products (id, sku, name, category_id, tenant_id, store_id, unit_price, stock_on_hand, unit_type) "
        "SELECT 'elsewhere', 'SKU-X', 'Elsewhere', 'drinks', tenant_id, 'another_store', 1, 1, 'kg' FROM products "
        "LIMIT 1");
    const Catalogue::CatalogueUseCounts uses = f.catalogue().catalogueUseCounts();
    const std::vector<Product> all = f.catalogue().products();
    for (const std::string id : {"drinks", "Drinks", "general", "none"}) {
        // The expected figure is counted afresh from the product list, so the grouped count is
        // checked against a separate way of counting.
        EXPECT_EQ(uses.forCategory(id),
                  std::count_if(all.begin(), all.end(), [&](const Product& p) { return p.categoryId == id; }))
            << id;
    }
    for (const std::string id : {"kg", "crate", "CRATE", "unit", "liter"}) {
        EXPECT_EQ(uses.forUnitType(id), std::count_if(all.begin(), all.end(),
                                                      [&](const Product& p) {
                                                          // Both sides are turned into slugs, so " crate",
                                                          // "Crate" and "CRATE" all compare as crate.
                                                          return text::asciiSlug(p.unitTypeName(), '_') ==
                                                                 text::asciiSlug(id, '_');
                                                      }))
            << id;
    }
    // A fixed figure for products c and d, in case the grouped count and the loop above agree on a
    // wrong one.
    EXPECT_EQ(uses.forUnitType("crate"), 2);
    // A few products by their ids: as the whole list holds them, another store's and unknown ids left out.
    const auto some = f.catalogue().productsByIds({"a", "e", "elsewhere", "no_such_product"});
    ASSERT_EQ(some.size(), 2u);
    for (const Product& product : all) {
        if (product.id == "a" || product.id == "e") EXPECT_EQ(some.at(product.id), product);
    }
    EXPECT_EQ(f.catalogue().productImageDirectory(), (f.dataFolder() / "product_images").string());

    f.internals().store->connection().exec("DELETE FROM scoped_unit_types");
    const std::vector<UnitType> fallback = f.catalogue().unitTypes();
    ASSERT_EQ(fallback.size(), 5u);
    // The fallback keeps the order of the stored list, kg, liter, meter, service, unit, which puts
    // service at index 3.
    EXPECT_FALSE(fallback[3].isStockTrackedByDefault);  // service
}

}  // namespace
}  // namespace pos
