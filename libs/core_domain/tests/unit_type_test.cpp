/*
 * Checks how unit types, categories and the product unit enum are read from loosely formed data
 * and written back as maps. Reading accepts several key spellings and falls back to defaults,
 * while a value that is not an object at all is refused.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/category.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/enums/product_unit_type.h"
#include "core_domain/errors.h"

namespace pos {
namespace {

TEST(UnitTypeTest, TolerantKeysAndNameFallback) {
    // The blank name falls back to the id, and to its trimmed form "box" rather than " box ".
    const UnitType u = UnitType::fromMap(JsonMap{{"unit_type_id", " box "}, {"name", "  "}, {"tenant_id", "t1"}});
    EXPECT_EQ(u.id, "box");
    EXPECT_EQ(u.name, "box");
    EXPECT_EQ(u.tenantId, "t1");
    EXPECT_TRUE(u.isStockTrackedByDefault);
    EXPECT_EQ(UnitType::fromMap(JsonMap::object()).id, "");
    EXPECT_THROW(UnitType::fromMap(JsonMap::array()), FormatException);
}

TEST(UnitTypeTest, StockFlagReading) {
    struct Case { JsonMap value; bool out; };
    // Only clear negatives switch the flag off: no, n, false and zero, whatever their case or
    // outer blanks. An unknown word, an empty text or an array leaves it on.
    const Case cases[] = {
        {"No", false}, {" n ", false}, {"FALSE", false}, {"0", false}, {0, false}, {0.0, false},
        {"yes", true}, {"maybe", true}, {"", true},      {2, true},   {false, false}, {JsonMap::array(), true},
    };
    for (const auto& c : cases) {
        const JsonMap m{{"id", "box"}, {"is_stock_tracked_by_default", c.value}};
        EXPECT_EQ(UnitType::fromMap(m).isStockTrackedByDefault, c.out) << c.value.dump();
    }
    // A null under the first spelling does not count as an answer, so the next spelling is still
    // read.
    const JsonMap nullFirst{{"isStockTrackedByDefault", nullptr}, {"stock_tracked_by_default", "no"}};
    EXPECT_FALSE(UnitType::fromMap(nullFirst).isStockTrackedByDefault);
}

TEST(UnitTypeTest, MapFormsOfCatalogueGroups) {
    const UnitType u{.id = "crate", .name = "Crate", .tenantId = "t1", .isStockTrackedByDefault = false};
    const JsonMap m = u.toMap();
    // back() looks at the last entry, so this check depends on the order in which toMap() writes
    // its fields.
    EXPECT_EQ(m.back(), 0);
    // An unset store is written as an explicit null; m is const, so operator[] needs the key to be
    // there.
    EXPECT_TRUE(m["storeId"].is_null());
    EXPECT_EQ(UnitType::fromMap(m), u);
    const Category c{.id = "c1", .name = "Drinks"};
    EXPECT_EQ(c.toMap().size(), 6u);
}

TEST(ProductUnitTypeTest, TolerantParser) {
    struct Case { std::optional<std::string> in; ProductUnitType out; };
    const Case cases[] = {
        {" KG ", ProductUnitType::kg}, {"Service", ProductUnitType::service}, {"pcs", ProductUnitType::unit},
        {std::nullopt, ProductUnitType::unit}, {"litre", ProductUnitType::unit},
    };
    // Unknown names and a missing value both end as unit.
    for (const auto& c : cases) EXPECT_EQ(productUnitTypeFromName(c.in), c.out) << c.in.value_or("null");
    EXPECT_EQ(toString(ProductUnitType::kg), "ProductUnitType.kg");
}

}  // namespace
}  // namespace pos
