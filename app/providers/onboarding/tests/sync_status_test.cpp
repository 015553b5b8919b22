/*
 * Checks the texts that tell a user how sync and online setup stand, from relative times to the
 * overview line and the setup labels. Registers are brought into a known state first: offline,
 * failed setup, linked, or on a local backend. The labels are then read from Connectivity and
 * OnlineSetupStatus and compared word for word. A changed wording therefore has to be changed here
 * too.
 */
#include <gtest/gtest.h>

#include "core_domain/status_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/onboarding/tests/restored_tasks.h"
#include "providers/onboarding/sync_commands.h"
#include "sync_engine/sync_coordinator.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

using test::CloudRegister;

TEST(SyncStatus, RelativeTimes) {
    const DateTime now = DateTime::utc(2026, 3, 1, 12);
    // Units are rounded down: 3599 seconds is 59 whole minutes, 61 minutes is 1 hour, and 23 hours
    // 59 minutes stays at 23h until 24 hours give 1d. Below 60 seconds the label is "just now".
    // The row with -300 is a time five minutes ahead of now, as a clock set back would give, and
    // it also reads "just now".
    const struct {
        std::int64_t secondsAgo;
        const char* label;
    } cases[] = {{59, "just now"},   {-300, "just now"},         {3599, "59m ago"}, {61 * 60, "1h ago"},
                 {23 * 3600 + 59 * 60, "23h ago"}, {24 * 3600, "1d ago"}, {60, "1m ago"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text::relativeTimeLabel(now.addSeconds(-c.secondsAgo), now), c.label) << c.secondsAgo;
    }
}

// A shop set up offline with no cloud and no Main register: no pass, sync or setup run may claim a sync that
// never ran in "Last saved".
TEST(SyncStatus, LastSavedNamesNoSyncThatDidNotRun) {
    test::RealShop shop;
    Connectivity& connectivity = shop.controller().connectivity();
    SyncCommands& commands = shop.controller().syncCommands();
    // The four calls are the different ways a pass or setup can be started. They run in a row on
    // one shop, so a time recorded by one of them would still be seen by the checks below.
    test::runToEnd(connectivity.runPeriodicSyncProtection(true));
    test::runToEnd(commands.retrySyncProtectionNow());
    test::runToEnd(commands.completeCloudSetupNow());
    test::runToEnd(commands.repairCloudSetupNow());
    EXPECT_FALSE(connectivity.lastProtectionAt());
    // A linked shop shows "sync just now" in this label, so the word sync is what must be missing
    // here.
    EXPECT_EQ(shop.controller().onlineSetupStatus().lastProtectionTimeLabel().find("sync"), std::string::npos)
        << shop.controller().onlineSetupStatus().lastProtectionTimeLabel();
}

TEST(SyncStatus, TheOverviewLine) {
    CloudRegister shop;
    shop.cloud().scriptNext(CloudRegister::kProvisionPath, test::FakeAnswer::json(503, JsonMap::object()));
    test::completeOnboarding(shop.controller());
    Connectivity& connectivity = shop.controller().connectivity();
    // Confirms that the scripted 503 really left setup failed; the overview texts that follow
    // depend on that state.
    ASSERT_EQ(shop.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::failed);
    EXPECT_EQ(connectivity.syncOverview().lastSyncLabel,
              "Cloud setup pending; local data is safe and will sync after setup.");

    // Setup is still failed at this point, yet the restored tasks replace the setup text, so they
    // rank higher in the overview line. Two tasks are queued with false and one with true: only
    // the first two are reported as needing adoption, while the failed count takes in all 3.
    test::enqueueRestoredTask(shop.context(), "restored_a", false);
    test::enqueueRestoredTask(shop.context(), "restored_b", false);
    test::enqueueRestoredTask(shop.context(), "restored_c", true);
    const SyncOverview overview = connectivity.syncOverview();
    EXPECT_EQ(overview.lastSyncLabel, "2 restored sync task(s) still require manager adoption");
    EXPECT_EQ(overview.failedSyncCount, 3);

    // A separate register, because the first one still holds restored tasks that would take over
    // the line. Nothing has been sold here, so the label ends in "Not yet" even though the shop is
    // linked.
    CloudRegister linked;
    test::completeOnboarding(linked.controller());
    ASSERT_EQ(linked.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::linked);
    EXPECT_EQ(linked.controller().connectivity().syncOverview().lastSyncLabel, "Last sale synced Not yet");
}

TEST(SyncStatus, OnlineSetupLabels) {
    // This register is never onboarded, so its labels show the state before setup: no attempt
    // recorded and "Finish" as the action. The linked shop below offers "Fix" instead.
    CloudRegister keyless(test::Variables{{"TOLSA_POS_CLOUD_TENANT_PROVISIONING_KEY", ""}});
    const OnlineSetupStatus& labels = keyless.controller().onlineSetupStatus();
    EXPECT_EQ(labels.cloudSetupProvisioningLabel(), "Online setup key missing");
    EXPECT_EQ(labels.cloudSetupDiagnosticSummary(),
              "This desktop release is missing the online setup key. Install the current release before running online "
              "setup.");
    EXPECT_EQ(labels.cloudSetupPrimaryActionLabel(), "Finish online setup");
    EXPECT_EQ(labels.cloudSetupSyncTokenLabel(), "Permission missing");
    EXPECT_EQ(labels.cloudSetupLastAttemptLabel(), "No check recorded");

    CloudRegister shop;
    test::completeOnboarding(shop.controller());
    const OnlineSetupStatus& linked = shop.controller().onlineSetupStatus();
    EXPECT_EQ(linked.cloudSetupProvisioningLabel(), "Online setup enabled");
    EXPECT_EQ(linked.onlineSyncReadinessLabel(), "Ready");
    EXPECT_EQ(linked.onlineSyncProtectionStatusLabel(), "Synced");
    EXPECT_EQ(linked.cloudSetupPrimaryActionLabel(), "Fix online setup");
    EXPECT_EQ(linked.cloudSetupIdentityLabel(), "Online link saved");
    EXPECT_EQ(linked.cloudSetupSyncTokenLabel(), "Permission active");
    EXPECT_EQ(linked.cloudSetupStoreEmailLabel(), "ama@shop.gh");
    EXPECT_EQ(linked.cloudSetupErrorLabel(), "No issue recorded");
    EXPECT_EQ(linked.cloudProvisioningCustomerLabel(), "Cloud linked");
    // Onboarding already ran a sync pass, so there is a time to show without an explicit sync. The
    // label is the word sync followed by the relative time.
    EXPECT_EQ(linked.lastProtectionTimeLabel(), "sync just now");
    EXPECT_EQ(linked.cloudSetupDiagnosticSummary(), "Online sync is ready. Sync now will upload waiting work.");

    // The host is written in capitals to show that a local backend is recognised whatever the
    // letter case. The port and path do not matter to the result. The summary is the same sentence
    // that completeCloudSetupNow reports on such a backend.
    test::ControllerFixture local(test::Variables{{"TOLSA_POS_BACKEND", "http://LOCALHOST:8080/api"}});
    const OnlineSetupStatus& offline = local.controller().onlineSetupStatus();
    EXPECT_EQ(offline.onlineSyncProtectionStatusLabel(), "Local only");
    EXPECT_EQ(offline.cloudSetupBackendLabel(), "Local-only backend");
    EXPECT_EQ(offline.cloudSetupDiagnosticSummary(),
              "Local protection is active. Backups stay on this device and online sync can be configured later.");
}

}  // namespace
}  // namespace pos
