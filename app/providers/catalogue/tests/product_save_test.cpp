/*
 * Drives saveOrUpdateProduct from draft to stored product and checks what each save leaves behind:
 * the product, stock movements, queued sync tasks, audit events, the status text and the photo
 * files. A new product needs only a draft. An edit also needs the product's id and the fingerprint
 * of the version the editor opened, taken again after each save that changed it. The refusal tests
 * check the exact status text.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/catalogue/tests/catalogue_fixture.h"
#include "providers/controller_context.h"

namespace pos {
namespace {

using test::CatalogueFixture;
using test::pngBytes;

// Builds the SKU expected for a save at the given instant. The prefix must already be cut to
// length, as GENE is for the category general.
std::string generatedSku(const std::string& prefix, const DateTime& at) {
    return prefix + "-" + text::asciiUpper(text::toBase36(at.microsecondsSinceEpoch()));
}

TEST(ProductSave, OpeningStockNeedsStockAdjust) {
    CatalogueFixture f;
    // The cashier may edit products but not adjust stock, so only the opening quantity can cause
    // the refusal.
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::productEdit});
    ProductSaveInput input = CatalogueFixture::draft("Tea");
    input.stockOnHand = 5;
    EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(input)));
    EXPECT_EQ(f.status(), "Product save failed: Bad state: Opening stock requires Stock adjust permission");
    EXPECT_TRUE(f.catalogue().products().empty());
    EXPECT_TRUE(f.tasks().empty());
    // The refusal is recorded once in the audit trail, though nothing was stored and no task was
    // queued.
    ASSERT_EQ(f.auditEventsOf("access.denied").size(), 1u);

    // Without stock nothing needs it.
    input.stockOnHand = 0;
    EXPECT_TRUE(f.run(f.catalogue().saveOrUpdateProduct(input)));
    EXPECT_EQ(f.status(), "Product added: Tea");
    EXPECT_TRUE(f.movements().empty());
}

TEST(ProductSave, OpeningStockWritesAMovementAndTwoConsecutiveTasks) {
    CatalogueFixture f;
    ProductSaveInput input = CatalogueFixture::draft("Rice 5kg");
    input.stockOnHand = 5;
    input.barcode = " 600123 ";
    const Product saved = f.saveNew(input);
    EXPECT_EQ(saved.stockOnHand, 5);
    EXPECT_EQ(saved.barcode, "600123");
    EXPECT_EQ(saved.categoryId, "general");
    EXPECT_EQ(saved.unitTypeName(), "unit");
    const std::vector<StockMovement> moves = f.movements();
    ASSERT_EQ(moves.size(), 1u);
    // The opening quantity is written as a movement from 0 to 5, so the history accounts for all
    // of the product's stock.
    EXPECT_EQ(moves[0].type, StockMovementType::openingStock);
    EXPECT_EQ(moves[0].quantityBefore, 0);
    EXPECT_EQ(moves[0].quantityAfter, 5);
    EXPECT_EQ(moves[0].quantityDelta, 5);
    EXPECT_EQ(moves[0].reference, "Opening stock from product setup");
    EXPECT_EQ(moves[0].operatorId, f.controller().currentOperator()->id);
    const std::vector<SyncTask> tasks = f.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].entityType, "product");
    EXPECT_EQ(tasks[0].operation, SyncOperation::create);
    EXPECT_EQ(tasks[1].entityType, "stock_movement");
    // The product's task comes first and the movement's directly after it, with no number between
    // them for another task to take.
    EXPECT_EQ(*tasks[1].sequenceNumber, *tasks[0].sequenceNumber + 1);
    EXPECT_EQ(f.auditEventsOf("product.created").size(), 1u);
}

TEST(ProductSave, StockEditsAndTrackingChanges) {
    CatalogueFixture f;
    ProductSaveInput input = CatalogueFixture::draft("Oil");
    input.stockOnHand = 12;
    Product saved = f.saveNew(input);

    input.productId = saved.id;
    // An edit has to prove which version it started from; this is the fingerprint of the product
    // as it was just saved.
    input.expectedFingerprint = Catalogue::productEditFingerprint(saved);
    input.stockOnHand = 9;
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateProduct(input))) << f.status();
    EXPECT_EQ(f.status(), "Product updated: Oil");
    // The editor sends the new total, not the change, and the save works out the difference: 9 -
    // 12 = -3. The newest movement comes first in the list, so front() is the one this save wrote.
    EXPECT_EQ(f.movements().front().quantityDelta, -3);
    EXPECT_EQ(f.movements().front().reference, "Stock changed in product editor");
    EXPECT_EQ(f.movements().front().type, StockMovementType::adjustment);

    // Made a service: the counted stock goes to zero, and the product stops being tracked.
    saved = *f.product(saved.id);
    // The save above changed the stock from 12 to 9, so the earlier fingerprint no longer fits and
    // a new one is needed.
    input.expectedFingerprint = Catalogue::productEditFingerprint(saved);
    // A service has no counted stock, so the 7 is ignored and the movement runs from 9 to 0.
    input.stockOnHand = 7;
    input.unitTypeName = "service";
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateProduct(input))) << f.status();
    const StockMovement last = f.movements().front();
    EXPECT_EQ(last.quantityBefore, 9);
    EXPECT_EQ(last.quantityAfter, 0);
    EXPECT_FALSE(f.product(saved.id)->isStockTracked);
    EXPECT_EQ(f.product(saved.id)->unitType, ProductUnitType::service);

    // The stored product changed after the editor opened (here: only its stock).
    input.unitTypeName = "";
    // The draft still carries the fingerprint of the product with 9 in stock, while the stored one
    // is now a service with 0, so the save must stop instead of overwriting it.
    EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(input)));
    EXPECT_EQ(f.status(),
              "Product save failed: Bad state: Product changed while this editor was open. Review the latest item and "
              "stock values before saving again.");
}

TEST(ProductSave, SkuAndBarcodeClashes) {
    CatalogueFixture f;
    ProductSaveInput first = CatalogueFixture::draft("Biscuits", "ABC-1");
    first.barcode = "ab12";
    const Product holder = f.saveNew(first);

    struct Case {
        std::string sku;
        std::optional<std::string> barcode;
        std::string status;
    };
    // The first draft repeats the SKU in another case and with blanks around it, and the message
    // shows the cleaned form. The second has a free SKU, so its refusal comes from the barcode,
    // where ab12 and AB12 count as the same.
    const Case cases[] = {
        {" abc-1 ", std::nullopt,
         "Product save failed: Bad state: SKU \"ABC-1\" already exists on Biscuits. Use a different SKU or leave SKU "
         "blank to auto-generate one."},
        {"XYZ-1", "AB12",
         "Product save failed: Bad state: Barcode \"AB12\" already exists on Biscuits. Use a different barcode or "
         "leave it blank."},
    };
    for (const Case& c : cases) {
        ProductSaveInput other = CatalogueFixture::draft("Crackers", c.sku);
        other.barcode = c.barcode;
        EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(other)));
        EXPECT_EQ(f.status(), c.status);
    }
    // The edited product never clashes with itself.
    first.productId = holder.id;
    first.expectedFingerprint = Catalogue::productEditFingerprint(holder);
    // The product's own SKU in lower case becomes ABC-1 again, which is already taken, but by the
    // very product being saved.
    first.sku = "abc-1";
    EXPECT_TRUE(f.run(f.catalogue().saveOrUpdateProduct(first))) << f.status();
}

TEST(ProductSave, GeneratedSkuMovesOnPastTakenOnes) {
    CatalogueFixture f;
    const DateTime now = f.clock().nowUtc();
    // Takes the SKU that a save at this instant would generate first.
    f.addProduct("taken0", 5, 0, std::nullopt, [&](Product& p) { p.sku = generatedSku("GENE", now); });
    // Generated SKUs come from the clock, so it must stand at the taken instant when the save
    // runs. The save then tries one microsecond later and finds that SKU free.
    f.clock().set(now);
    const Product saved = f.saveNew(CatalogueFixture::draft("Soap"));
    EXPECT_EQ(saved.sku, generatedSku("GENE", now.addMicros(1)));

    const DateTime later = f.clock().nowUtc();
    // Both ends are included, so 21 SKUs in a row are taken. The search is bounded, and by then
    // the save gives up and asks for a SKU typed by hand.
    for (int step = 0; step <= 20; ++step) {
        f.addProduct("taken_" + std::to_string(step), 5, 0, std::nullopt,
                     [&](Product& p) { p.sku = generatedSku("GENE", later.addMicros(step)); });
    }
    f.clock().set(later);
    EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(CatalogueFixture::draft("Sponge"))));
    EXPECT_EQ(f.status(),
              "Product save failed: Bad state: Could not generate a unique SKU. Enter a manual SKU and try again.");
}

TEST(ProductSave, DraftRefusals) {
    CatalogueFixture f;
    // Each case spoils one field of a draft that could otherwise be saved, so the reason can only
    // come from that field.
    struct Case {
        std::function<void(ProductSaveInput&)> change;
        std::string reason;
    };
    // A category of dashes alone counts as none chosen, while Bakery is a usable id that no stored
    // category has, so the two get different reasons. The cost price 0.001 is less than one pesewa
    // and fails the same rule of two decimal places as the unit price.
    const Case cases[] = {
        {[](ProductSaveInput& i) { i.name = "  "; }, "Product name is required."},
        {[](ProductSaveInput& i) { i.categoryId = "--"; }, "Choose a category before saving the product."},
        {[](ProductSaveInput& i) { i.categoryId = "Bakery"; },
         "Category \"Bakery\" does not exist. Add it in the Category view before saving products."},
        {[](ProductSaveInput& i) { i.unitPrice = -1; }, "Unit price must be a finite non-negative amount."},
        {[](ProductSaveInput& i) { i.unitPrice = 12.345; }, "Unit price must use at most two decimal places."},
        {[](ProductSaveInput& i) { i.costPrice = 0.001; }, "Cost price must use at most two decimal places."},
        {[](ProductSaveInput& i) { i.unitTypeName = "crate"; },
         "Unit type \"crate\" does not exist. Add it in Catalog setup before saving products."},
        {[](ProductSaveInput& i) { i.stockOnHand = -1; }, "Stock on hand cannot be negative."},
        {[](ProductSaveInput& i) { i.reorderLevel = -1; }, "Restock alert level cannot be negative."},
        {[](ProductSaveInput& i) { i.productId = "nope"; }, "Product was not found. Refresh stock and try again."},
    };
    for (const Case& c : cases) {
        // A fresh draft for each case keeps one change from showing up in the next.
        ProductSaveInput input = CatalogueFixture::draft("Milk");
        c.change(input);
        EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(input)));
        EXPECT_EQ(f.status(), "Product save failed: Bad state: " + c.reason);
    }
    // Another spelling of an existing category is accepted.
    ProductSaveInput input = CatalogueFixture::draft("Milk");
    input.categoryId = " GENERAL ";
    EXPECT_TRUE(f.run(f.catalogue().saveOrUpdateProduct(input))) << f.status();
    // One task in all: the accepted save queued it and the ten refused ones queued none.
    EXPECT_TRUE(f.tasksOf("product").size() == 1u);
}

TEST(ProductSave, PhotosAreStoredOnceAndAFailedBatchRemovesOnlyItsOwnFile) {
    CatalogueFixture f;
    // The file is called .jpg but holds PNG bytes. The stored copy takes its extension from the
    // content, so .png is expected below.
    const auto shared = f.writeFile(f.dir() / "picked" / "photo.jpg", pngBytes("shared"));
    ProductSaveInput first = CatalogueFixture::draft("Juice");
    first.imageUrl = shared.string();
    const Product juice = f.saveNew(first);
    ASSERT_TRUE(juice.imageUrl);
    EXPECT_EQ(std::filesystem::path(*juice.imageUrl).parent_path(), f.photoFolder());
    EXPECT_EQ(std::filesystem::path(*juice.imageUrl).extension(), ".png");

    // Saved again with its photo untouched: kept as it is.
    first.productId = juice.id;
    first.expectedFingerprint = Catalogue::productEditFingerprint(juice);
    // This path already lies in the photo folder, so the save must recognise its own file and not
    // store a second copy.
    first.imageUrl = juice.imageUrl;
    ASSERT_TRUE(f.run(f.catalogue().saveOrUpdateProduct(first))) << f.status();
    EXPECT_EQ(f.product(juice.id)->imageUrl, juice.imageUrl);

    // From here on every insert into products is aborted by the database, which makes a save fail
    // at the write, after its photo has been dealt with.
    f.internals().store->connection().exec(
        "CREATE TRIGGER refuse_products BEFORE INSERT ON products BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    ProductSaveInput reuse = CatalogueFixture::draft("Nectar");
    // The same picture as Juice's maps to the same stored file. Undoing this save must not delete
    // it, because Juice still points to it.
    reuse.imageUrl = shared.string();
    EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(reuse)));
    ProductSaveInput fresh = CatalogueFixture::draft("Squash");
    // BM is how a BMP file begins, so this passes as a photo and is stored before the insert
    // fails. No other product uses it, so the failed save has to remove it.
    fresh.imageUrl = f.writeFile(f.dir() / "picked" / "new.bmp", "BM-new").string();
    EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(fresh)));
    EXPECT_TRUE(text::startsWith(f.status(), "Product save failed: ")) << f.status();
    // The shared photo stays; the new one is gone.
    EXPECT_EQ(f.photoFiles(), std::vector<std::string>{std::filesystem::path(*juice.imageUrl).filename().string()});

    ProductSaveInput bad = CatalogueFixture::draft("Broken");
    // The name says PNG but the content is no known image, and the content decides. The refusal
    // names the photo, so it comes before the insert that the trigger would abort.
    bad.imageUrl = f.writeFile(f.dir() / "picked" / "note.png", "x").string();
    EXPECT_FALSE(f.run(f.catalogue().saveOrUpdateProduct(bad)));
    EXPECT_EQ(f.status(), "Product save failed: Choose a valid PNG, JPG, GIF, WebP, or BMP product photo.");
}

}  // namespace
}  // namespace pos
