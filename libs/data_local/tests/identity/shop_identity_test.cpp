/*
 * Checks how the store keeps the records that say which shop and device this is: store profiles,
 * terminal profiles, device registrations and identity mappings. Several rows of a kind can exist
 * while the getters return one, so many cases save competing rows and check which is chosen.
 * Others compare a saved record with what is read back, or write raw SQL to plant values that the
 * normal save path might not produce. Each case opens its own temporary store, so rows never
 * compete across tests.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/temp_store.h"

namespace pos {
namespace shop_identity_store_test {

// Fills in the basic shop fields and leaves the cloud ids unset, so the result ranks as an
// unlinked profile until a test adds a cloud tenant id.
StoreProfile profile(std::string id) {
    StoreProfile p;
    p.id = std::move(id);
    p.name = "Kiosk";
    p.currencyCode = "GHS";
    p.countryCode = "GH";
    p.timeZone = "Africa/Accra";
    return p;
}

// Sets no backend or cloud ids. The provisioning time is a parameter because the ranking test
// needs terminals of different ages.
TerminalProfile terminal(std::string deviceId, DateTime provisionedAt) {
    TerminalProfile t;
    t.deviceId = std::move(deviceId);
    t.deviceLabel = "Front till";
    t.provisionedAt = provisionedAt;
    return t;
}

// The registration time is a parameter because a lookup without an id picks the oldest
// registration.
DeviceRegistrationRecord registration(std::string deviceId, DateTime registeredAt) {
    DeviceRegistrationRecord r;
    r.localDeviceId = std::move(deviceId);
    r.deviceName = "Till";
    r.deviceRole = "main_cashier";
    r.registeredAt = registeredAt;
    return r;
}

// Comparing the toMap results covers the fields that toMap emits in one check. A field missing
// from toMap would go unnoticed here.
TEST(ShopIdentityStore, StoreProfileRoundTripsEveryField) {
    test::TempStore fixture;
    StoreProfile p = profile("s1");
    p.tenantId = "t1";
    p.branchId = "b1";
    p.branchName = "Main branch";
    p.deviceId = "d1";
    p.phone = "0240000000";
    p.email = "shop@example.com";
    p.taxRegistrationNumber = "C000";
    p.cloudStoreId = "cs1";
    p.selectedModules = {"hotel"};
    p.desktopProductEdition = DesktopProductEdition::hotel;
    fixture.repository().saveStoreProfile(p);

    const auto read = fixture.repository().getStoreProfile();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toMap(), p.toMap());
    // Reads the raw column, since a round trip alone would also pass if writer and reader agreed
    // on a different spelling.
    EXPECT_EQ(fixture.store().connection().execAndGet("SELECT desktop_product_edition FROM stores").getString(),
              "hotel");
}

// Damaged or unusual stored text must still give a usable profile. Module lists lose duplicates
// and the "pos" entry, and anything but a JSON array reads as empty. Edition text is matched
// loosely, with an empty value giving posHotel.
TEST(ShopIdentityStore, StoreProfileModulesAndWorkspaceReadTolerantly) {
    const struct {
        const char* modules;
        const char* edition;
        std::vector<std::string> expectedModules;
        DesktopProductEdition expectedEdition;
    } cases[] = {
        {R"(["hotel","pos","hotel"])", "POS-only", {"hotel"}, DesktopProductEdition::pos},
        {"not json", "Hotel", {}, DesktopProductEdition::hotel},
        {R"({"hotel":1})", "pos_hotel", {}, DesktopProductEdition::posHotel},
        {"[]", "", {}, DesktopProductEdition::posHotel},
    };
    for (const auto& c : cases) {
        // A new store for each row of the table lets them all use id s1 and guarantees that the
        // profile read is the one just inserted.
        test::TempStore fixture;
        // Inserts directly, because saving through StoreProfile could not store text such as "not
        // json". The statement is declared after the fixture, so it is destroyed before the
        // database closes.
        SQLite::Statement insert(fixture.store().connection(),
                                 "INSERT INTO stores (id, name, currency_code, country_code, time_zone, "
                                 "selected_modules_json, desktop_product_edition) VALUES ('s1', 'Kiosk', 'GHS', "
                                 "'GH', 'UTC', ?, ?)");
        insert.bind(1, c.modules);
        insert.bind(2, c.edition);
        insert.exec();
        const auto read = fixture.store().getStoreProfile();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->selectedModules, c.expectedModules) << c.modules;
        EXPECT_EQ(read->desktopProductEdition, c.expectedEdition) << c.edition;
    }
}

// By id alone "a" would come first. The cloud tenant id on "b" outranks that, and the id decides
// once neither profile is linked.
TEST(ShopIdentityStore, CloudLinkedStoreProfileWinsOverLowerId) {
    test::TempStore fixture;
    StoreProfile linked = profile("b");
    linked.cloudTenantId = "ct1";
    fixture.store().upsertStoreProfile(profile("a"));
    fixture.store().upsertStoreProfile(linked);
    EXPECT_EQ(fixture.store().getStoreProfile()->id, "b");
    // Saving "b" again without a cloud tenant id must clear the stored one. If the update kept old
    // values for unset fields, "b" would go on winning.
    fixture.store().upsertStoreProfile(profile("b"));
    EXPECT_EQ(fixture.store().getStoreProfile()->id, "a");
}

// Adds terminals of rising rank, each provisioned later than the one before, so age alone would
// keep choosing d-early.
TEST(ShopIdentityStore, TerminalProfileRankingAndRoundTrip) {
    test::TempStore fixture;
    const DateTime early = DateTime::utc(2024, 1, 1), late = DateTime::utc(2024, 2, 1);
    fixture.store().upsertTerminalProfile(terminal("d-early", early));
    EXPECT_EQ(fixture.store().getTerminalProfile()->deviceId, "d-early");

    TerminalProfile registered = terminal("d-backend", late);
    // A backend terminal id is enough to outrank an older terminal that has none.
    registered.backendTerminalId = "term-7";
    fixture.store().upsertTerminalProfile(registered);
    EXPECT_EQ(fixture.store().getTerminalProfile()->deviceId, "d-backend");

    // Provisioned 60 seconds after d-backend and without a backend terminal id, this terminal can
    // win only through its cloud link.
    TerminalProfile linked = terminal("d-linked", late.addSeconds(60));
    linked.tenantId = "t1";
    linked.registrationStatus = TerminalRegistrationStatus::registered;
    linked.registeredAt = late;
    linked.cloudTenantId = "ct1";
    linked.cloudProvisioningStatus = CloudProvisioningStatus::linked;
    linked.cloudLinkedAt = late;
    linked.deviceSyncToken = "token-abc";
    linked.deviceSyncTokenExpiresAt = late.addSeconds(3600);
    fixture.repository().saveTerminalProfile(linked);
    const auto read = fixture.repository().getTerminalProfile();
    ASSERT_TRUE(read);
    // The winner is also the terminal with the most fields set, so the same read checks that the
    // token, its expiry and the link times are stored unchanged.
    EXPECT_EQ(read->toMap(), linked.toMap());
}

// A status that the enum does not know must not make the terminal unreadable. It reads as
// localOnly, and the other fields keep their values.
TEST(ShopIdentityStore, UnknownRegistrationStatusReadsAsLocalOnlyWithoutRewritingTheRow) {
    test::TempStore fixture;
    TerminalProfile t = terminal("d1", DateTime::utc(2024, 1, 1));
    t.backendTerminalId = "term-1";
    fixture.store().upsertTerminalProfile(t);
    // Written with raw SQL because the enum-typed field cannot be given an unknown status by name.
    fixture.store().connection().exec("UPDATE terminal_profile SET registration_status = 'pending_registration'");

    const auto read = fixture.store().getTerminalProfile();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->registrationStatus, TerminalRegistrationStatus::localOnly);
    EXPECT_EQ(read->backendTerminalId, "term-1");
    // Reading must leave the original text in the row, so the fallback exists only in the returned
    // object.
    EXPECT_EQ(fixture.store().connection().execAndGet("SELECT registration_status FROM terminal_profile").getString(),
              "pending_registration");
}

// The newer d2 is saved first, so returning d1 proves that the registration time decides and not
// the order of saving.
TEST(ShopIdentityStore, DeviceRegistrationByIdOrOldest) {
    test::TempStore fixture;
    DeviceRegistrationRecord later = registration("d2", DateTime::utc(2024, 3, 1));
    later.setupMode = DeviceSetupMode::joinExistingShop;
    later.linkedAt = DateTime::utc(2024, 3, 2);
    fixture.repository().saveDeviceRegistration(later);
    fixture.repository().saveDeviceRegistration(registration("d1", DateTime::utc(2024, 1, 1)));

    EXPECT_EQ(fixture.repository().getDeviceRegistration()->localDeviceId, "d1");
    const auto byId = fixture.repository().getDeviceRegistration("d2");
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->setupMode, DeviceSetupMode::joinExistingShop);
    EXPECT_EQ(byId->linkedAt, DateTime::utc(2024, 3, 2));
    // An unknown id gives an empty result. It does not fall back to the oldest registration.
    EXPECT_FALSE(fixture.repository().getDeviceRegistration("d3"));
}

TEST(ShopIdentityStore, IdentityMappingOldestFirstAndRoundTrip) {
    test::TempStore fixture;
    // An empty store gives no mapping, which callers have to handle before using the result.
    EXPECT_FALSE(fixture.repository().getLocalCloudIdentityMapping());
    LocalCloudIdentityMapping m{.id = "primary",
                                .localTenantId = "t1",
                                .localStoreId = "s1",
                                .localBranchId = "b1",
                                .localDeviceId = "d1",
                                .localOwnerAdminId = "u1",
                                .cloudTenantId = "ct1",
                                .mappingStatus = LocalCloudMappingStatus::cloudLinked,
                                .createdAt = DateTime::utc(2024, 1, 1, 0, 0, 0, 678, 123),
                                .updatedAt = DateTime::utc(2024, 1, 2),
                                .linkedAt = DateTime::utc(2024, 1, 2)};
    // Despite its name, this copy is the older mapping. The rest of its fields match m, so the id
    // shows which row was read.
    LocalCloudIdentityMapping newer = m;
    newer.id = "other";
    newer.createdAt = DateTime::utc(2024, 1, 1, 0, 0, 0, 678);  // sorts after m as text, before it in time
    fixture.repository().saveLocalCloudIdentityMapping(m);
    fixture.repository().saveLocalCloudIdentityMapping(newer);
    const auto read = fixture.repository().getLocalCloudIdentityMapping();
    ASSERT_TRUE(read);
    // The order has to follow the actual time. Sorting the stored text would return "primary".
    EXPECT_EQ(read->id, "other");
    EXPECT_EQ(read->cloudTenantId, "ct1");
    EXPECT_EQ(read->mappingStatus, LocalCloudMappingStatus::cloudLinked);
}

}  // namespace shop_identity_store_test
}  // namespace pos
