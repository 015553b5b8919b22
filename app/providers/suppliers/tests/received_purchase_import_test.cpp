// Loading received supplier invoices from a parsed CSV file: grouping, product matching and creation, the
// refusals that name a line, and that a refused file writes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/inventory_service.h"
#include "providers/controller_context.h"
#include "providers/suppliers/received_purchase_import.h"
#include "providers/suppliers/tests/supplier_shop.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

// Drives the CSV import through a SupplierShop built afresh for each test, then reads the outcome
// back from stored products, orders, audit events, queued tasks and the status text. Tests build
// rows with row(), change the fields they are about and hand them to import(), which moves the
// clock on, runs the task and turns a StateError into false. A refused file must leave a status of
// this prefix followed by the exact refusal. Several checks depend on the clock, because ids and
// generated SKUs are made from the instant of the import.
constexpr std::string_view kImportFailed = "Purchase import failed: Bad state: ";

// Parses the digits after the last underscore. Without an underscore rfind gives npos, npos + 1
// wraps to 0 and the whole id is parsed; stoll throws when that does not begin with a number.
std::int64_t idNumber(const std::string& id) { return std::stoll(id.substr(id.rfind('_') + 1)); }

class ReceivedPurchaseImportTest : public ::testing::Test {
protected:
    // Leaves barcode, product name, category, unit, selling price and terms unset, so a test sets
    // just what it is about. With sku as nullopt the row matches no product by code, and the test
    // has to give it a productName.
    PurchaseCsvRowDraft row(int line, const std::string& reference, std::optional<std::string> sku,
                            std::int64_t quantity = 2, double cost = 5.0) {
        return {.lineNumber = line,
                .purchaseReference = reference,
                .supplierName = "Accra Traders",
                .purchaseDate = DateTime::utc(2024, 2, 1),
                .sku = std::move(sku),
                .quantity = static_cast<int>(quantity),
                .unitCost = cost};
    }
    // True when the import went through; the failure status is left for the test to read.
    bool import(std::vector<PurchaseCsvRowDraft> rows) {
        // The import gets an instant of its own, one second after whatever the test set up. A test
        // that predicts ids or SKUs has to allow for this second.
        f.clock().advanceSeconds(1);
        // Only StateError counts as a refusal. Any other exception leaves this method and fails
        // the test.
        try {
            test::runTask(f.orders().importReceivedPurchasesFromCsv({.rows = std::move(rows)}));
            return true;
        } catch (const StateError&) {
            return false;
        }
    }
    test::SupplierShop f;
};

TEST_F(ReceivedPurchaseImportTest, RowsGroupIntoReceivedOrdersInFileOrder) {
    ScopedIdFactory::resetForTesting();  // ids end in the instants asked for, not those of earlier tests
    PurchaseCsvRowDraft shito = row(4, "R1", std::nullopt, 3, 8.0);
    shito.productName = "Shito Jar";
    shito.sellingPrice = 11.5;
    f.addProduct("oil", 30.0, 4, "OIL-BC", [](Product& p) { p.sku = "OIL-1"; });
    PurchaseCsvRowDraft oilByBarcode = row(3, "R2", std::nullopt, 1, 20.0);
    oilByBarcode.barcode = "oil-bc";
    // The R2 row stands between the two R1 rows, so grouping has to go by reference and not by
    // neighbouring lines. Both codes are in lower case while the stored ones are RICE-5 and
    // OIL-BC, so matching must ignore case.
    ASSERT_TRUE(import({row(2, "R1", "rice-5", 10, 5.0), oilByBarcode, shito})) << f.status();
    EXPECT_EQ(f.status(), "Imported 2 purchase(s), 3 line(s), 1 product(s), 0 category(ies), and 0 unit type(s).");

    const Purchase r1 = f.order("R1");
    const Purchase r2 = f.order("R2");
    ASSERT_EQ(r1.lines.size(), 2u);
    EXPECT_EQ(r1.lines[0].productId, "rice");
    EXPECT_EQ(r1.lines[1].productName, "Shito Jar");
    EXPECT_EQ(r1.status, PurchaseStatus::received);
    EXPECT_EQ(r1.receivedAt, f.clock().nowUtc());
    // An id's number is never below the import's instant in microseconds, and R1, which the file
    // names first, must get the lower one.
    EXPECT_GE(idNumber(r1.id), f.clock().nowUtc().microsecondsSinceEpoch());
    EXPECT_GT(idNumber(r2.id), idNumber(r1.id));
    EXPECT_EQ(r2.lines[0].productId, "oil");

    EXPECT_EQ(f.stored("rice").stockOnHand, 10);
    // Four in stock plus the one imported.
    EXPECT_EQ(f.stored("oil").stockOnHand, 5);
    const Product created = f.stored(r1.lines[1].productId);
    EXPECT_EQ(created.stockOnHand, 3);
    EXPECT_EQ(created.unitPrice, 11.5);
    EXPECT_EQ(created.costPrice, 8.0);
    // A row without a category falls into "general", which the status above does not count as a
    // new category.
    EXPECT_EQ(created.categoryId, "general");
    // One event per order covers the whole import: neither the created product nor the created
    // orders add an event of their own.
    EXPECT_EQ(f.auditEventsOf("purchase.imported_received").size(), 2u);
    EXPECT_TRUE(f.auditEventsOf("product.imported_created").empty());
    EXPECT_TRUE(f.auditEventsOf("purchase.created").empty());
}

TEST_F(ReceivedPurchaseImportTest, AStoredReferenceInAnyStatusOrCaseRefusesTheFile) {
    ASSERT_TRUE(f.save(f.request("PO-5", {{f.rice, 1, 5.0}}))) << f.status();
    const Purchase stored = f.order("PO-5");
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(test::ControllerFixture::run(f.orders().cancelPurchase(stored.id, stored.updatedAt)));
    f.clock().advanceSeconds(1);
    // Runs the task directly so that the throw itself is checked. The reference differs from the
    // stored PO-5 in case and outer spaces, and the message quotes it trimmed but in the file's
    // own case.
    EXPECT_THROW(test::runTask(f.orders().importReceivedPurchasesFromCsv({.rows = {row(2, " po-5 ", "RICE-5")}})),
                 StateError);
    EXPECT_EQ(f.status(), std::string(kImportFailed) + "Purchase reference \"po-5\" already exists.");
    // The refusal leaves as an exception, so the busy state has to be released on that path too.
    EXPECT_FALSE(f.internals().isBusy());
    EXPECT_EQ(f.orders().purchases().size(), 1u);
}

TEST_F(ReceivedPurchaseImportTest, RefusesTheFirstBadRowAndWritesNothing) {
    // Row 3 finds this product by its SKU, and the mismatch case pairs its barcode with the SKU of
    // rice.
    f.addProduct("oil", 30.0, 4, "6002", [](Product& p) { p.sku = "OIL-1"; });
    struct Case {
        std::string name;
        std::function<void(std::vector<PurchaseCsvRowDraft>&)> change;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"service unit on a stock product", [](auto& rows) { rows[1].unitName = "service"; },
         "Line 3: supplier orders require a stock-tracked unit type."},
        {"SKU and barcode of two products",
         [](auto& rows) {
             rows[1].sku = "RICE-5";
             rows[1].barcode = "6002";
         },
         "Line 3: SKU RICE-5 and barcode 6002 match different products."},
        {"other terms in one order",
         [](auto& rows) {
             rows[0].paymentTermsDays = 30;
             rows[1].paymentTermsDays = 14;
         },
         "Line 3: purchase R1 uses different payment terms than line 2."},
        {"other supplier in one order", [](auto& rows) { rows[1].supplierName = "Tema Foods"; },
         "Line 3: purchase R1 uses a different supplier than line 2."},
        {"quantity 0", [](auto& rows) { rows[1].quantity = 0; }, "Line 3: quantity must be from 1 to 999999."},
        {"quantity 1000000", [](auto& rows) { rows[1].quantity = 1000000; },
         "Line 3: quantity must be from 1 to 999999."},
        {"invoice of 81", [](auto& rows) { rows[0].supplierInvoiceNumber = std::string(81, 'i'); },
         "Line 2: supplier invoice number is invalid."},
        {"cost between pesewas", [](auto& rows) { rows[1].unitCost = 12.345; },
         "Line 3: Purchase unit cost must use at most two decimal places."},
        {"line of 200000000 x 5",
         [](auto& rows) {
             // 5 x 200,000,000 is 1,000,000,000.00, one pesewa over the limit, while the unit cost
             // alone is under it. So it is the line total that gets refused.
             rows[1].quantity = 5;
             rows[1].unitCost = 200'000'000;
         },
         "Line 3: Purchase line total is outside the supported range: at most GHS 999,999,999.99."},
        {"reference of 61", [](auto& rows) { rows[0].purchaseReference = std::string(61, 'R'); },
         "Line 2: Purchase reference must be 1-60 normal-text characters."},
        {"supplier with a tab", [](auto& rows) { rows[0].supplierName = "Accra\tTraders"; },
         "Line 2: Supplier name must be 1-120 normal-text characters."},
        {"new product without a name", [](auto& rows) { rows[1].sku = "NEW-1"; },
         "Line 3: productName is required when SKU/barcode does not match an existing product."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built again for every case, so that one case's change cannot reach the next.
        std::vector<PurchaseCsvRowDraft> rows = {row(2, "R1", "RICE-5"), row(3, "R1", "OIL-1")};
        c.change(rows);
        EXPECT_FALSE(import(rows));
        EXPECT_EQ(f.status(), std::string(kImportFailed) + c.refusal);
    }
    EXPECT_TRUE(f.orders().purchases().empty());
    EXPECT_EQ(f.stored("rice").stockOnHand, 0);
    EXPECT_TRUE(f.tasksOf("purchase").empty());
}

TEST_F(ReceivedPurchaseImportTest, CodelessRowsOfOneNameCategoryAndUnitMakeOneProduct) {
    PurchaseCsvRowDraft first = row(2, "R1", std::nullopt, 4, 6.0);
    first.productName = "Gari 1kg";
    first.categoryName = "Grains";
    PurchaseCsvRowDraft second = row(3, "R2", std::nullopt, 6, 6.5);
    // Trimmed and with case ignored, name and category equal those of the first row, and "Unit"
    // equals what a row without a unit gets. The two rows therefore share one product although
    // they belong to different orders.
    second.productName = "  GARI 1KG ";
    second.categoryName = "grains";
    second.unitName = "Unit";
    ASSERT_TRUE(import({first, second})) << f.status();
    EXPECT_EQ(f.status(), "Imported 2 purchase(s), 2 line(s), 1 product(s), 1 category(ies), and 0 unit type(s).");
    const Purchase r1 = f.order("R1");
    const Purchase r2 = f.order("R2");
    EXPECT_EQ(r1.lines[0].productId, r2.lines[0].productId);
    const Product gari = f.stored(r1.lines[0].productId);
    // 4 + 6 units from the two orders; the cost below follows the later row.
    EXPECT_EQ(gari.stockOnHand, 10);
    EXPECT_EQ(gari.costPrice, 6.5);
    EXPECT_EQ(gari.unitPrice, 6.0);  // created at the first row's cost, kept when later rows name no price
    EXPECT_EQ(gari.categoryId, "grains");
}

TEST_F(ReceivedPurchaseImportTest, AGeneratedSkuGivesUpAfterTwentyMoreMicroseconds) {
    const DateTime start = f.clock().nowUtc().addSeconds(1);  // import() moves the clock on by a second
    const DateTime rowTime = start.addMicros(2);
    const std::size_t catalogue = InventoryService(*f.internals().repository).listProducts().size();
    // 22 is the number of blockers added below: one for the row's own instant and 21 for steps 0
    // to 20. The catalogue is counted before they exist, so this sum is the product count the
    // import will meet. Change the number of blockers and the 22 must change too.
    const std::int64_t known = static_cast<std::int64_t>(catalogue) + 22;
    // The first try uses the row's own instant; the retries begin as many microseconds later as
    // there are products, and go up by one each time.
    std::vector<std::string> blocked = {ReceivedPurchaseImport::normalizeProductSku("general", rowTime, "")};
    for (int step = 0; step <= 20; ++step) {
        blocked.push_back(ReceivedPurchaseImport::normalizeProductSku("general", rowTime.addMicros(known + step), ""));
    }
    for (std::size_t i = 0; i < blocked.size(); ++i) {
        f.addProduct("blocker" + std::to_string(i), 1.0, 0, std::nullopt,
                     [&](Product& p) { p.sku = blocked[i]; });
    }
    PurchaseCsvRowDraft fresh = row(2, "R1", std::nullopt);
    fresh.productName = "Kenkey Pack";
    EXPECT_FALSE(import({fresh}));
    EXPECT_EQ(f.status(), std::string(kImportFailed) + "Line 2: could not generate a unique SKU. Enter a SKU for this row.");

    // One free code among them is taken.
    f.internals().repository->upsertProduct(f.stored("blocker21").copyWith({.sku = "FREED-1"}));
    // import() adds a second, so this lands on start again and the same codes are tried. blocker21
    // held the code of step 20, so success shows that the very last retry is really made.
    f.clock().set(start.addSeconds(-1));
    EXPECT_TRUE(import({fresh})) << f.status();
}

}  // namespace
}  // namespace pos
