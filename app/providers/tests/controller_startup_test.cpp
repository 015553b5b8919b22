/*
 * Starts, restarts and disposes of a DemoPosController over a temporary data folder and checks the
 * state it settles in. Environment variables given to the fixture become the configuration, the
 * start fills in identities, settings and printers from it, and the tests read the result through
 * the public controller or its internals. A restart keeps the folder and the database, which is
 * how values are shown to be stored and not just held in memory. Later tests change the live
 * context directly and check the scope, the shutdown and the labels derived from it.
 */
#include <fstream>

#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/cloud_service_ports.h"
#include "hardware/archiving_receipt_printer.h"
#include "hardware/esc_pos_receipt_printer.h"
#include "hardware/mock_barcode_input.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/support_session.h"
#include "providers/hotel/hotel_workspace.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

// The first start makes up the identity and stores it; the second must find and reuse it. If the
// ids were made anew at each start, the register would lose touch with its own earlier records.
TEST(ControllerStartup, FirstStartCreatesTheDatabaseAndATerminalProfileThatTheNextStartReads) {
    ControllerFixture fixture;
    DemoPosController& controller = fixture.controller();
    EXPECT_TRUE(std::filesystem::exists(fixture.dataFolder() / "nelbar_pos.db"));
    EXPECT_EQ(controller.databasePath(), (fixture.dataFolder() / "nelbar_pos.db").string());
    EXPECT_EQ(controller.statusMessage(), "Ready");
    EXPECT_FALSE(controller.isBusy());
    EXPECT_FALSE(controller.currentOperator().has_value());
    // No audit time exists yet because the start itself records no event.
    EXPECT_FALSE(controller.lastAuditAt().has_value());

    // Placeholder ids with offline-first onboarding: generated local ids, saved into both profiles.
    const TerminalProfile stored = *fixture.internals().repository->getTerminalProfile();
    EXPECT_TRUE(text::startsWith(stored.deviceId, "local_device_offline_first_")) << stored.deviceId;
    EXPECT_TRUE(text::startsWith(*stored.tenantId, "local_tenant_offline_first_"));
    EXPECT_EQ(stored.deviceLabel, "POS Terminal");
    // A copy, not a reference, because the restart below replaces the controller that holds the
    // original.
    const SyncContext first = controller.syncContext();
    EXPECT_EQ(first.deviceId, stored.deviceId);
    EXPECT_EQ(first.tenantId, *stored.tenantId);
    EXPECT_TRUE(text::startsWith(first.storeId, "local_store_offline_first_"));
    EXPECT_EQ(controller.currentDeviceId(), stored.deviceId);
    EXPECT_EQ(controller.storeProfile().id, first.storeId);
    EXPECT_EQ(controller.storeProfile().deviceId, stored.deviceId);
    // Read from the database and not from the controller, so the store profile is known to be
    // saved along with the terminal profile.
    EXPECT_EQ(fixture.internals().repository->getStoreProfile()->id, first.storeId);

    // An hour passes before the restart, so a provisioning time written again by the second start
    // would differ from the stored one.
    fixture.clock().advanceSeconds(3600);
    fixture.restart();
    // Asks the fixture for the controller again, since the reference taken at the top belongs to
    // the first run.
    EXPECT_EQ(fixture.controller().syncContext(), first);
    EXPECT_EQ(fixture.controller().terminalProfile().provisionedAt, stored.provisionedAt);
    EXPECT_EQ(fixture.controller().statusMessage(), "Ready");
}

// Each id is judged by itself: the tenant's REPLACE_ME value is swapped for a generated one while
// the other three stay as configured. store_demo counts as a real id although it reads like a
// sample.
TEST(ControllerStartup, ConfiguredIdentityIsKeptAndOnlyPlaceholdersAreReplaced) {
    ControllerFixture fixture(test::Variables{{"TOLSA_POS_TENANT_ID", "REPLACE_ME_TENANT_ID"},
                               {"TOLSA_POS_STORE_ID", "store_demo"},
                               {"TOLSA_POS_BRANCH_ID", "branch_kumasi"},
                               {"TOLSA_POS_DEVICE_ID", "till_2"}});
    const SyncContext& scope = fixture.controller().syncContext();
    EXPECT_TRUE(text::startsWith(scope.tenantId, "local_tenant_offline_first_"));
    EXPECT_EQ(scope.storeId, "store_demo");
    EXPECT_EQ(scope.branchId, "branch_kumasi");
    EXPECT_EQ(scope.deviceId, "till_2");
}

// In this mode no local ids are generated. The placeholder stays in the sync context and the
// configuration reports it as a blocker, so an unprepared terminal can be recognised.
TEST(ControllerStartup, PreprovisionedOnboardingKeepsPlaceholders) {
    ControllerFixture fixture(test::Variables{{"TOLSA_POS_ONBOARDING_MODE", "preprovisioned"}});
    EXPECT_EQ(fixture.controller().syncContext().deviceId, "REPLACE_ME_DEVICE_ID");
    EXPECT_EQ(fixture.controller().config().terminalIdentityBlocker(), std::string(AppConfig::kTerminalIdentityBlocker));
}

// A fresh database has no settings row, so the start creates the defaults for its scope and saves
// them. The other parts of the controller begin with the defaults checked further down.
TEST(ControllerStartup, LoadsTheScopesSettingsAndTheDefaultsOfTheOtherFamilies) {
    ControllerFixture fixture;
    DemoPosController& controller = fixture.controller();
    const SyncContext& scope = controller.syncContext();
    const auto saved = fixture.internals().repository->getSystemSettings(scope.branchId, scope.deviceId, scope.storeId,
                                                                       scope.tenantId);
    ASSERT_TRUE(saved.has_value()) << "the defaults are saved back at start";
    EXPECT_TRUE(saved->remoteBackupEnabled);
    // The id matches the saved row, so the back office works on the stored settings and not on a
    // separate set of defaults.
    EXPECT_EQ(controller.backOffice().systemSettings().id, saved->id);
    EXPECT_TRUE(controller.backOffice().stockAlertsEnabled());
    EXPECT_EQ(controller.backOffice().expiryWarningDays(), 30);

    // The starting value of the revision, and the one rebuildRuntimeScope puts back.
    EXPECT_EQ(controller.connectivity().businessSettingsRevision(), -1);
    EXPECT_FALSE(controller.cloudPorts().shopRecovery->client().isConfigured());
    EXPECT_FALSE(controller.hotel().hotelDesktopOnline());
    EXPECT_EQ(controller.hotel().desktopContext().boundary.storeId, scope.storeId);
    // Nobody is signed in, so the missing permission is the reason given. OperatorContext below
    // shows the reasons on either side of it: an edition without Hotel comes first, a property not
    // yet hydrated comes last.
    EXPECT_EQ(controller.hotel().hotelWorkspaceDisabledReason(),
              "Your local operator account does not have Hotel workspace permission.");
}

// The printer's concrete type shows which one was chosen: the plain ESC/POS printer by default,
// and the archiving one once a network printer is switched on with a host. "yes" is accepted as
// true.
TEST(ControllerStartup, DefaultReceiptPrinterFollowsTheConfiguration) {
    ControllerFixture plain;
    EXPECT_NE(dynamic_cast<EscPosReceiptPrinter*>(&plain.controller().defaultReceiptPrinter()), nullptr);
    ControllerFixture network(test::Variables{{"TOLSA_POS_USE_NETWORK_PRINTER", "yes"},
                                              {"TOLSA_POS_PRINTER_HOST", "10.0.0.9"}});
    EXPECT_NE(dynamic_cast<ArchivingReceiptPrinter*>(&network.controller().defaultReceiptPrinter()), nullptr);
}

TEST(ControllerStartup, ADatabaseThatCannotBeOpenedFailsConstruction) {
    test::TempDir dir;
    // SQLite cannot open a directory as a database file, so this makes the open fail on every
    // platform without touching permissions.
    std::filesystem::create_directories(dir / "data" / "nelbar_pos.db");  // a folder where the file should be
    // The options hold pointers to the configuration and the clock, so both are locals that
    // outlive the controller built from them.
    const AppConfig config = AppConfig::fromEnvironment(test::isolatedEnvironment(dir.path()));
    test::FixedClock clock;
    EXPECT_ANY_THROW(DemoPosController(ControllerOptions{.config = &config, .clock = &clock}));
}

TEST(ControllerStartup, AMalformedBackupServiceUrlFailsConstruction) {
    test::TempDir dir;
    // The address has no scheme, which is what makes it malformed. It is refused by the
    // controller's constructor and not by fromEnvironment, which runs here outside any throw
    // check.
    const AppConfig config = AppConfig::fromEnvironment(
        test::isolatedEnvironment(dir.path(), {{"TOLSA_POS_BACKUP_SERVICE_URL", "backup.example.com"}}));
    test::FixedClock clock;
    EXPECT_ANY_THROW(DemoPosController(ControllerOptions{.config = &config, .clock = &clock}));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "nelbar_pos.db")) << "refused before the store opens";
}

// Each field of the file is read by itself, and a bad one falls back or is corrected without
// spoiling the other. Text that is blank, not JSON or not an object leaves both defaults, true and
// 30.
TEST(ControllerStartup, StockAlertSettingsFile) {
    // Days lose their fraction and are held between 1 and 365: 7.8 gives 7, 400.9 gives 365 and -3
    // gives 1. The string "no" is not a boolean, so enabled stays true, while the days beside it
    // are still used.
    const struct {
        const char* content;
        bool enabled;
        int days;
    } cases[] = {
        {R"({"enabled":false,"expiryWarningDays":14})", false, 14},
        {R"({"enabled":"no","expiryWarningDays":400.9})", true, 365},
        {R"({"expiryWarningDays":-3})", true, 1},
        {R"({"expiryWarningDays":7.8})", true, 7},
        {"   ", true, 30},
        {"[1,2]", true, 30},
        {"{not json", true, 30},
    };
    for (const auto& c : cases) {
        ControllerFixture fixture;
        BackOffice& backOffice = fixture.controller().backOffice();
        std::filesystem::create_directories(std::filesystem::path(backOffice.stockAlertSettingsPath()).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the restart reads it.
        std::ofstream(backOffice.stockAlertSettingsPath()) << c.content;
        // The settings are picked up at start, and the fixture had already started once before the
        // file existed.
        fixture.restart();
        EXPECT_EQ(fixture.controller().backOffice().stockAlertsEnabled(), c.enabled) << c.content;
        EXPECT_EQ(fixture.controller().backOffice().expiryWarningDays(), c.days) << c.content;
    }
}

// A pass with nowhere to go changes nothing; one whose register has no device sync token yet sends nothing and
// keeps the queue, saying nothing it did not do (nor that it synced).
TEST(ControllerConnectivity, ASyncPassWithoutUsableCredentialsSendsNothing) {
    // With tenant provisioning switched off and no backend configured, no route is left to sync
    // over.
    ControllerFixture fixture(test::Variables{{"TOLSA_POS_ENABLE_CLOUD_TENANT_PROVISIONING", "false"}});
    EXPECT_FALSE(fixture.controller().connectivity().hasSyncRoute());
    QCoro::waitFor(fixture.controller().connectivity().runPeriodicSyncProtection(true));
    EXPECT_EQ(fixture.controller().statusMessage(), "Ready");
    // A pass that sent nothing must not leave a protection time, or the register would look
    // protected when it is not.
    EXPECT_FALSE(fixture.controller().connectivity().lastProtectionAt());

    ControllerFixture routed(test::Variables{{"TOLSA_POS_BACKEND", "https://cloud.example.com/pos/api"},
                                             {"TOLSA_POS_ACCESS_TOKEN", "token-1"}});
    Connectivity& connectivity = routed.controller().connectivity();
    EXPECT_TRUE(connectivity.hasSyncRoute());
    // The access token alone yields the bearer header, placed last in the list. It gives a route
    // and a header, but it is not the device sync token that the pass needs.
    EXPECT_EQ(connectivity.remoteSyncHeaders().back(), std::make_pair(std::string("authorization"),
                                                                      std::string("Bearer token-1")));
    QCoro::waitFor(connectivity.runPeriodicSyncProtection(true));
    EXPECT_EQ(routed.controller().statusMessage(), "Ready");
    EXPECT_FALSE(connectivity.lastProtectionAt());
}

// Only the running scope moves to the new ids. The store profile keeps its old id, so a caller
// that wants the two to agree has to update the profile as well.
TEST(ControllerScope, RebuildReplacesTheScopeAndRestartsTheSettingsRevisionButKeepsTheProfiles) {
    ControllerFixture fixture;
    DemoPosController& controller = fixture.controller();
    // Copied before the rebuild so that the comparison at the end is with the old value and not
    // with the same object.
    const StoreProfile store = controller.storeProfile();
    controller.rebuildRuntimeScope("cloud_t", "cloud_s", "cloud_b", "cloud_d");
    EXPECT_EQ(controller.syncContext(),
              (SyncContext{.tenantId = "cloud_t", .storeId = "cloud_s", .branchId = "cloud_b", .deviceId = "cloud_d"}));
    EXPECT_EQ(controller.currentDeviceId(), "cloud_d");
    EXPECT_EQ(controller.connectivity().businessSettingsRevision(), -1);
    EXPECT_EQ(controller.storeProfile().id, store.id);
}

// Checks each thing the controller runs or holds open: the store, the barcode input, the support
// timers, the LAN listener and the Qt timers and servers beneath it.
TEST(ControllerDispose, StopsEverythingClosesTheStoreOnceAndNotifiesNoMore) {
    ControllerFixture fixture;
    DemoPosController& controller = fixture.controller();
    // The reference stays usable after dispose, which closes the store but leaves the object in
    // place for as long as the fixture holds it.
    SqliteLocalStore& store = *fixture.internals().store;
    int notifications = 0;
    QObject::connect(&controller, &DemoPosController::changed, [&] { ++notifications; });

    controller.dispose();
    EXPECT_TRUE(controller.isDisposed());
    EXPECT_TRUE(store.isDisposed());
    EXPECT_TRUE(controller.barcodeInput().isDisposed());
    // The support timers are released and read as null, whereas the QTimer children below may
    // still exist and only have to be stopped.
    for (const auto& timer : controller.supportSession().supportTimers()) EXPECT_EQ(timer, nullptr);
    EXPECT_FALSE(controller.connectivity().lanListenerRunning());
    for (const QTimer* timer : controller.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    for (const QTcpServer* server : controller.findChildren<QTcpServer*>()) EXPECT_FALSE(server->isListening());

    // Neither an explicit notify nor a second dispose may emit the signal, so listeners are not
    // called on a controller that has shut down.
    fixture.internals().notify();
    controller.dispose();
    EXPECT_EQ(notifications, 0);
}

TEST(ControllerDispose, LeavesAStoreReleasedForARestoreAlone) {
    ControllerFixture fixture;
    // The flag says that the restore has taken over the store, so dispose must leave closing it to
    // that side.
    fixture.internals().storeReleasedForRestore = true;
    fixture.controller().dispose();
    EXPECT_FALSE(fixture.internals().store->isDisposed());
}

TEST(ControllerLabels, BranchNameAndScope) {
    ControllerFixture fixture;
    DemoPosController& controller = fixture.controller();
    // A name that is not blank wins and is trimmed. Otherwise the trimmed branch id is shown,
    // unless it is blank, a generated local id or branch_accra_main, which all read "Main branch".
    // So a name of three spaces with kumasi_2 shows kumasi_2.
    const struct {
        std::optional<std::string> branchName;
        std::string branchId;
        std::string expected;
    } cases[] = {
        {std::nullopt, "local_branch_offline_first_1", "Main branch"},
        {std::nullopt, "branch_accra_main", "Main branch"},
        {std::nullopt, "  ", "Main branch"},
        {std::nullopt, " kumasi_2 ", "kumasi_2"},
        {"  Osu Branch ", "kumasi_2", "Osu Branch"},
        {"   ", "kumasi_2", "kumasi_2"},
    };
    for (const auto& c : cases) {
        // Written straight into the live context without a restart, so the label has to be worked
        // out at each call.
        fixture.internals().storeProfile.branchName = c.branchName;
        fixture.internals().syncContext.branchId = c.branchId;
        EXPECT_EQ(controller.activeBranchDisplayName(), c.expected) << c.branchId;
    }
    EXPECT_EQ(controller.tenantLoginScopeLabel(), "PIN scope: this shop terminal");
    EXPECT_EQ(controller.tenantOperatingModeLabel(), "Single-shop tenant");
}

TEST(ControllerLabels, MultiTenantScopeListsOnlyTheIdsThatAreSet) {
    ControllerFixture fixture(test::Variables{{"TOLSA_POS_TENANT_MODE", "multi-shop"}});
    // The store id is a single space and counts as not set, so only t1 and b1 are joined. The
    // device id is set but is not part of this label.
    fixture.internals().syncContext = SyncContext{.tenantId = "t1", .storeId = " ", .branchId = "b1", .deviceId = "d"};
    EXPECT_EQ(fixture.controller().tenantLoginScopeLabel(), "PIN scope: tenant/store/branch t1 / b1");
}

// Walks one controller through three states in turn, each building on the one before: nobody
// signed in, a manager, and a support session on top of the manager.
TEST(ControllerLabels, OperatorContext) {
    ControllerFixture fixture;
    DemoPosController& controller = fixture.controller();
    fixture.internals().storeProfile.desktopProductEdition = DesktopProductEdition::pos;
    // With nobody signed in the role part reads "Cashier". The two escapes are the UTF-8 bytes of
    // the middle dot, and the space after them ends the second escape, which would otherwise
    // swallow any hex digits that follow.
    EXPECT_EQ(controller.activeOperatorContextLabel(), "Cashier \xC2\xB7 POS only");
    EXPECT_EQ(controller.hotel().hotelWorkspaceDisabledReason(), "This desktop build does not include Hotel Management.");

    fixture.internals().storeProfile.desktopProductEdition = DesktopProductEdition::posHotel;
    ControllerInternals::seatOperator(fixture.internals(),
                                      UserAccount{.id = "mgr", .displayName = "Esi", .role = UserRole::manager});
    EXPECT_EQ(controller.activeOperatorContextLabel(), "Manager \xC2\xB7 POS + Hotel");
    // With the edition and the manager's permission in place, the reason moves on to the property
    // data that has not been fetched yet.
    EXPECT_EQ(controller.hotel().hotelWorkspaceDisabledReason(),
              "Connect once to hydrate this property for offline Hotel operations.");

    // The support session takes the place of both the role and the edition in the label, although
    // the manager is still seated.
    fixture.internals().support.principal =
        NelbarSupportSessionPrincipal{.permissionProfile = OfflineSupportPermissionProfile::recoveryElevated};
    EXPECT_EQ(controller.activeOperatorContextLabel(), "Nelbar Support \xC2\xB7 Recovery / elevated");
}

}  // namespace
}  // namespace pos
