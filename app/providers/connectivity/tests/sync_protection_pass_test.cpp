/*
 * Runs the periodic sync protection pass of a register against a fake cloud and checks what the
 * pass leaves behind. A test puts items or business settings on the cloud, runs the pass to its
 * end, then compares the stored pull checkpoint, the status message and the requests the cloud
 * recorded. The checkpoint links one pass to the next: it is the revision from which the next
 * drain starts. Time comes from the fixture's clock, so the interval tests move it by hand between
 * passes.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/onboarding/tests/onboarding_shop.h"

namespace pos {
namespace {

using test::CloudRegister;

constexpr std::string_view kPassFailed =
    "Background sync retry failed. Sales remain saved locally and queued for later retry.";

// A shop linked to the fake cloud whose first pass has run; the owner is signed in.
struct LinkedTill : CloudRegister {
    // The expectation sits in a constructor, where the fatal ASSERT macros of GoogleTest cannot be
    // used, so a register that failed to link is reported but the test body still runs.
    LinkedTill() {
        test::completeOnboarding(controller());
        EXPECT_EQ(controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::linked);
    }
    Connectivity& connectivity() { return controller().connectivity(); }
    // With force set, passes can follow one another without the clock moving; pass(false) is what
    // the timer would do and is subject to the interval.
    void pass(bool force = true) { test::runToEnd(connectivity().runPeriodicSyncProtection(force)); }
    std::string checkpoint() {
        const SyncContext& scope = controller().syncContext();
        return context().repository->getSyncPullCheckpoint(scope.branchId, scope.deviceId, scope.storeId,
                                                           scope.tenantId, "cloud_materialized");
    }
    // Ids count from 1, so a second call with the same prefix would send the same ids again. The
    // tests rely on one revision per appended item: three categories bring the checkpoint to "3".
    void addCategories(int count, const std::string& prefix = "cat_pulled_") {
        const SyncContext& scope = controller().syncContext();
        for (int i = 1; i <= count; ++i) {
            const std::string id = prefix + std::to_string(i);
            cloud().appendPullItem(JsonMap{{"entityType", "category"},
                                           {"entityId", id},
                                           {"operation", "upsert"},
                                           {"tenantId", scope.tenantId},
                                           {"storeId", scope.storeId},
                                           {"branchId", scope.branchId},
                                           {"payload", JsonMap{{"id", id}, {"name", "Pulled " + std::to_string(i)}}}});
        }
    }
    // The revision the first pull of the last drain started from (later pages go on by cursor; the business
    // settings are read with a pull of one item).
    std::string lastPullSince() {
        const auto pulls = cloud().requestsTo("/api/sync/pull");
        // Walks from the newest request back to the first one that has no cursor and a limit other
        // than 1. If there is none, the empty string returned matches no expected revision.
        for (auto pull = pulls.rbegin(); pull != pulls.rend(); ++pull) {
            const QUrlQuery query(QUrl(pull->target).query());
            if (!query.hasQueryItem("cursor") && query.queryItemValue("limit") != "1") return query.queryItemValue("sinceRevision").toStdString();
        }
        return {};
    }
};

TEST(SyncReadiness, LocalOnlyBackendsAndTokenExpiry) {
    const struct {
        const char* url;
        bool localOnly;
    } urls[] = {{"https://LOCALHOST:9443/api", true}, {"0.0.0.0", true},   {"http://127.0.0.1/api", true},
                {"localhost:8080", false},            {"http://127.0.0.2:80/api", false}};
    for (const auto& c : urls) EXPECT_EQ(Connectivity::isLocalOnlyBackend(c.url), c.localOnly) << c.url;

    LinkedTill till;
    // The margin before expiry lies between the last two rows: a token with exactly 60 seconds
    // left already counts as expired, one with 120 does not. The register is linked otherwise, so
    // the token alone decides whether online sync counts as configured.
    const struct {
        std::int64_t secondsAhead;
        bool expired;
    } tokens[] = {{30, true}, {60, true}, {120, false}};
    for (const auto& c : tokens) {
        till.context().terminalProfile = till.context().terminalProfile.copyWith(
            {.deviceSyncTokenExpiresAt = till.fixture().clock().nowUtc().addSeconds(c.secondsAhead)});
        EXPECT_EQ(till.connectivity().terminalSyncTokenExpired(), c.expired) << c.secondsAhead;
        EXPECT_EQ(till.connectivity().onlineSyncConfigured(), !c.expired) << c.secondsAhead;
    }
}

TEST(SyncProtectionPass, TheCheckpointMovesOnlyAfterACleanDrain) {
    LinkedTill till;
    till.addCategories(3);
    till.pass();
    EXPECT_EQ(till.checkpoint(), "3");

    const SyncContext& scope = till.controller().syncContext();
    // This sale carries nothing but an id and a status, which is too little to apply, so the drain
    // that meets it fails.
    till.cloud().appendPullItem(JsonMap{{"entityType", "sale"},
                                        {"entityId", "sale_torn"},
                                        {"operation", "upsert"},
                                        {"tenantId", scope.tenantId},
                                        {"storeId", scope.storeId},
                                        {"branchId", scope.branchId},
                                        {"payload", JsonMap{{"id", "sale_torn"}, {"status", "completed"}}}});
    till.pass();
    EXPECT_EQ(till.controller().statusMessage(), kPassFailed);
    EXPECT_EQ(till.checkpoint(), "3");
    // The pass after the failure must ask from 3 again; had the checkpoint moved past the torn
    // sale, the cloud would not send it any more.
    till.pass();
    EXPECT_EQ(till.lastPullSince(), "3");
}

TEST(SyncProtectionPass, ABacklogLargerThanOneDrainArrivesOverTwoPasses) {
    LinkedTill till;
    // One drain stops at 10,000 items, so the first pass leaves 2,000 for the second, which starts
    // from the checkpoint 10000 and ends at 12000.
    till.addCategories(12'000);
    const std::string before = till.controller().statusMessage();
    till.pass();
    EXPECT_EQ(till.checkpoint(), "10000");
    // Stopping at the limit of a drain is normal progress and must not be reported as a failed
    // pass.
    EXPECT_NE(till.controller().statusMessage(), kPassFailed);
    till.pass();
    EXPECT_EQ(till.checkpoint(), "12000");
    EXPECT_EQ(till.lastPullSince(), "10000");
}

TEST(SyncProtectionPass, TheIntervalGateCountsFromTheLastAttempt) {
    LinkedTill till;
    // Counts requests to every path, so an equal count proves that the pass sent nothing at all.
    const auto requests = [&] { return till.cloud().requests().size(); };
    till.pass();
    const std::size_t afterForced = requests();
    till.fixture().clock().advanceSeconds(30);
    till.pass(false);
    EXPECT_EQ(requests(), afterForced);
    // The clock now stands 330 seconds after the forced pass. The call at 30 seconds was held back
    // and must not have restarted the interval.
    till.fixture().clock().advanceSeconds(5 * 60);
    till.pass(false);
    EXPECT_GT(requests(), afterForced);

    ASSERT_TRUE(till.controller().backOffice().updateSyncSettings(
        SyncSettingsInput{.autoBackupIntervalMinutes = 30, .autoSyncEnabled = false, .syncIntervalMinutes = 5}));
    // Taken after the settings change, so requests caused by the change itself do not count as a
    // pass.
    const std::size_t afterTimed = requests();
    till.fixture().clock().advanceSeconds(6 * 3600);
    till.pass(false);
    EXPECT_EQ(requests(), afterTimed);
    // 6 and 18 hours make 24 since the last pass that ran. Even with automatic sync switched off,
    // a timed pass is due by then, though not yet after 6 hours.
    till.fixture().clock().advanceSeconds(18 * 3600);
    till.pass(false);
    EXPECT_GT(requests(), afterTimed);
}

TEST(SyncProtectionPass, ALocalOnlyRegisterStopsAtTheEntryGate) {
    test::ControllerFixture local(test::Variables{{"TOLSA_POS_BACKEND", "https://LOCALHOST:9443/api"},
                                                  {"TOLSA_POS_ENABLE_CLOUD_TENANT_PROVISIONING", "false"}});
    Connectivity& connectivity = local.controller().connectivity();
    // Forcing the pass does not get it past this gate: neither time is recorded and the status
    // message stays as it was.
    test::runToEnd(connectivity.runPeriodicSyncProtection(true));
    EXPECT_FALSE(connectivity.lastSyncAttemptAt().has_value());
    EXPECT_FALSE(connectivity.lastProtectionAt().has_value());
    EXPECT_EQ(local.controller().statusMessage(), "Ready");
}

TEST(SyncProtectionPass, AppliesTheBusinessSettingsTheCloudServes) {
    LinkedTill till;
    const SyncContext& scope = till.controller().syncContext();
    // The document names the register's own tenant, store and branch. Its values end up in
    // different places: store name and footer in the store profile, the tax mode in the system
    // settings, and revision 7 in the connectivity object.
    till.cloud().businessSettings() =
        JsonMap{{"schemaVersion", 1},
                {"tenantId", scope.tenantId},
                {"storeId", scope.storeId},
                {"branchId", scope.branchId},
                {"revision", 7},
                {"business", JsonMap{{"storeName", "Adom Provisions Osu"}, {"branchName", "Osu"}}},
                {"receipt", JsonMap{{"footer", "Thank you for shopping"}, {"showTaxOnReceipts", true}}},
                {"tax", JsonMap{{"mode", "off"},
                                {"priceMode", "inclusive"},
                                {"defaultRatePercent", 0},
                                {"components", JsonMap::array()}}}};
    till.pass();
    EXPECT_EQ(till.controller().storeProfile().name, "Adom Provisions Osu");
    EXPECT_EQ(till.controller().storeProfile().receiptFooter, "Thank you for shopping");
    EXPECT_EQ(till.controller().backOffice().systemSettings().taxMode, TaxMode::off);
    EXPECT_EQ(till.connectivity().businessSettingsRevision(), 7);
}

}  // namespace
}  // namespace pos
