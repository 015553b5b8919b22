/*
 * Checks how a category or unit type cell from an import row is resolved against the records
 * already known: matched to one, turned into a new one, or refused with a message naming the line.
 * Each case passes a table, the cell text, a line number, a naming mode and the scope to a
 * resolver, then inspects the returned record or the error text. The resolver adds what it creates
 * to the table it was given, so earlier calls on one table can affect later ones.
 */
#include "providers/catalogue/catalogue_record_table.h"

#include <gtest/gtest.h>

#include "test_support/state_error.h"

namespace pos {
namespace {

// Created records take their store and device from this scope, which the category test checks.
const SyncContext kScope{.tenantId = "tenant-1", .storeId = "store-1", .branchId = "branch-1", .deviceId = "till-1"};

// The last two ids differ only in case and separator, which sets up the ambiguous match. Their
// names are unlike the cell used for it, so the clash comes from the ids alone.
CatalogueRecordTable<Category> categories() {
    CatalogueRecordTable<Category> table;
    table.add(Category{.id = "dairy", .name = "Dairy Goods"});
    table.add(Category{.id = "Soft-Drinks", .name = "Cold"});
    table.add(Category{.id = "soft_drinks", .name = "Chilled"});
    return table;
}

// The two imports share the resolver but not the way a cell is matched and a new record named.
TEST(CatalogueRecordTable, CategoriesByNaming) {
    struct Case {
        std::string cell;
        CatalogueImportNaming naming;
        std::string id, name;
        bool created;
        // When this is filled, the case expects an error with exactly this text, and id, name and
        // created are not checked.
        std::string refusal;
    };
    // The same cell is often listed under both modes to show where they part. "Dairy Goods" finds
    // the record by its name with asWritten, but fromId refuses it because the name is already
    // taken under the id "dairy". "a4 paper" gets the id "a4_paper" either way, while its name
    // becomes "A4 Paper" with fromId and stays "a4 paper" with asWritten.
    const Case cases[] = {
        {"dairy", CatalogueImportNaming::fromId, "dairy", "Dairy Goods", false, ""},
        {"dairy", CatalogueImportNaming::asWritten, "dairy", "Dairy Goods", false, ""},
        {"Dairy Goods", CatalogueImportNaming::asWritten, "dairy", "Dairy Goods", false, ""},
        {"Dairy Goods", CatalogueImportNaming::fromId, "", "", false,
         "Line 4: category \"Dairy Goods\" would duplicate Dairy Goods. Resolve Catalog names before importing."},
        {"a4 paper", CatalogueImportNaming::fromId, "a4_paper", "A4 Paper", true, ""},
        {"a4 paper", CatalogueImportNaming::asWritten, "a4_paper", "a4 paper", true, ""},
        {"SOFT drinks", CatalogueImportNaming::asWritten, "", "", false,
         "Line 4: category \"SOFT drinks\" matches multiple existing category identities. Resolve Catalog "
         "duplicates before importing."},
        {"***", CatalogueImportNaming::fromId, "", "", false, "Line 4: category must include a letter or number."},
    };
    for (const Case& c : cases) {
        // A fresh table for each case keeps a record created by one from being found by the next:
        // the second "a4 paper" case would otherwise report created as false.
        CatalogueRecordTable<Category> table = categories();
        const std::string context = c.cell + (c.naming == CatalogueImportNaming::fromId ? " fromId" : " asWritten");
        if (!c.refusal.empty()) {
            EXPECT_EQ(test::stateErrorOf([&] { resolveImportedCategory(table, c.cell, 4, c.naming, kScope); }),
                      c.refusal)
                << context;
            continue;
        }
        const ImportedCatalogueRecord<Category> got = resolveImportedCategory(table, c.cell, 4, c.naming, kScope);
        EXPECT_EQ(got.record.id, c.id) << context;
        EXPECT_EQ(got.record.name, c.name) << context;
        EXPECT_EQ(got.created, c.created) << context;
        if (c.created) {
            EXPECT_EQ(got.record.storeId, "store-1");
            EXPECT_EQ(got.record.deviceId, "till-1");
            // Looks in the table itself, not the returned record, to prove that the new category
            // was added under its id.
            EXPECT_EQ(table.at(c.id).name, c.name) << "a created record is found by the next row";
        }
    }
}

TEST(CatalogueRecordTable, UnitTypesByNaming) {
    CatalogueRecordTable<UnitType> table;
    // This id has no letter or digit, so the two modes can be told apart by whether they accept
    // it.
    table.add(UnitType{.id = "--", .name = "Odd", .isStockTrackedByDefault = true});

    // The stock list takes the stored id as it is; received purchases need a letter or digit first.
    EXPECT_EQ(resolveImportedUnitType(table, "--", 2, CatalogueImportNaming::fromId, true, kScope).record.name, "Odd");
    // The same cell and table as above, with only the naming changed: here an exact id match
    // doesn't save the cell from refusal.
    EXPECT_EQ(test::stateErrorOf(
                  [&] { resolveImportedUnitType(table, "--", 2, CatalogueImportNaming::asWritten, true, kScope); }),
              "Line 2: unit type must include a letter or number.");

    // A built-in keeps its id as its name in the stock list; stock counting follows the row and "service".
    const auto kg = resolveImportedUnitType(table, "KG", 3, CatalogueImportNaming::fromId, false, kScope);
    EXPECT_TRUE(kg.created);
    EXPECT_EQ(kg.record.name, "kg");
    EXPECT_FALSE(kg.record.isStockTrackedByDefault);
    // With asWritten the id is lowered and joined by an underscore, while the name keeps the
    // cell's spelling.
    const auto crate = resolveImportedUnitType(table, "Big crate", 3, CatalogueImportNaming::asWritten, true, kScope);
    EXPECT_EQ(crate.record.id, "big_crate");
    EXPECT_EQ(crate.record.name, "Big crate");
    EXPECT_TRUE(crate.record.isStockTrackedByDefault);
    // The row's flag is true, as it was for the crate, so the false result comes from the unit
    // being "service", matched despite its capital.
    EXPECT_FALSE(resolveImportedUnitType(table, "Service", 3, CatalogueImportNaming::asWritten, true, kScope)
                     .record.isStockTrackedByDefault);
}

}  // namespace
}  // namespace pos
