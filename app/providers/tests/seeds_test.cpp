/*
 * Starts a controller under chosen environment variables and compares what its store then holds
 * with what seeding should have put there. The tests read through the repository with the
 * controller's own scope, so a row belonging to another shop stays out of the counts. Restarting
 * the fixture brings the controller up again over the same stored data, which is how a first start
 * is told apart from a later one. The last tests use the same restart to check a one-time
 * permission change and a generated tenant id.
 */
#include <algorithm>

#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>

#include <SQLiteCpp/Database.h>

#include "auth/pin_auth_service.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/identity/demo_shop.h"
#include "providers/identity/local_identity.h"
#include "providers/sign_in/sign_in.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

const test::Variables kSampleShop = {{"TOLSA_POS_ENV", "demo_pilot"}, {"TOLSA_POS_ENABLE_SAMPLE_DATA", "1"}};

// The fields are filled by position, so Counts{4, 5, 5, 5} reads as users, categories, unit types,
// products. The defaulted equality lets one EXPECT_EQ compare all four.
struct Counts {
    std::size_t users, categories, unitTypes, products;
    bool operator==(const Counts&) const = default;
};

// Goes back to the fixture for the repository and scope on each call, so it can be used again
// after a restart. The order of the four sizes must follow the order of the fields in Counts.
Counts counts(ControllerFixture& fixture) {
    PosRepository& repo = *fixture.internals().repository;
    const SyncContext& s = fixture.controller().syncContext();
    return {repo.listUsers(std::nullopt, s.deviceId, s.storeId, s.tenantId).size(),
            repo.listCategories(s.storeId, s.tenantId, s.branchId, s.deviceId).size(),
            repo.listUnitTypes(s.storeId, s.tenantId, s.branchId, s.deviceId).size(),
            repo.listProducts(ScopeFilter{.branchId = s.branchId,
                                          .deviceId = s.deviceId,
                                          .storeId = s.storeId,
                                          .tenantId = s.tenantId})
                .size()};
}

TEST(Seeds, TheSampleShopOutsideProduction) {
    ControllerFixture fixture(kSampleShop);
    DemoPosController& controller = fixture.controller();
    EXPECT_EQ(counts(fixture), (Counts{4, 5, 5, 5}));
    EXPECT_EQ(controller.storeProfile().name, "Accra Market Store");
    EXPECT_EQ(controller.storeProfile().id, controller.syncContext().storeId);

    // The accounts are looked up by id below, so the order in which the staff are listed does not
    // matter here.
    const std::vector<UserAccount> staff = controller.signIn().staffUsers();
    ASSERT_EQ(staff.size(), 4u);
    for (const demo_shop::SeededAccount& seeded : demo_shop::kSeededAccounts) {
        const auto it = std::find_if(staff.begin(), staff.end(), [&](const auto& u) { return u.id == seeded.id; });
        ASSERT_NE(it, staff.end());
        EXPECT_EQ(it->permissions, defaultPermissions(seeded.role)) << "an explicit set equal to the defaults";
        // No readable PIN is left on the account, although each of the four PINs signs in further
        // down.
        EXPECT_EQ(it->pin, std::nullopt);
    }

    const struct {
        std::string_view pin;
        const char* who;
        UserRole role;
    } pins[] = {{demo_shop::kOwnerPin, "Store Owner", UserRole::owner},
                {demo_shop::kAdminPin, "Store Admin", UserRole::admin},
                {demo_shop::kManagerPin, "Store Manager", UserRole::manager},
                {demo_shop::kCashierPin, "Front Cashier", UserRole::cashier}};
    // One fixture serves all four sign-ins, so each round ends with a logout before the next PIN
    // is tried.
    for (const auto& c : pins) {
        fixture.signInWith(std::string(c.pin));
        EXPECT_EQ(controller.currentOperator()->displayName, c.who);
        EXPECT_EQ(controller.currentOperator()->role, c.role);
        // Two sample products expire within the 30-day window.
        EXPECT_EQ(controller.statusMessage(),
                  std::string("Welcome ") + c.who + ". Stock alerts: 2 expiring soon");
        controller.signIn().logout();
    }
    EXPECT_FALSE(controller.signIn().isPinAlreadyAssigned(std::string(demo_shop::kOwnerPin)));

    // Prices, barcodes and expiry from the moment of seeding, in the active scope.
    const auto rice = fixture.internals().repository->getProductById("prod_001");
    // Stops the test before the optional is dereferenced in the lines that follow.
    ASSERT_TRUE(rice);
    EXPECT_EQ(rice->barcode, "1001001");
    EXPECT_DOUBLE_EQ(rice->unitPrice, 85.0);
    // Exact equality holds only while the clock has not moved since seeding. At 45 days the rice
    // lies outside the 30-day window, so it is not one of the two products in the welcome message.
    EXPECT_EQ(rice->expiryDate, fixture.clock().nowUtc().addSeconds(45 * 86400));
    EXPECT_EQ(rice->storeId, controller.syncContext().storeId);
    EXPECT_EQ(fixture.internals().repository->getProductById("prod_004")->expiryDate, std::nullopt);

    // Moving on a day makes a second seeding visible: rice seeded now would expire one day later
    // than the copy read before the restart.
    fixture.clock().advanceSeconds(86400);
    fixture.restart();
    EXPECT_EQ(counts(fixture), (Counts{4, 5, 5, 5})) << "a second start seeds nothing new";
    EXPECT_EQ(fixture.internals().repository->getProductById("prod_001")->expiryDate, rice->expiryDate);
}

// Each case gets its own fixture. The sample data flag changes nothing in production, and without
// the flag local development gets the same minimum: {0, 1, 5, 0}, meaning no users, one category,
// five unit types and no products.
TEST(Seeds, WhatEachEnvironmentSeeds) {
    const struct {
        const char* name;
        test::Variables variables;
        Counts expected;
        // An empty list makes the loop skip the check of the single category.
        std::vector<std::string> categoryIds;
    } cases[] = {
        {"production with sample data",
         {{"TOLSA_POS_ENV", "production"}, {"TOLSA_POS_ENABLE_SAMPLE_DATA", "1"}},
         {0, 1, 5, 0},
         {"general"}},
        {"local development without sample data", {}, {0, 1, 5, 0}, {"general"}},
        {"local development with sample data", {{"TOLSA_POS_ENABLE_SAMPLE_DATA", "1"}}, {4, 5, 5, 5}, {}},
    };
    for (const auto& c : cases) {
        ControllerFixture fixture(c.variables);
        EXPECT_EQ(counts(fixture), c.expected) << c.name;
        // Asks the store itself as well, so its answer and the scoped product count have to agree.
        EXPECT_EQ(fixture.internals().store->hasProducts(), c.expected.products > 0) << c.name;
        if (!c.categoryIds.empty()) {
            const SyncContext& s = fixture.controller().syncContext();
            const auto categories =
                fixture.internals().repository->listCategories(s.storeId, s.tenantId, s.branchId, s.deviceId);
            ASSERT_EQ(categories.size(), 1u);
            EXPECT_EQ(categories.front().name, "General");
        }
        const SyncContext& s = fixture.controller().syncContext();
        const auto units = fixture.internals().repository->listUnitTypes(s.storeId, s.tenantId, s.branchId, s.deviceId);
        // The service unit has to be there in every environment, with or without sample data.
        const auto service = std::find_if(units.begin(), units.end(), [](const auto& u) { return u.id == "service"; });
        ASSERT_NE(service, units.end());
        EXPECT_FALSE(service->isStockTrackedByDefault);
    }
}

// Seeding looks at whether the product table holds anything at all, not whether this shop has
// products. One row from another tenant is enough to hold the samples back.
TEST(Seeds, ProductsOfAnyScopeKeepTheSampleProductsOut) {
    ControllerFixture fixture(kSampleShop);
    // Plain SQL clears the rows of every scope, which leaves the foreign product as the only one.
    fixture.internals().store->connection().exec("DELETE FROM products");
    fixture.internals().repository->upsertProduct(Product{.id = "elsewhere",
                                                        .sku = "X",
                                                        .name = "Other shop's item",
                                                        .categoryId = "general",
                                                        .tenantId = "tenant_other",
                                                        .storeId = "store_other"});
    fixture.restart();
    // The foreign product is still stored, but the scoped listing does not show it, so zero means
    // that no sample was added.
    EXPECT_EQ(counts(fixture).products, 0u);
    fixture.internals().store->connection().exec("DELETE FROM products");
    fixture.restart();
    EXPECT_EQ(counts(fixture).products, 5u) << "an empty table is seeded again";
}

TEST(Seeds, OwnersGainPurchaseManageOnceAndARevocationSticks) {
    ControllerFixture fixture;
    using P = StaffPermission;
    // Older data: explicit sets from before purchases existed.
    fixture.addStaff("own_9", UserRole::owner, "1357", std::set<P>{P::sell, P::userManagement});
    fixture.addStaff("mgr_9", UserRole::manager, "2468", std::set<P>{P::sell});
    fixture.restart();
    // Asks the fixture for the controller at each call, so it still works after the restarts. An
    // unknown id records a failure and yields a blank account instead of ending the test.
    const auto stored = [&](const std::string& id) {
        for (const auto& u : fixture.controller().signIn().staffUsers()) {
            if (u.id == id) return u;
        }
        ADD_FAILURE() << id;
        return UserAccount{};
    };
    EXPECT_EQ(stored("own_9").permissions, (std::set<P>{P::sell, P::purchaseManage, P::userManagement}));
    EXPECT_EQ(stored("mgr_9").permissions, std::set<P>{P::sell}) << "managers are left alone";

    // The owner takes the permission away again; later starts leave that choice alone.
    UserAccount revoked = stored("own_9");
    revoked.permissions = std::set<P>{P::sell, P::userManagement};
    // Saved straight through the repository, so the restarts find a stored owner without the
    // permission, much like the older data above.
    fixture.internals().repository->saveUser(revoked);
    // Two restarts, so the revocation has to outlast more than the first start after it.
    fixture.restart();
    fixture.restart();
    EXPECT_EQ(stored("own_9").permissions, (std::set<P>{P::sell, P::userManagement}));
}

TEST(LocalIdentity, OfflineFirstPlaceholdersGetLocalIdsThatSurviveARestart) {
    ControllerFixture fixture(test::Variables{{"TOLSA_POS_TENANT_ID", "REPLACE_ME_TENANT_ID"},
                                              {"TOLSA_POS_STORE_ID", "store_demo"},
                                              {"TOLSA_POS_BRANCH_ID", "branch_kumasi"},
                                              {"TOLSA_POS_DEVICE_ID", "till_2"},
                                              {"TOLSA_POS_ONBOARDING_MODE", "offline_first_saas"}});
    const std::string tenant = fixture.controller().syncContext().tenantId;
    // Only the prefix is fixed, so the rest of the generated id is not compared.
    EXPECT_TRUE(text::startsWith(tenant, "local_tenant_offline_first_")) << tenant;
    EXPECT_EQ(fixture.controller().terminalProfile().tenantId, tenant);
    EXPECT_EQ(fixture.controller().syncContext().storeId, "store_demo") << "only placeholders are replaced";
    // With the clock moved on, a tenant id made afresh from the time at restart would differ from
    // the first one.
    fixture.clock().advanceSeconds(5);
    fixture.restart();
    EXPECT_EQ(fixture.controller().syncContext().tenantId, tenant);
}

}  // namespace
}  // namespace pos
