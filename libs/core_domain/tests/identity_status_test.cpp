/*
 * Compares two styles of parser for identity and sync states, then the labels shown to users.
 * Tolerant parsers accept other spellings and fall back to a default, while exact ones accept the
 * enum's own spelling and otherwise throw or return no value. The labels are reached both from a
 * raw code through labelFor and from an enum value through customerLabel, and the two must agree
 * in wording.
 */
#include <gtest/gtest.h>

#include "core_domain/enums/cloud_provisioning_status.h"
#include "core_domain/enums/device_registration_state.h"
#include "core_domain/enums/device_setup_mode.h"
#include "core_domain/enums/hotel_offline_mutation_state.h"
#include "core_domain/enums/local_cloud_mapping_status.h"
#include "core_domain/enums/terminal_registration_status.h"
#include "core_domain/errors.h"
#include "core_domain/services/user_facing_status_labels.h"

namespace pos {
namespace {

TEST(IdentityStatusTest, TolerantParsers) {
    // Case and separators are ignored, and shorter aliases exist: "Join-Shop" stands for
    // joinExistingShop and "setup pack" for importSetupPack. Null gives createNewShop.
    EXPECT_EQ(deviceSetupModeFromName("Join-Shop"), DeviceSetupMode::joinExistingShop);
    EXPECT_EQ(deviceSetupModeFromName(std::nullopt), DeviceSetupMode::createNewShop);
    EXPECT_EQ(deviceSetupModeFromName("restoreBackup"), DeviceSetupMode::restoreBackup);
    EXPECT_EQ(deviceSetupModeFromName("setup pack"), DeviceSetupMode::importSetupPack);
    // Several words can lead to one state: "revoked" reads as disabled, "Error" as linkFailed and
    // "provisioning" as syncing. Dropping such an alias would send the word to a fallback without
    // any error.
    EXPECT_EQ(deviceRegistrationStateFromName("revoked"), DeviceRegistrationState::disabled);
    EXPECT_EQ(deviceRegistrationStateFromName("join_linked"), DeviceRegistrationState::joinLinked);
    // An unknown word is not an error here. It becomes firstDeviceOffline, so callers cannot tell
    // it from a real value of that state.
    EXPECT_EQ(deviceRegistrationStateFromName("nonsense"), DeviceRegistrationState::firstDeviceOffline);
    EXPECT_EQ(localCloudMappingStatusFromName("Error"), LocalCloudMappingStatus::linkFailed);
    EXPECT_EQ(localCloudMappingStatusFromName("pending link"), LocalCloudMappingStatus::pendingCloudLink);
    EXPECT_EQ(cloudProvisioningStatusFromName("provisioning"), CloudProvisioningStatus::syncing);
    EXPECT_EQ(cloudProvisioningStatusFromName("Pending-Cloud"), CloudProvisioningStatus::pending);
    EXPECT_EQ(cloudProvisioningStatusFromName("localOnly"), CloudProvisioningStatus::localOnly);
}

TEST(IdentityStatusTest, ExactParsersAndTextForms) {
    EXPECT_EQ(terminalRegistrationStatusFromName("pendingRegistration"),
              TerminalRegistrationStatus::pendingRegistration);
    // A different separator or a capital letter is enough to be refused here, in contrast to the
    // tolerant parsers above.
    EXPECT_THROW(terminalRegistrationStatusFromName("pending_registration"), ArgumentError);
    EXPECT_THROW(terminalRegistrationStatusFromName("Registered"), ArgumentError);
    EXPECT_EQ(hotelOfflineMutationStateTryParse("delivering"), HotelOfflineMutationState::delivering);
    // The tryParse form reports an unknown spelling as nullopt and does not throw, so the caller
    // has to handle the empty result.
    EXPECT_EQ(hotelOfflineMutationStateTryParse("Synced"), std::nullopt);
    EXPECT_EQ(toString(HotelOfflineMutationState::pending), "HotelOfflineMutationState.pending");
    EXPECT_EQ(toString(TerminalRegistrationStatus::registered), "TerminalRegistrationStatus.registered");
    EXPECT_EQ(toString(DeviceSetupMode::joinExistingShop), "DeviceSetupMode.joinExistingShop");
}

TEST(IdentityStatusTest, UserFacingLabels) {
    struct Case {
        const char* code;
        const char* label;
    };
    // Hyphenated, camel-case and spaced spellings of one code share a label, and outer blanks are
    // dropped. Empty text and codes without a match, here CLOUD-LINKED, get "Status unavailable",
    // so a raw code is not shown to the user.
    const Case cases[] = {
        {"last-synced", "Last synced"},
        {"lastSynced", "Last synced"},
        {"Last Synced", "Last synced"},
        {"", "Status unavailable"},
        {" Syncing ", "Syncing this device"},
        {"CLOUD-LINKED", "Status unavailable"},
        {"localOnly", "Store ready offline"},
        {"sync-failed", "Sync failed \u2014 will retry"},
        {"linkFailed", "Cloud setup failed \u2014 retry when internet is available"},
        {"DISABLED", "Device disabled"},
    };
    for (const auto& c : cases) EXPECT_EQ(UserFacingStatusLabels::labelFor(c.code), c.label) << c.code;
    // These texts repeat the rows for localOnly and linkFailed above. A change of wording has to
    // be made for both routes.
    EXPECT_EQ(customerLabel(CloudProvisioningStatus::localOnly), "Store ready offline");
    EXPECT_EQ(customerLabel(CloudProvisioningStatus::pending), "Cloud setup pending");
    EXPECT_EQ(customerLabel(CloudProvisioningStatus::failed),
              "Cloud setup failed \u2014 retry when internet is available");
}

}  // namespace
}  // namespace pos
