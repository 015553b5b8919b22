/*
 * Checks which products and stock movements an inventory service shows for the shop and terminal
 * it runs on. The fixture stores five products with one movement apiece, differing in tenant,
 * branch or device, and starts with no profiles. Writing the profiles then narrows what the same
 * service object lists, finds by code and reports as recent. Seeding works the other way, stamping
 * the current scope onto the products it stores.
 */
#include "inventory/inventory_service.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// Products and movements of two tenants, two branches and two devices; profiles written as each test needs.
class InventoryServiceTest : public ::testing::Test {
protected:
    InventoryServiceTest() {
        add("here", "t1", "b1", "d2");
        add("every_branch", "t1", std::nullopt, "d2");
        add("other_branch", "t1", "b2", "d2");
        add("other_device", "t1", "b1", "d1");
        add("other_tenant", "t2", "b1", "d2");
    }

    // Writes straight to the store, not through the service, so the product and its movement keep
    // exactly the tenant, branch and device given here.
    void add(const std::string& id, const std::string& tenantId, const std::optional<std::string>& branchId,
             const std::string& deviceId) {
        Product product = test::shopProduct(id);
        product.tenantId = tenantId;
        product.branchId = branchId;
        product.deviceId = deviceId;
        product.barcode = "BC-" + id;
        store().upsertProduct(product);
        // The id "mv_" plus the product id lets a test tell whose movement came back, and the
        // growing counter gives each movement its own second.
        store().recordStockMovement(StockMovement{.id = "mv_" + id,
                                                  .productId = id,
                                                  .tenantId = tenantId,
                                                  .storeId = test::kStore,
                                                  .branchId = branchId,
                                                  .deviceId = deviceId,
                                                  .quantityDelta = 4,
                                                  .type = StockMovementType::restock,
                                                  .occurredAt = DateTime::utc(2024, 2, 1).addSeconds(++added),
                                                  .reference = "Restocked from the back room"});
    }
    // The shop is fixed at tenant t1, branch b1 and device d1, so a test varies the scope through
    // the terminal alone. A null terminalBranch leaves the branch to the shop's profile.
    void writeProfiles(std::optional<std::string> terminalBranch, const std::string& terminalDevice) {
        StoreProfile shop{.id = test::kStore,
                          .tenantId = "t1",
                          .branchId = "b1",
                          .deviceId = "d1",
                          .name = "Kiosk",
                          .currencyCode = "GHS",
                          .countryCode = "GH",
                          .timeZone = "Africa/Accra"};
        store().upsertStoreProfile(shop);
        TerminalProfile terminal{.deviceId = terminalDevice,
                                 .deviceLabel = "Front till",
                                 .provisionedAt = DateTime::utc(2024, 1, 1),
                                 .branchId = std::move(terminalBranch)};
        store().upsertTerminalProfile(terminal);
    }
    SqliteLocalStore& store() { return fixture.store(); }
    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        for (const Product& product : inventory.listProducts()) ids.push_back(product.id);
        // Sorted by id so that the expectations do not depend on the order in which the service
        // lists products.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    test::TempStore fixture;
    // Must stay declared after fixture: members are built in declaration order, and this one takes
    // the fixture's repository.
    InventoryService inventory{fixture.repository()};
    int added = 0;
};

TEST_F(InventoryServiceTest, WithoutProfilesEverythingIsInScope) {
    EXPECT_EQ(listed().size(), 5u);
    EXPECT_EQ(inventory.recentMovements().size(), 5u);
    // Even the product of tenant t2 is found while no profile sets a scope.
    EXPECT_EQ(inventory.findByBarcode("BC-other_tenant")->id, "other_tenant");
}

// The shop's catalogue is every till's: a product another till made (and this one pulled) is listed, found and
// moved here too.
TEST_F(InventoryServiceTest, TerminalScopeFallsBackToTheStoreProfileBranchAndTakesEveryTillOfTheShop) {
    writeProfiles(std::nullopt, "d2");  // branch b1 from the shop, device d2 from the terminal
    // A product without a branch belongs to every branch of its tenant, so every_branch is listed
    // beside the b1 products; b2 and tenant t2 drop out.
    EXPECT_EQ(listed(), (std::vector<std::string>{"every_branch", "here", "other_device"}));

    std::vector<std::string> moved;
    for (const StockMovement& movement : inventory.recentMovements()) moved.push_back(movement.id);
    std::sort(moved.begin(), moved.end());
    // Movements are stricter than products: mv_every_branch has no branch and is left out,
    // although its product is listed above.
    EXPECT_EQ(moved, (std::vector<std::string>{"mv_here", "mv_other_device"}))
        << "a movement's branch must equal the scope's";

    EXPECT_EQ(inventory.findByBarcode("BC-here")->id, "here");
    // The lookup takes a SKU as well as a barcode.
    EXPECT_EQ(inventory.findByBarcode("SKU-every_branch")->id, "every_branch");
    EXPECT_EQ(inventory.findByBarcode("BC-other_device")->id, "other_device");
    EXPECT_FALSE(inventory.findByBarcode("BC-other_tenant"));
    EXPECT_FALSE(inventory.findByBarcode(" BC-here")) << "codes are matched as given";
}

TEST_F(InventoryServiceTest, AChangedIdentityAppliesAtTheNextCall) {
    writeProfiles(std::nullopt, "d2");
    EXPECT_EQ(listed(), (std::vector<std::string>{"every_branch", "here", "other_device"}));
    // The terminal's own branch now wins over the shop's b1, so the b1 products give way to
    // other_branch with no new service object.
    writeProfiles("b2", "d2");
    EXPECT_EQ(listed(), (std::vector<std::string>{"every_branch", "other_branch"}));
    {
        // A second connection to the same database file bypasses the store's own write path, so a
        // scope remembered from the last call would show here as a stale list. The inner block
        // closes it before the next read.
        SQLite::Database other(fixture.databasePath().string(), SQLite::OPEN_READWRITE);
        // Clearing the terminal's branch brings back the shop's b1.
        other.exec("UPDATE terminal_profile SET branch_id = NULL");
    }
    EXPECT_EQ(listed(), (std::vector<std::string>{"every_branch", "here", "other_device"}))
        << "another connection's write too";
}

TEST_F(InventoryServiceTest, SeedCopiesTheScopeIntoEachProduct) {
    Product padded = test::shopProduct("sample");
    padded.barcode = " 600 ";
    Product own = test::shopProduct("own");
    own.tenantId = "t9";
    own.branchId = "b9";
    own.deviceId = "d9";

    inventory.seed({own});  // no profiles: the product keeps its own scope
    EXPECT_EQ(store().getProductById("own")->branchId, "b9");

    writeProfiles(std::nullopt, "d2");
    // The second seeding overwrites the stored "own" product, whose t9, b9 and d9 give way to the
    // profiles' values. The device becomes d2 from the terminal, not the shop's d1.
    inventory.seed({padded, own});
    for (const char* id : {"sample", "own"}) {
        const Product stored = *store().getProductById(id);
        EXPECT_EQ(stored.tenantId, "t1") << id;
        EXPECT_EQ(stored.storeId, test::kStore) << id;
        EXPECT_EQ(stored.branchId, "b1") << id;
        EXPECT_EQ(stored.deviceId, "d2") << id;
    }
    // Seeding keeps the blanks around the barcode, so the lookup must include them too.
    EXPECT_EQ(inventory.findByBarcode(" 600 ")->id, "sample");
    // Seeded products must not queue work for sync.
    EXPECT_TRUE(store().getAllSyncTasks().empty());
}

}  // namespace
}  // namespace pos
