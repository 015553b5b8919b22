/*
 * Runs OfflineFirstIdentityService against a temporary store with a settable clock, a constant
 * random source and a recording backfill callback, so generated ids and timestamps can be compared
 * exactly. Cases usually start with firstDevice or a join from a setup pack, which write the
 * identity mapping, device registration and store profile. Later calls such as cloud linking,
 * repair, pack creation or another join build on those records. Results are checked through the
 * repository as well as the return value, and refusals by their message text. The last case uses
 * the service constructor without a backfill callback and follows a queued sync task through a
 * cloud link.
 */
#include "data_local/identity/offline_first_identity_service.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/pin_auth_service.h"
#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace offline_first_identity_service_test {

using Service = OfflineFirstIdentityService;

// The service works on the same repository that the tests read, so a test can plant a record, call
// the service and inspect what was stored.
class OfflineFirstIdentity : public ::testing::Test {
protected:
    // The service is built from fixture.repository() and fixture.clock(), which works because
    // fixture is declared before service and members are constructed in declaration order.
    OfflineFirstIdentity()
        : service(
              fixture.repository(),
              [this](const LocalCloudIdentityMapping& mapping) {
                  // The mapping is recorded before the optional throw, so a refused backfill still
                  // leaves its entry in backfilled.
                  backfilled.push_back(mapping);
                  if (backfillError) throw StateError(*backfillError);
                  return 0;
              },
              [](std::uint32_t) { return 123456789u; }, fixture.clock()) {
        // With this time and the constant random number, every generated id ends in
        // hg8xcsads0_21i3v9, and only the kind in the middle differs. Changing either value breaks
        // the literal ids expected below.
        fixture.clock().set(DateTime::utc(2026, 3, 1, 9, 15, 42, 120));
    }

    PosRepository& repository() { return fixture.repository(); }

    // Returns the message so that a test can compare the exact text. If nothing is thrown, it
    // records a failure and returns an empty string, letting the test continue. Exceptions of
    // other types are not caught here.
    std::string expectStateError(const std::function<void()>& action) {
        try {
            action();
        } catch (const StateError& e) {
            return e.message();
        }
        ADD_FAILURE() << "no state error";
        return {};
    }

    // One string serves as id, username and display name. Passing nullopt as the PIN leaves
    // pinHash unset, which is how a test gets a staff member who has no PIN.
    UserAccount staff(std::string id, UserRole role, std::optional<std::string> pin = "1234") {
        UserAccount user;
        user.id = user.username = user.displayName = std::move(id);
        user.role = role;
        if (pin) user.pinHash = PinAuthService::hashPin(*pin);
        return user;
    }

    // Passes no ids, so on an empty store the service has to generate them. Called again later, it
    // returns the identity already stored.
    OfflineFirstIdentityResult firstDevice() {
        return service.ensureFirstDeviceOfflineIdentity(
            {.deviceName = "Front till", .storeName = "Adwoa Provisions", .phone = "0241234567"});
    }

    // The branch id is derived from the store id, so store "s1" gives "branch-s1". The pack takes
    // its time from the fixture clock, and advancing that clock past the validity period makes it
    // expire.
    DeviceSetupPack packFor(const std::string& tenant, const std::string& store, const std::string& shopName) {
        return DeviceSetupPack::create({.branchName = "Osu",
                                        .issuerDeviceId = "main-device",
                                        .localBranchId = "branch-" + store,
                                        .localStoreId = store,
                                        .localTenantId = tenant,
                                        .shopName = shopName},
                                       fixture.clock());
    }

    // Counts raw rows, because the single-record getters return one row and would hide a stale
    // second one. The table name is joined into the SQL text, as a name cannot be a bound
    // parameter, so pass only fixed names.
    int rows(const std::string& table) {
        return fixture.store().connection().execAndGet("SELECT COUNT(*) FROM " + table).getInt();
    }

    test::TempStore fixture;
    // One entry per call of the backfill callback, in call order.
    std::vector<LocalCloudIdentityMapping> backfilled;
    // When set, the backfill callback throws a StateError with this text, which stands in for a
    // backfill that refuses the link.
    std::optional<std::string> backfillError;
    Service service;
};

// The last two parts of an id are base 36 numbers. The time is 1772356542120000 microseconds since
// 1970, which gives hg8xcsads0, and the random number 123456789 gives 21i3v9.
TEST(OfflineFirstLocalIds, FormatAndUsability) {
    EXPECT_EQ(Service::localId("device", DateTime::utc(2026, 3, 1, 9, 15, 42, 120), 123456789),
              "local_device_hg8xcsads0_21i3v9");
    // Demo ids are recognised whatever their case and despite surrounding spaces, while the
    // replace_me marker disqualifies an id wherever it appears in it. Blank text is refused too.
    for (const char* unusable :
         {"tenant_demo", "Store_Demo", " BRANCH_DEMO ", "x-REPLACE_ME-y", "x-replace_me", "  "}) {
        EXPECT_FALSE(Service::isUsableLocalId(std::string(unusable))) << unusable;
    }
    EXPECT_FALSE(Service::isUsableLocalId(std::nullopt));
    // Demo ids must match as a whole, so one extra character makes the id usable.
    EXPECT_TRUE(Service::isUsableLocalId(std::string("TENANT_DEMO2")));
}

TEST_F(OfflineFirstIdentity, FirstStartCreatesTheIdentityAndAStartingProfileOnce) {
    // Covers both kinds of supplied id: the padded tenant id is trimmed and kept, while the blank
    // store id counts as absent and is replaced by a generated one.
    const auto result = service.ensureFirstDeviceOfflineIdentity({.localTenantId = "  tenant-1 ",
                                                                  .localStoreId = " ",
                                                                  .deviceName = "Front till",
                                                                  .storeName = "Adwoa Provisions",
                                                                  .address = "Osu"});
    EXPECT_EQ(result.mapping.id, "primary");
    EXPECT_EQ(result.mapping.localTenantId, "tenant-1");
    EXPECT_EQ(result.mapping.localStoreId, "local_store_hg8xcsads0_21i3v9");
    EXPECT_EQ(result.mapping.localOwnerAdminId, "local_owner_admin_hg8xcsads0_21i3v9");
    EXPECT_EQ(result.mapping.mappingStatus, LocalCloudMappingStatus::localOnly);
    EXPECT_EQ(result.registration.localDeviceId, result.mapping.localDeviceId);
    EXPECT_EQ(result.registration.deviceRole, "main_cashier");
    EXPECT_EQ(result.registration.registrationState, DeviceRegistrationState::firstDeviceOffline);

    const auto profile = repository().getStoreProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, result.mapping.localStoreId);
    EXPECT_EQ(profile->name, "Adwoa Provisions");
    EXPECT_EQ(profile->branchName, "Main branch");
    EXPECT_EQ(profile->countryCode + profile->currencyCode + profile->timeZone, "GHGHSAfrica/Accra");
    EXPECT_EQ(profile->address, "Osu");
    EXPECT_EQ(profile->desktopProductEdition, DesktopProductEdition::posHotel);

    // The clock moves so that any rewrite would show up as a new timestamp. The second call must
    // hand back the stored identity without touching updatedAt or lastSeenAt.
    fixture.clock().advanceSeconds(60);
    const auto again = firstDevice();
    EXPECT_EQ(again.mapping.updatedAt, result.mapping.updatedAt);
    EXPECT_EQ(repository().getLocalCloudIdentityMapping()->updatedAt, result.mapping.updatedAt);
    EXPECT_EQ(repository().getDeviceRegistration()->lastSeenAt, result.registration.lastSeenAt);
}

// Adds one requirement at a time, so each refusal has a single cause left: first the profile, then
// staff who are not excluded, then an owner, then an owner with a PIN.
TEST_F(OfflineFirstIdentity, OnboardingNeedsAConfiguredShopAndRealPinStaff) {
    const Service::OnboardingCheck check{.placeholderStoreName = "Demo Shop", .excludedUserIds = {"demo-owner"}};
    EXPECT_FALSE(service.isLocalOnboardingComplete(check).complete);  // no profile at all

    firstDevice();
    repository().saveUser(staff("demo-owner", UserRole::owner));
    EXPECT_FALSE(service.isLocalOnboardingComplete(check).complete);  // seeded staff only
    repository().saveUser(staff("ama", UserRole::cashier));
    EXPECT_FALSE(service.isLocalOnboardingComplete(check).complete);  // a new shop needs its owner
    repository().saveUser(staff("kofi", UserRole::admin, std::nullopt));
    EXPECT_FALSE(service.isLocalOnboardingComplete(check).complete);  // an owner without a PIN does not count
    repository().saveUser(staff("esi", UserRole::owner));

    // Repair is allowed here but nothing needs it, so repaired must stay false although the check
    // succeeds.
    const auto complete = service.isLocalOnboardingComplete(
        {.placeholderStoreName = "Demo Shop", .allowRepair = true, .excludedUserIds = {"demo-owner"}});
    EXPECT_TRUE(complete.complete);
    EXPECT_FALSE(complete.repaired);
    EXPECT_TRUE(complete.mapping && complete.registration);

    StoreProfile renamed = *repository().getStoreProfile();
    // The padding shows that a placeholder name is still recognised with spaces around it. An
    // incomplete answer also carries no mapping or registration, so callers must not read those
    // before checking complete.
    renamed.name = "  Demo Shop ";
    repository().saveStoreProfile(renamed);
    const auto placeholder = service.isLocalOnboardingComplete(check);
    EXPECT_FALSE(placeholder.complete || placeholder.repaired || placeholder.mapping || placeholder.registration);
}

// The same cashier is not enough on a device that created its shop, as the previous case shows.
// After a join no local owner is required.
TEST_F(OfflineFirstIdentity, AJoinedDeviceIsCompleteWithACashierOnly) {
    service.joinExistingShopFromSetupPack(false, "Till 2", std::nullopt, packFor("t1", "s1", "Adwoa Provisions"));
    repository().saveUser(staff("ama", UserRole::cashier));
    EXPECT_TRUE(service.isLocalOnboardingComplete({}).complete);
}

// Starts from a profile and an owner saved under demo ids, with no mapping or registration, and
// expects the check itself to build the missing identity.
TEST_F(OfflineFirstIdentity, RepairRescopesStaffAndProfileAndLeavesNoStaleProfile) {
    // The tenant id is usable but the store id is not, so the repair has to decide for each id
    // separately whether to keep or replace it.
    StoreProfile demo;
    demo.id = "STORE_DEMO";
    demo.tenantId = "tenant-real";
    demo.name = "Adwoa Provisions";
    repository().saveStoreProfile(demo);
    UserAccount owner = staff("esi", UserRole::owner);
    owner.tenantId = "TENANT_DEMO";
    owner.storeId = "STORE_DEMO";
    repository().saveUser(owner);

    // The ids passed in are demo values except for deviceId. The tenant id therefore comes from
    // the profile, the store id is generated, d1 is kept, and the blank device name falls back to
    // a default.
    const auto result = service.isLocalOnboardingComplete(
        {.deviceName = " ", .deviceId = "d1", .storeId = "STORE_DEMO", .tenantId = "TENANT_DEMO", .allowRepair = true});
    ASSERT_TRUE(result.complete && result.repaired && result.mapping && result.registration);
    const LocalCloudIdentityMapping& mapping = *result.mapping;
    EXPECT_EQ(mapping.localTenantId, "tenant-real");
    EXPECT_EQ(mapping.localStoreId, "local_store_hg8xcsads0_21i3v9");
    EXPECT_EQ(mapping.localDeviceId, "d1");
    // The existing owner's user id becomes the owner id of the mapping, so no new one is
    // generated.
    EXPECT_EQ(mapping.localOwnerAdminId, "esi");
    EXPECT_EQ(result.registration->deviceName, "Main cashier device");

    const auto profile = repository().getStoreProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, mapping.localStoreId);
    // The profile moves to the new store id. A leftover STORE_DEMO row would make this count 2.
    EXPECT_EQ(rows("stores"), 1);
    // Staff are copied rather than moved: the row under the old store stays but is switched off,
    // and the copy under the new store is active. The loop checks both rows with one comparison.
    const auto users = repository().listUsers();
    ASSERT_EQ(users.size(), 2u);
    for (const auto& user : users) EXPECT_EQ(user.isActive, user.storeId == mapping.localStoreId) << *user.storeId;
    // A second run finds the repaired records in order, so the repair does not repeat itself.
    EXPECT_FALSE(service.isLocalOnboardingComplete({.allowRepair = true}).repaired);
}

// The mapping, the device registration and the store profile each hold cloud ids, so the link has
// to reach all three as well as the backfill callback.
TEST_F(OfflineFirstIdentity, CloudLinkIsRecordedEverywhereInOneStep) {
    EXPECT_EQ(expectStateError([&] { service.saveCloudLink("cb", "cd", "cs", "ct"); }),
              "Create the offline shop identity before cloud linking.");
    const auto first = firstDevice();

    // The arguments are branch, device, store, tenant and an optional owner. All are plain
    // strings, so swapping two would still compile; the differing values make such a mix-up
    // visible.
    const auto linked = service.saveCloudLink(" cb ", "cd", "cs", "ct", "owner-1");
    EXPECT_EQ(linked.cloudBranchId, "cb");
    EXPECT_EQ(linked.cloudOwnerAdminId, "owner-1");
    EXPECT_EQ(linked.mappingStatus, LocalCloudMappingStatus::cloudLinked);
    ASSERT_EQ(backfilled.size(), 1u);
    EXPECT_EQ(backfilled[0].cloudTenantId, "ct");
    const auto registration = repository().getDeviceRegistration(first.mapping.localDeviceId);
    EXPECT_EQ(registration->registrationState, DeviceRegistrationState::cloudLinked);
    EXPECT_EQ(registration->cloudDeviceId, "cd");
    EXPECT_EQ(repository().getStoreProfile()->cloudBranchId, "cb");

    // Relinking with the same ids is allowed. The blank owner counts as no owner and clears the
    // stored owner-1 instead of keeping it.
    const auto relinked = service.saveCloudLink("cb", "cd", "cs", "ct", "  ");
    EXPECT_FALSE(relinked.cloudOwnerAdminId.has_value());
    EXPECT_FALSE(repository().getLocalCloudIdentityMapping()->cloudOwnerAdminId.has_value());
}

// Covers refusals before and during the link: a blank id, an id with a tab inside, and a backfill
// that throws. None may leave cloud ids behind.
TEST_F(OfflineFirstIdentity, ARefusedCloudLinkLeavesNoHalfLinkedDevice) {
    firstDevice();
    EXPECT_EQ(expectStateError([&] { service.saveCloudLink("cb", "  ", "cs", "ct"); }),
              "Cloud device ID must be a canonical non-empty identity");
    EXPECT_EQ(expectStateError([&] { service.saveCloudLink("cb", "c\td", "cs", "ct"); }),
              "Cloud device ID contains unsupported characters");
    // With valid ids the link gets as far as the backfill, so this failure shows whether changes
    // made along the way are undone.
    backfillError = "Cloud identity backfill cannot retarget established sync-task mappings: task-1";
    EXPECT_EQ(expectStateError([&] { service.saveCloudLink("cb", "cd", "cs", "ct"); }), *backfillError);

    const auto mapping = repository().getLocalCloudIdentityMapping();
    EXPECT_EQ(mapping->mappingStatus, LocalCloudMappingStatus::localOnly);
    EXPECT_FALSE(mapping->cloudTenantId.has_value());
    EXPECT_EQ(repository().getDeviceRegistration()->registrationState, DeviceRegistrationState::firstDeviceOffline);
    EXPECT_FALSE(repository().getStoreProfile()->cloudTenantId.has_value());
    // A depth of 0 means the failed link left no transaction open that later writes would silently
    // join.
    EXPECT_EQ(fixture.store().transactionDepth(), 0);
}

// An empty result means that a new shop may be created. That holds on an empty store and also
// after an offline first start.
TEST_F(OfflineFirstIdentity, NewShopBlockers) {
    EXPECT_FALSE(service.createNewShopBlocker());
    const auto first = firstDevice();
    EXPECT_FALSE(service.createNewShopBlocker());
    // Sets just the cloud tenant id through copyWith, which is already enough to block a new shop.
    repository().saveLocalCloudIdentityMapping(
        first.mapping.copyWith(first.mapping.updatedAt, {.cloudTenantId = "ct"}));
    EXPECT_EQ(service.createNewShopBlocker(),
              "This device is already linked to a shop. Use Join existing shop for another device.");

    // Join mode needs a store of its own, because the main fixture already holds a shop and would
    // refuse an unconfirmed join.
    test::TempStore joined;
    Service joinedService(
        joined.repository(), [](const LocalCloudIdentityMapping&) { return 0; }, Service::defaultSecureRandom(),
        joined.clock());
    joinedService.joinExistingShopFromSetupPack(false, std::nullopt, std::nullopt,
                                                DeviceSetupPack::create({.branchName = "Osu",
                                                                         .issuerDeviceId = "main",
                                                                         .localBranchId = "b1",
                                                                         .localStoreId = "s1",
                                                                         .localTenantId = "t1",
                                                                         .shopName = "Shop"},
                                                                        joined.clock()));
    EXPECT_EQ(joinedService.createNewShopBlocker(),
              "This device is already in join-shop mode. Finish joining the shop or restore from backup.");
}

TEST_F(OfflineFirstIdentity, SetupPacksComeFromAnEnabledMainDevice) {
    EXPECT_EQ(expectStateError([&] { service.generateDeviceSetupPack(); }),
              "Create the shop on the main device before adding another device.");
    const auto first = firstDevice();
    // Going through JSON and back checks that the pack survives in the form in which it is handed
    // to another device.
    const DeviceSetupPack pack = DeviceSetupPack::fromJson(service.generateDeviceSetupPackJson());
    EXPECT_EQ(pack.branchName, "Main branch");
    EXPECT_EQ(pack.shopName, "Adwoa Provisions");
    EXPECT_EQ(pack.localStoreId, first.mapping.localStoreId);
    EXPECT_EQ(pack.issuerDeviceId, first.mapping.localDeviceId);

    // A blank branch name in the profile must not reach the pack, so the default name takes its
    // place.
    StoreProfile blankBranch = *repository().getStoreProfile();
    blankBranch.branchName = "  ";
    repository().saveStoreProfile(blankBranch);
    EXPECT_EQ(service.generateDeviceSetupPack().branchName, "Main branch");

    // Changes nothing but the registration state. The shop is still complete, so the refusal can
    // come only from the disabled device.
    repository().saveDeviceRegistration(
        first.registration.copyWith(std::nullopt, {.registrationState = DeviceRegistrationState::disabled}));
    EXPECT_EQ(expectStateError([&] { service.generateDeviceSetupPack(); }),
              "This device is disabled and cannot add another device.");
}

// The first argument confirms the replacement of local shop data. It stays false in both calls, so
// a device already in join mode can repeat the join without confirming.
TEST_F(OfflineFirstIdentity, JoiningAgainInJoinModeKeepsTheDeviceAndItsFirstRegistration) {
    // The blank name and role fall back to defaults, just as missing values would.
    const auto first = service.joinExistingShopFromSetupPack(false, "  ", " ", packFor("t1", "s1", "Adwoa"));
    EXPECT_EQ(first.registration.deviceName, "Linked cashier device");
    EXPECT_EQ(first.registration.deviceRole, "cashier");
    EXPECT_EQ(first.registration.setupMode, DeviceSetupMode::joinExistingShop);
    EXPECT_EQ(first.registration.registrationState, DeviceRegistrationState::joinLinked);

    // An hour passes so that a fresh registeredAt or createdAt would differ from the first.
    // Identity and creation times stay, while the role follows the new request.
    fixture.clock().advanceSeconds(3600);
    const auto again = service.joinExistingShopFromSetupPack(false, "Till 2", "manager", packFor("t1", "s1", "Adwoa"));
    EXPECT_EQ(again.registration.localDeviceId, first.registration.localDeviceId);
    EXPECT_EQ(again.registration.registeredAt, first.registration.registeredAt);
    EXPECT_EQ(again.mapping.localOwnerAdminId, first.mapping.localOwnerAdminId);
    EXPECT_EQ(again.mapping.createdAt, first.mapping.createdAt);
    EXPECT_EQ(again.registration.deviceRole, "manager");
}

TEST_F(OfflineFirstIdentity, JoinRefusals) {
    const auto first = firstDevice();
    EXPECT_EQ(expectStateError([&] {
                  service.joinExistingShopFromSetupPack(false, std::nullopt, std::nullopt, packFor("t9", "s9", "X"));
              }),
              "This device already has local shop data. Confirm before importing a setup file.");
    // Confirmation overrides the local data check but not a cloud link, so the next call passes
    // true and is still refused.
    repository().saveLocalCloudIdentityMapping(
        first.mapping.copyWith(first.mapping.updatedAt, {.mappingStatus = LocalCloudMappingStatus::cloudLinked}));
    EXPECT_EQ(expectStateError([&] {
                  service.joinExistingShopFromSetupPack(true, std::nullopt, std::nullopt, packFor("t9", "s9", "X"));
              }),
              "This device is already linked to a shop.");
    // The pack is created before the clock moves, which puts it one second past its validity. The
    // device is still cloud linked here, so the message also shows that expiry is checked before
    // the link.
    DeviceSetupPack expired = packFor("t9", "s9", "X");
    fixture.clock().advanceSeconds(DeviceSetupPack::kValiditySeconds + 1);
    EXPECT_EQ(
        expectStateError([&] { service.joinExistingShopFromSetupPack(true, std::nullopt, std::nullopt, expired); }),
        "Setup file has expired. Generate a new setup file from the main device.");
    // After three refusals the original shop is still in place.
    EXPECT_EQ(repository().getStoreProfile()->id, first.mapping.localStoreId);
}

TEST_F(OfflineFirstIdentity, AReplacingJoinLeavesOneConsistentShopIdentity) {
    // An older shop on this PC whose ids sort before the joined shop's and whose rows are older.
    const auto old = service.ensureFirstDeviceOfflineIdentity({.localTenantId = "a-tenant",
                                                               .localStoreId = "a-store",
                                                               .localDeviceId = "a-device",
                                                               .deviceName = "Old till",
                                                               .storeName = "Old shop"});
    // A profile with a cloud tenant id is preferred when the store profile is read, so a leftover
    // old row would hide the joined shop. The join is still accepted, since the mapping itself is
    // not cloud linked.
    StoreProfile oldProfile = *repository().getStoreProfile();
    oldProfile.cloudTenantId = "old-cloud-tenant";
    repository().saveStoreProfile(oldProfile);
    // This terminal belongs to the old shop, and the join has to remove it rather than carry its
    // backend id into the new one.
    TerminalProfile oldTerminal;
    oldTerminal.deviceId = "a-device";
    oldTerminal.deviceLabel = "Old till";
    oldTerminal.provisionedAt = DateTime::utc(2020, 1, 1);
    oldTerminal.backendTerminalId = "old-terminal";
    repository().saveTerminalProfile(oldTerminal);

    fixture.clock().advanceSeconds(60);
    const auto joined =
        service.joinExistingShopFromSetupPack(true, "Till 2", std::nullopt, packFor("z-tenant", "z-store", "New shop"));
    // A replacing join gives the device a new id, unlike a repeated join in join mode.
    EXPECT_NE(joined.registration.localDeviceId, "a-device");

    EXPECT_EQ(repository().getLocalCloudIdentityMapping()->localStoreId, "z-store");
    EXPECT_EQ(repository().getDeviceRegistration()->localDeviceId, joined.registration.localDeviceId);
    EXPECT_EQ(service.currentDeviceRegistration()->setupMode, DeviceSetupMode::joinExistingShop);
    const auto profile = repository().getStoreProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, "z-store");
    EXPECT_EQ(profile->name, "New shop");
    EXPECT_EQ(profile->deviceId, joined.registration.localDeviceId);
    EXPECT_FALSE(repository().getTerminalProfile());
    // Getters that return the right record do not prove that the old rows are gone, so the tables
    // are counted directly.
    for (const char* table : {"local_cloud_identity_mappings", "device_registrations", "stores"}) {
        EXPECT_EQ(rows(table), 1) << table;
    }
    // The owner id is the one part of the old identity that this test expects to survive the
    // replacement.
    EXPECT_EQ(joined.mapping.localOwnerAdminId, old.mapping.localOwnerAdminId);
}

}  // namespace offline_first_identity_service_test
}  // namespace pos

namespace pos::offline_first_identity_service_test {

// Unlike the fixture above, this service receives no backfill callback, so the test shows that
// linking updates stored sync tasks without one being passed in.
TEST(OfflineFirstIdentityWithRepositoryBackfill, CloudLinkMapsQueuedWork) {
    test::TempStore fixture;
    OfflineFirstIdentityService service(fixture.repository(), fixture.clock());
    const auto mapping =
        service.ensureFirstDeviceOfflineIdentity({.deviceName = "Front till", .storeName = "Adwoa Provisions"}).mapping;
    // The task carries the same local ids as the mapping and is queued before the link, like work
    // done while the shop was offline.
    SyncTask task = test::pendingSyncTask("task-1", 1);
    task.tenantId = mapping.localTenantId;
    task.storeId = mapping.localStoreId;
    task.branchId = mapping.localBranchId;
    task.deviceId = mapping.localDeviceId;
    fixture.repository().store().enqueue(task);

    service.saveCloudLink("cb", "cd", "cs", "ct");
    const auto tasks = fixture.repository().listSyncTasks(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(tasks.size(), 1u);
    // The task was queued without cloud ids set by this test, so these values come from the link.
    EXPECT_EQ(tasks[0].cloudTenantId, "ct");
    EXPECT_EQ(tasks[0].cloudDeviceId, "cd");
}

}  // namespace pos::offline_first_identity_service_test
