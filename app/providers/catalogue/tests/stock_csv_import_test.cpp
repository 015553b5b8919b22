/*
 * Imports stock CSV rows through the catalogue and checks how they are matched with products,
 * categories, unit types and photos already stored. Rows are handled in file order and later rows
 * see what earlier ones changed, but the file succeeds or fails as a whole: one bad row leaves no
 * product, task or photo behind. Text goes through parse() first, and the parsed result is
 * imported together with the folder its photo paths are relative to.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "inventory/stock_csv_service.h"
#include "providers/catalogue/tests/catalogue_fixture.h"
#include "providers/controller_context.h"

namespace pos {
namespace {

using test::CatalogueFixture;
using test::pngBytes;

constexpr const char* kHeader = "sku,name,categoryId,barcode,imageUrl,unitPrice,stockOnHand,unitType,isStockTracked\n";

// For rows that are meant to parse; an error in them fails the test here, before the import can
// blur the cause. The message checks for an empty list because front() on one is undefined.
StockCsvImportResult parse(const std::string& rows) {
    StockCsvImportResult result = StockCsvService::parseProducts(std::string(kHeader) + rows);
    EXPECT_FALSE(result.hasErrors()) << (result.errors.empty() ? "" : result.errors.front());
    return result;
}

class StockImport : public ::testing::Test {
protected:
    // The starting product for the tests: 10 in stock and barcode 111, which other rows try to
    // claim.
    void SetUp() override {
        f.addProduct("cola", 5, 10, "111", [](Product& p) {
            p.sku = "COLA-1";
            p.name = "Cola";
            p.categoryId = "general";
        });
    }
    // Stands for the folder the CSV was read from. It is only a path; the tests that need files in
    // it write them.
    std::filesystem::path csvFolder() const { return f.dir() / "export"; }
    CatalogueFixture f;
};

TEST_F(StockImport, ExistingTrackedProductGetsOneAdjustment) {
    // The row finds the product by its SKU. Its quantity is the new total, not a change, so 10
    // becomes 4 through a single movement of -6.
    const auto summary = f.import(parse("COLA-1,Cola,general,111,,5.50,4,unit,true\n"), csvFolder());
    ASSERT_TRUE(summary) << f.status();
    EXPECT_EQ(summary->updatedCount, 1);
    EXPECT_EQ(summary->firstProductId, "cola");
    const std::vector<StockMovement> moves = f.movements();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].type, StockMovementType::adjustment);
    EXPECT_EQ(moves[0].quantityBefore, 10);
    EXPECT_EQ(moves[0].quantityAfter, 4);
    EXPECT_EQ(moves[0].quantityDelta, -6);
    EXPECT_EQ(moves[0].reference, "Stock CSV import line 2");
    EXPECT_EQ(f.product("cola")->unitPrice, 5.50);
    EXPECT_EQ(f.auditEventsOf("product.imported_updated").size(), 1u);
    const std::vector<SyncTask> tasks = f.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // The product's task and the movement's task are numbered one after the other, as in a save
    // from the editor.
    EXPECT_EQ(*tasks[1].sequenceNumber, *tasks[0].sequenceNumber + 1);
}

TEST_F(StockImport, BarcodeOfAnotherProductRefusesTheFileAndRemovesEarlierPhotos) {
    // The first row is valid and brings a photo, so there is a stored file to clean up when the
    // second row is refused.
    f.writeFile(csvFolder() / "images" / "tea.png", pngBytes("tea"));
    const auto summary = f.import(parse("TEA-1,Tea,general,,images/tea.png,3,5,unit,true\n"
                                        "MALT-1,Malt,general,111,,4,5,unit,true\n"),
                                  csvFolder());
    EXPECT_FALSE(summary);
    // The barcode belongs to a product that the file does not mention, and the message names both
    // the line and the holder.
    EXPECT_EQ(f.status(), "Stock import failed: Bad state: Line 3: barcode \"111\" already belongs to Cola.");
    // Tea was a good row but is not kept either; only Cola remains.
    EXPECT_EQ(f.catalogue().products().size(), 1u);
    EXPECT_TRUE(f.tasks().empty());
    EXPECT_TRUE(f.photoFiles().empty());

    // A barcode that an earlier row took away from its product can go to a later row.
    ASSERT_TRUE(f.import(parse("COLA-1,Cola,general,222,,5,10,unit,true\n"
                               "MALT-1,Malt,general,111,,4,0,unit,true\n"),
                         csvFolder()))
        << f.status();
}

TEST_F(StockImport, SummaryAndTheGeneralCategoryItCreates) {
    // Without the stored categories the import has to create general by itself. Cola is then moved
    // to drinks, which is saved again below, so that its row needs no new category.
    f.internals().store->connection().exec("DELETE FROM scoped_categories");
    f.addProduct("cola", 5, 10, "111", [](Product& p) {
        p.sku = "COLA-1";
        p.name = "Cola";
        p.categoryId = "drinks";
    });
    f.internals().repository->saveCategory(Category{.id = "drinks",
                                                  .name = "Drinks",
                                                  .tenantId = f.internals().syncContext.tenantId,
                                                  .storeId = f.internals().syncContext.storeId,
                                                  .branchId = f.internals().syncContext.branchId,
                                                  .deviceId = f.internals().syncContext.deviceId});
    // Cola goes from 10 to 4 and Bread opens with 24, which makes two movements; Bun has 0 and
    // gets none. Bread and Bun both leave the category blank, yet general is created only once.
    const auto summary = f.import(parse("COLA-1,Cola,drinks,111,,5,4,unit,true\n"
                                        "BREAD-1,Bread,,,,2,24,unit,true\n"
                                        "BUN-1,Bun,,,,1,0,unit,true\n"),
                                  csvFolder());
    ASSERT_TRUE(summary) << f.status();
    EXPECT_EQ(f.status(),
              "Imported 3 stock product(s): 2 created, 1 updated, 2 stock movement(s), 1 category(ies), and 0 unit "
              "type(s) added.");
    bool general = false;
    for (const Category& c : f.catalogue().categories())
        general = general || (c.id == "general" && c.name == "General");
    EXPECT_TRUE(general);
    // Takes the opening movement from whichever end of the two it is on, so the test does not
    // depend on how movements of one import are sorted.
    const StockMovement opening =
        f.movements().front().type == StockMovementType::openingStock ? f.movements().front() : f.movements().back();
    EXPECT_EQ(opening.quantityAfter, 24);
    EXPECT_EQ(f.auditEventsOf("category.created").size(), 1u);
    EXPECT_EQ(f.auditEventsOf("product.imported_created").size(), 2u);
    // Category, then product, then movement, row by row, numbered consecutively.
    const std::vector<SyncTask> tasks = f.tasks();
    // One category, three products and two movements make six tasks.
    ASSERT_EQ(tasks.size(), 6u);
    for (std::size_t i = 1; i < tasks.size(); ++i)
        EXPECT_EQ(*tasks[i].sequenceNumber, *tasks[i - 1].sequenceNumber + 1);
}

TEST_F(StockImport, CategoryAndUnitTypeMatching) {
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateCategory(std::nullopt, "Soft Drinks", std::nullopt)));
    // "soft drinks!" normalises to soft_drinks, the stored id.
    ASSERT_TRUE(f.import(parse("A-1,Ade,soft drinks!,,,1,0,Crate,true\n"
                               "S-1,Repair,general,,,1,5,service,true\n"),
                         csvFolder()))
        << f.status();
    EXPECT_EQ(f.productBySku("A-1")->categoryId, "soft_drinks");
    // The product uses the normalised id crate, while the new unit type keeps the spelling of the
    // file, Crate, as its name.
    EXPECT_EQ(f.productBySku("A-1")->unitTypeName(), "crate");
    // The row asks for 5 in stock and for tracking, but the service unit overrides both wishes as
    // far as tracking goes.
    EXPECT_FALSE(f.productBySku("S-1")->isStockTracked);
    bool crate = false;
    for (const UnitType& u : f.catalogue().unitTypes()) crate = crate || (u.id == "crate" && u.name == "Crate");
    EXPECT_TRUE(crate);

    // A new id whose label would repeat an existing name.
    f.internals().repository->saveCategory(Category{.id = "fresh",
                                                  .name = "Dairy Goods",
                                                  .tenantId = f.internals().syncContext.tenantId,
                                                  .storeId = f.internals().syncContext.storeId,
                                                  .branchId = f.internals().syncContext.branchId,
                                                  .deviceId = f.internals().syncContext.deviceId});
    // The text normalises to dairy_goods, which is not the stored id fresh, so a new category
    // would be needed. Its label would be "Dairy Goods", the name that fresh already has, and the
    // two could not be told apart in a list.
    EXPECT_FALSE(f.import(parse("B-1,Butter,dairy goods,,,1,0,unit,true\n"), csvFolder()));
    EXPECT_EQ(f.status(),
              "Stock import failed: Bad state: Line 2: category \"dairy_goods\" would duplicate Dairy Goods. Resolve "
              "Catalog names before importing.");
}

TEST_F(StockImport, PhotosStayInsideTheCsvFolderAndExportsImportBack) {
    // The file really exists, so the refusal below is due to where the path leads and not to a
    // missing file.
    const auto outside = f.writeFile(f.dir() / "secret.png", pngBytes("secret"));
    StockCsvImportResult escaping = parse("TEA-1,Tea,general,,,3,0,unit,true\n");
    // From export/ this path goes into images, up twice and ends at the secret.png written above,
    // outside the CSV's folder. It is set on the parsed row so that the import's own check is what
    // gets tested.
    escaping.rows[0].imageUrl = "images/../../secret.png";
    EXPECT_FALSE(f.import(escaping, csvFolder()));
    EXPECT_EQ(
        f.status(),
        "Stock import failed: Bad state: Line 2: The product photo \"images/../../secret.png\" could not be found "
        "beside the stock CSV. Keep its image folder with the CSV and try again.");

    // A product with a stored photo, exported and imported back from another folder.
    ProductSaveInput input = CatalogueFixture::draft("Tea", "TEA-1");
    input.imageUrl = outside.string();
    const Product tea = f.saveNew(input);
    // The photo folder is passed along so that the export can refer to stored photos in a form the
    // import recognises.
    const std::string csv = StockCsvService::exportProducts({tea}, f.catalogue().productImageDirectory());
    const StockCsvImportResult back = StockCsvService::parseProducts(csv);
    ASSERT_FALSE(back.hasErrors()) << back.errors.front();
    // No photo lies beside the CSV in this folder, so the import has to recognise the product's
    // stored photo. It keeps the same path and adds no second file.
    ASSERT_TRUE(f.import(back, f.dir() / "somewhere-else")) << f.status();
    EXPECT_EQ(f.product(tea.id)->imageUrl, tea.imageUrl);
    EXPECT_EQ(f.photoFiles().size(), 1u);
}

TEST_F(StockImport, RefusedBeforeAnyRow) {
    // Built by hand, since parse() would fail the test on any error.
    StockCsvImportResult withErrors;
    withErrors.errors = {"Line 2: name is required."};
    EXPECT_FALSE(f.import(withErrors, csvFolder()));
    EXPECT_EQ(f.status(), "Stock import failed: Bad state: Stock CSV has validation errors.");
    EXPECT_FALSE(f.import(StockCsvImportResult{}, csvFolder()));
    EXPECT_EQ(f.status(), "Stock import failed: Bad state: Stock CSV does not contain importable rows.");
    // Editing products is not enough for an import, because it can change stock as well.
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::productEdit});
    EXPECT_FALSE(f.import(parse("X-1,X,general,,,1,0,unit,true\n"), csvFolder()));
    EXPECT_EQ(f.status(), "Stock import failed: Bad state: Stock CSV import requires Stock adjust permission");
    // The operator still lacks the permission, yet the answer is now about the other action, so
    // the busy check comes first. Its status says paused and not failed.
    f.internals().setBusy(true);
    EXPECT_FALSE(f.import(parse("X-1,X,general,,,1,0,unit,true\n"), csvFolder()));
    EXPECT_EQ(f.status(), "Stock import paused while another action finishes.");
    f.internals().setBusy(false);
}

}  // namespace
}  // namespace pos
