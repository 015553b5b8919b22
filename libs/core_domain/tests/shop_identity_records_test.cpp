/*
 * Checks how four identity records copy themselves and turn into JSON maps. Two fixture functions
 * build a known shop and terminal; the tests apply a copyWith patch or a map conversion and
 * compare the result. A patch field that is left out keeps the old value, while an explicit
 * nullopt clears the field only where the record lets it be empty. The device registration and the
 * identity mapping take one timestamp as a separate argument outside the patch, so each copy must
 * state it anew.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/device_registration_record.h"
#include "core_domain/entities/local_cloud_identity_mapping.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"

namespace pos {
namespace {

// Fixed UTC instant, so results do not depend on the machine's clock or zone. Its text form is
// checked literally further down as 2024-03-01T09:30:00.000Z, so the two must change together.
const DateTime kT0 = DateTime::utc(2024, 3, 1, 9, 30);

// Email and the branch fields stay unset, and the tests rely on that: one fills in the email,
// another expects a null branchId.
StoreProfile shop() {
    return {.id = "store_1",
            .tenantId = "tenant_1",
            .name = "Adjoa Provisions",
            .currencyCode = "GHS",
            .countryCode = "GH",
            .timeZone = "Africa/Accra",
            .phone = "0244000000",
            .selectedModules = {"hotel"},
            .desktopProductEdition = DesktopProductEdition::posHotel};
}

// The token and both of its times are set, so a test can see exactly which of the three a copy or
// a support map drops. The expiry is 3600 seconds after 09:30, which is 10:30.
TerminalProfile terminal() {
    return {.deviceId = "dev_1",
            .deviceLabel = "Till 1",
            .provisionedAt = kT0,
            .registrationStatus = TerminalRegistrationStatus::registered,
            .backendTerminalId = "bt_1",
            .cloudProvisioningStatus = CloudProvisioningStatus::linked,
            .deviceSyncToken = "tok-secret",
            .deviceSyncTokenIssuedAt = kT0,
            .deviceSyncTokenExpiresAt = kT0.addSeconds(3600)};
}

// The same nullopt has three outcomes here: the required name ignores it, the optional phone
// becomes empty, and the module list goes from one entry to none.
TEST(StoreProfileTest, CopyWithClearsOnlyClearableFields) {
    const auto cleared =
        shop().copyWith({.name = std::nullopt, .phone = std::nullopt, .selectedModules = std::nullopt});
    EXPECT_EQ(cleared.name, "Adjoa Provisions");
    EXPECT_EQ(cleared.phone, std::nullopt);
    EXPECT_TRUE(cleared.selectedModules.empty());
    // A nullopt for the required tenantId counts as not given. Phone is absent from this patch and
    // survives, unlike in the copy above where it was named.
    const auto kept = shop().copyWith({.tenantId = std::nullopt, .email = "a@b.gh"});
    EXPECT_EQ(kept.tenantId, "tenant_1");
    EXPECT_EQ(kept.phone, "0244000000");
    EXPECT_EQ(kept.email, "a@b.gh");
}

TEST(StoreProfileTest, MapHasEveryFieldInOrderWithEditionCode) {
    const JsonMap map = shop().toMap();
    std::vector<std::string> keys;
    for (const auto& entry : map.items()) keys.push_back(entry.key());
    // Comparing vectors makes the order count as well as the names. The expected order is not
    // alphabetical, so the map type has to keep insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "tenantId",
                                              "branchId",
                                              "branchName",
                                              "deviceId",
                                              "name",
                                              "currencyCode",
                                              "countryCode",
                                              "timeZone",
                                              "phone",
                                              "email",
                                              "address",
                                              "mobileMoneyNumber",
                                              "receiptFooter",
                                              "taxDisplayName",
                                              "taxRegistrationNumber",
                                              "cloudTenantId",
                                              "cloudStoreId",
                                              "cloudBranchId",
                                              "selectedModules",
                                              "desktopProductEdition"}));
    // The enumerator posHotel is written as a code with an underscore, not under its C++ name.
    EXPECT_EQ(map["desktopProductEdition"], "pos_hotel");
    EXPECT_EQ(map["selectedModules"], JsonMap::array({"hotel"}));
    // An unset field stays in the map as null instead of being left out, so the set of keys does
    // not depend on the data.
    EXPECT_TRUE(map["branchId"].is_null());
}

TEST(TerminalProfileTest, ClearingTheTokenKeepsItsTimesUnlessClearedToo) {
    // Clearing the token does not cascade: its issue time is still there afterwards. A caller who
    // wants the whole credential gone must name all three fields, as the next copy does.
    const auto noToken = terminal().copyWith({.deviceSyncToken = std::nullopt});
    EXPECT_EQ(noToken.deviceSyncToken, std::nullopt);
    EXPECT_EQ(noToken.deviceSyncTokenIssuedAt, kT0);
    const auto none = terminal().copyWith({.deviceSyncToken = std::nullopt,
                                           .deviceSyncTokenIssuedAt = std::nullopt,
                                           .deviceSyncTokenExpiresAt = std::nullopt});
    EXPECT_EQ(none.deviceSyncTokenExpiresAt, std::nullopt);
    const auto kept = terminal().copyWith({.deviceLabel = std::nullopt, .cloudLinkedAt = kT0});
    EXPECT_EQ(kept.deviceLabel, "Till 1");
    EXPECT_EQ(kept.deviceSyncToken, "tok-secret");
}

TEST(TerminalProfileTest, SupportMapDropsTheSyncCredential) {
    // The full map carries the token in plain text, so it differs from the support map below in
    // what may be shown to others.
    const JsonMap full = terminal().toMap();
    EXPECT_EQ(full.size(), 22u);
    EXPECT_EQ(full["deviceSyncToken"], "tok-secret");
    EXPECT_EQ(full["registrationStatus"], "registered");
    EXPECT_EQ(full["cloudProvisioningStatus"], "linked");
    EXPECT_EQ(full["provisionedAt"], "2024-03-01T09:30:00.000Z");

    // The support map has the same 22 keys as the full one; the three token fields are blanked,
    // not removed. The map is const, and nlohmann's const operator[] needs the key to exist, so a
    // dropped key would break these lookups.
    const JsonMap support = terminal().toSupportMap();
    EXPECT_EQ(support.size(), 22u);
    for (const char* key : {"deviceSyncToken", "deviceSyncTokenIssuedAt", "deviceSyncTokenExpiresAt"}) {
        EXPECT_TRUE(support[key].is_null()) << key;
    }
    // Searching the whole dumped text also catches the token if it turns up under some other key.
    EXPECT_EQ(support.dump().find("tok-secret"), std::string::npos);
    EXPECT_EQ(support["backendTerminalId"], "bt_1");
}

TEST(DeviceRegistrationRecordTest, CopyWithAlwaysReplacesLastSeen) {
    const DeviceRegistrationRecord record{.localDeviceId = "dev_1",
                                          .cloudDeviceId = "cloud_dev",
                                          .deviceName = "Till",
                                          .deviceRole = "main_cashier",
                                          .registeredAt = kT0,
                                          .linkedAt = kT0,
                                          .lastSeenAt = kT0};
    // The first argument is the new lastSeenAt itself, not a patch field. Passing nullopt
    // therefore erases the old kT0 instead of keeping it, and a caller who wants to keep the time
    // must pass it in again.
    const auto seen = record.copyWith(std::nullopt, {.registrationState = DeviceRegistrationState::cloudLinked});
    EXPECT_EQ(seen.lastSeenAt, std::nullopt);
    EXPECT_EQ(seen.cloudDeviceId, "cloud_dev");
    EXPECT_EQ(seen.registrationState, DeviceRegistrationState::cloudLinked);
    // Inside the patch the usual rule holds, so naming cloudDeviceId with nullopt clears it.
    EXPECT_EQ(record.copyWith(kT0, {.cloudDeviceId = std::nullopt}).cloudDeviceId, std::nullopt);
}

TEST(LocalCloudIdentityMappingTest, CopyWithAlwaysReplacesUpdatedAt) {
    const LocalCloudIdentityMapping mapping{.id = "map_1",
                                            .localTenantId = "lt",
                                            .localStoreId = "ls",
                                            .localBranchId = "lb",
                                            .localDeviceId = "ld",
                                            .localOwnerAdminId = "lo",
                                            .cloudTenantId = "ct",
                                            .createdAt = kT0,
                                            .updatedAt = kT0};
    const DateTime later = kT0.addSeconds(60);
    // The first argument replaces updatedAt, here moving it from 09:30 to 09:31, while createdAt
    // stays at 09:30. The linkedAt time is not derived from the status and has to be given as
    // well.
    const auto linked =
        mapping.copyWith(later, {.mappingStatus = LocalCloudMappingStatus::cloudLinked, .linkedAt = later});
    EXPECT_EQ(linked.updatedAt, later);
    EXPECT_EQ(linked.createdAt, kT0);
    EXPECT_EQ(linked.cloudTenantId, "ct");
    EXPECT_EQ(linked.linkedAt, later);
    EXPECT_EQ(linked.copyWith(later, {.cloudTenantId = std::nullopt}).cloudTenantId, std::nullopt);
}

}  // namespace
}  // namespace pos
