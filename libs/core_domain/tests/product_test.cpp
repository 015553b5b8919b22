/*
 * Checks how a product is read from and written to its map form, and how it answers questions
 * about its unit, stock and expiry. The tests start from one minimal map with just the required
 * keys, then change a few fields and compare. Questions about dates take now as an argument, so no
 * clock is involved.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/product.h"
#include "core_domain/errors.h"

namespace pos {
namespace {

JsonMap minimalProductMap() {
    return JsonMap{{"id", "p1"}, {"sku", "SKU1"}, {"name", "Milwani"}, {"categoryId", "c1"},
                   {"unitPrice", 12.5}, {"stockOnHand", 4}};
}

Product trackedProduct() {
    Product p = Product::fromMap(minimalProductMap());
    p.reorderLevel = 2;
    return p;
}

TEST(ProductTest, MapDefaultsAndFlags) {
    const Product p = Product::fromMap(minimalProductMap());
    EXPECT_TRUE(p.isAvailable);
    EXPECT_FALSE(p.isFavorite);
    EXPECT_TRUE(p.isStockTracked);
    EXPECT_EQ(p.costPrice, 0.0);
    EXPECT_EQ(p.unitType, ProductUnitType::unit);
    EXPECT_EQ(p.customUnitTypeName, std::nullopt);

    JsonMap m = minimalProductMap();
    // Flags are stored as integers and only 1 means true, so 2 reads as false. The fractional
    // stock is cut towards zero: -3.9 becomes -3, not -4.
    m["isAvailable"] = 2;
    m["isFavorite"] = 1;
    m["stockOnHand"] = -3.9;
    const Product q = Product::fromMap(m);
    EXPECT_FALSE(q.isAvailable);
    EXPECT_TRUE(q.isFavorite);
    EXPECT_EQ(q.stockOnHand, -3);
}

TEST(ProductTest, MapRoundTripKeepsOrderAndUnitText) {
    JsonMap m = minimalProductMap();
    m["unitType"] = "Crate";
    m["expiryDate"] = "2024-05-01T00:00:00.000Z";
    const Product p = Product::fromMap(m);
    // An unknown unit falls back to the type unit and keeps its text as the custom name, so that
    // writing it back loses nothing.
    EXPECT_EQ(p.unitType, ProductUnitType::unit);
    EXPECT_EQ(p.customUnitTypeName, "Crate");
    const JsonMap out = p.toMap();
    EXPECT_EQ(out["unitType"], "Crate");
    EXPECT_EQ(out["isAvailable"], 1);
    EXPECT_EQ(out["expiryDate"], "2024-05-01T00:00:00.000Z");
    // The source map had 8 keys, so toMap also writes fields that were absent from it.
    EXPECT_EQ(out.size(), 21u);
    EXPECT_EQ(out.begin().key(), "id");
    EXPECT_EQ(Product::fromMap(out), p);

    // The type is matched without regard to case, but the spelling read is the one written back.
    m["unitType"] = "KG";
    const Product kg = Product::fromMap(m);
    EXPECT_EQ(kg.unitType, ProductUnitType::kg);
    EXPECT_EQ(kg.toMap()["unitType"], "KG");
    EXPECT_EQ(Product::fromMap(minimalProductMap()).toMap()["unitType"], "unit");
}

TEST(ProductTest, MapTypeFailures) {
    const char* missing[] = {"id", "sku", "name", "categoryId", "unitPrice", "stockOnHand"};
    for (const char* key : missing) {
        JsonMap m = minimalProductMap();
        m.erase(key);
        EXPECT_THROW(Product::fromMap(m), FormatException) << key;
    }
    JsonMap flag = minimalProductMap();
    flag["isAvailable"] = true;
    EXPECT_THROW(Product::fromMap(flag), FormatException);
    JsonMap date = minimalProductMap();
    date["updatedAt"] = "yesterday";
    EXPECT_THROW(Product::fromMap(date), FormatException);
    JsonMap price = minimalProductMap();
    price["unitPrice"] = "12.50";
    EXPECT_THROW(Product::fromMap(price), FormatException);
}

TEST(ProductTest, CopyWithKeepsNullsAndPinsUnitName) {
    const Product p = trackedProduct();
    const Product c = p.copyWith({.name = "Milwani 400g", .stockOnHand = 9});
    EXPECT_EQ(c.name, "Milwani 400g");
    EXPECT_EQ(c.stockOnHand, 9);
    EXPECT_EQ(c.sku, p.sku);
    // The source had no custom name; the copy stores the current type name in its place.
    EXPECT_EQ(c.customUnitTypeName, "unit");
    EXPECT_EQ(c.unitTypeName(), p.unitTypeName());
}

// Labels split at underscores, hyphens and white space, a no-break space included, and each word
// gets a capital: bottle_of-6 gives Bottle Of 6. A custom name with no words in it falls back to
// the bare type name, as in liter, whereas a null one gives a capitalised Kg.
TEST(ProductTest, UnitLabels) {
    struct Case { std::optional<std::string> custom; ProductUnitType kind; const char* label; };
    const Case cases[] = {
        {"bottle_of-6", ProductUnitType::unit, "Bottle Of 6"}, {std::nullopt, ProductUnitType::kg, "Kg"},
        {"   ", ProductUnitType::liter, "liter"},              {"x  y", ProductUnitType::unit, "X Y"},
        {"__-", ProductUnitType::meter, "meter"},              {"sachet\xc2\xa0pack", ProductUnitType::unit,
                                                                "Sachet Pack"},
    };
    for (const auto& c : cases) {
        Product p = trackedProduct();
        p.customUnitTypeName = c.custom;
        p.unitType = c.kind;
        EXPECT_EQ(p.unitLabel(), c.label) << c.custom.value_or("null");
    }
}

TEST(ProductTest, StockAnswersIgnoreServicesAndUntracked) {
    Product p = trackedProduct();
    p.stockOnHand = 0;
    p.reorderLevel = 0;
    p.expiryDate = DateTime::utc(2020, 1, 1);
    const DateTime now = DateTime::utc(2024, 1, 1);
    EXPECT_TRUE(p.isOutOfStock());
    EXPECT_TRUE(p.isLowStock());
    EXPECT_TRUE(p.isExpired(now));

    // Each copy differs from p in one field, so the switch from true to false comes from that
    // field alone.
    Product service = p;
    service.unitType = ProductUnitType::service;
    Product untracked = p;
    untracked.isStockTracked = false;
    for (const Product& q : {service, untracked}) {
        EXPECT_FALSE(q.isOutOfStock());
        EXPECT_FALSE(q.isLowStock());
        EXPECT_FALSE(q.isExpired(now));
        EXPECT_FALSE(q.isExpiringWithin(now, 10000));
    }
}

TEST(ProductTest, ExpiryByCalendarDay) {
    Product p = trackedProduct();
    const DateTime now = DateTime::utc(2024, 6, 10, 18, 30);
    // Days are compared, not times: an expiry at 01:00 today still counts as today at 18:30.
    p.expiryDate = DateTime::utc(2024, 6, 10, 1, 0);
    EXPECT_FALSE(p.isExpired(now));
    EXPECT_TRUE(p.isExpiringWithin(now, 0));

    p.expiryDate = DateTime::utc(2024, 6, 9, 23, 59);
    EXPECT_TRUE(p.isExpired(now));
    EXPECT_FALSE(p.isExpiringWithin(now, 30));

    // Midnight on the 17th is only 6 days 5.5 hours away, but it is 7 calendar days after the
    // 10th, so a limit of 6 does not reach it.
    p.expiryDate = DateTime::utc(2024, 6, 17);
    EXPECT_TRUE(p.isExpiringWithin(now, 7));
    EXPECT_FALSE(p.isExpiringWithin(now, 6));
}

}  // namespace
}  // namespace pos
