/*
 * Pins down who may use backup recovery, which failure texts reach the operator, and which backups
 * count as belonging to the active shop. The tests call BackupAccess directly on a controller
 * fixture and compare the text of the StateError it raises, where an empty text means that nothing
 * was thrown. The scope tests share a fixture that knows the shop by its local ids and by its
 * linked cloud ids. The last tests cover the device token that online backups need.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/backup/backup_restore_preview.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using OptionalText = std::optional<std::string>;

// Holding the Backup permission is not enough: the role is tested too, so the cashier is given the
// permission to make the role the sole reason for refusal.
TEST(BackupAccessRules, ACashierWithBackupIsRefusedRecoveryAndTheRefusalIsAudited) {
    test::ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321", std::set<StaffPermission>{StaffPermission::backup});
    fixture.signInWith("4321");
    BackupAccess& access = fixture.controller().protection().access();

    EXPECT_EQ(test::stateErrorOf([&] { access._requireBackupRecoveryAccess("Backup restore listing"); }),
              "Backup restore listing requires a manager, admin, or owner with Backup permission");
    const std::vector<AuditEvent> denied = fixture.auditEventsOf("access.denied");
    // Stops the test here when the count is wrong, because the next lines index denied[0].
    ASSERT_EQ(denied.size(), 1u);
    // The entity id is the action text in lower case with underscores: "Backup restore listing"
    // becomes "backup_restore_listing".
    EXPECT_EQ(denied[0].entityId, "backup_restore_listing");
    EXPECT_EQ(json::parse(denied[0].detailJson.value_or("{}")),
              JsonMap::parse(R"({"action":"Backup restore listing","requiredPermission":"backup",)"
                             R"("requiredRole":"owner|admin|manager","operatorRole":"cashier"})"));

    // The manager is added without an explicit permission set and still passes, so the role's
    // default permissions have to include Backup.
    fixture.addStaff("man_1", UserRole::manager, "3003");
    fixture.signInWith("3003");
    EXPECT_EQ(test::stateErrorOf([&] { access._requireBackupRecoveryAccess("Backup restore"); }), "");
}

TEST(BackupAccessRules, OnlyShortRefusalsAboutRightsShopAndSchemaAreShown) {
    const std::string fallback = "Backup restore did not complete.";
    // The opening words are 35 characters long, and 206 dots bring the text to 241, one more than
    // the longest text that may be shown. Its first 240 characters appear below as the case that
    // still passes.
    const std::string longShop = "This backup belongs to another shop" + std::string(206, '.');
    ASSERT_EQ(longShop.size(), 241u);
    struct Case {
        std::function<void()> fail;
        std::string shown;
    };
    // Both the exception type and the wording decide. A StateError about a checksum gives the
    // fallback, and so does a FormatException with the otherwise accepted words "Close the active
    // shift". Accepted text is shown with its outer spaces trimmed.
    const std::vector<Case> cases = {
        {[] { throw DesktopRecoveryAssetsException("A recovery asset path is unsafe."); },
         "A recovery asset path is unsafe."},
        {[] { throw StateError("Backup checksum does not match its manifest."); }, fallback},
        {[&] { throw StateError(longShop); }, fallback},
        {[&] { throw StateError(longShop.substr(0, 240)); }, longShop.substr(0, 240)},
        {[] { throw StateError("  Close the active shift before a full database restore. "); },
         "Close the active shift before a full database restore."},
        {[] { throw StateError("Backup protection requires Backup permission"); },
         "Backup protection requires Backup permission"},
        {[] { throw StateError("This backup uses a newer database schema. Update Corvanstel before restoring it."); },
         "This backup uses a newer database schema. Update Corvanstel before restoring it."},
        {[] { throw FormatException("Close the active shift"); }, fallback},
        {[] { throw std::runtime_error("disk I/O error"); }, fallback},
    };
    for (const Case& c : cases) {
        try {
            c.fail();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(BackupAccess::_safeBackupActionFailure(error, fallback), c.shown) << error.what();
        }
    }
}

class BackupScope : public ::testing::Test {
protected:
    // Both sets of ids are needed: the sync context supplies the local ones, and the saved mapping
    // lets the same shop be recognised by its cloud ids.
    BackupScope() {
        ControllerContext& context = _fixture.internals();
        context.syncContext = test::kShopSyncContext;  // t1 / s1 / b1 / d1
        context.repository->saveLocalCloudIdentityMapping(test::linkedIdentityMapping());  // ct / cs / cb / cd
    }
    BackupAccess& access() { return _fixture.controller().protection().access(); }

    test::ControllerFixture _fixture;
};

TEST_F(BackupScope, LocalOrCloudIdsOfTheActiveShopMatch) {
    struct Case {
        OptionalText tenant, store, branch;
        bool matches;
    };
    // Tenant and store are required, while a blank or missing branch is accepted. Ids are trimmed
    // but compare case-sensitively, so " t1 " matches and "T1" does not. They must also come from
    // one set: cloud tenant "ct" with local store "s1" is refused.
    const std::vector<Case> cases = {
        {"t1", "s1", "b1", true},        {" t1 ", "s1", "", true},      {"t1", "s1", std::nullopt, true},
        {"t1", "s1", "b2", false},       {"", "s1", "b1", false},       {"t1", std::nullopt, "b1", false},
        {"ct", "cs", "cb", true},        {"ct", "cs", "", true},        {"ct", "s1", "b1", false},
        {"T1", "s1", "b1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(access()._backupScopeMatchesActiveShop(c.tenant, c.store, c.branch), c.matches)
            << c.tenant.value_or("null") << "/" << c.store.value_or("null") << "/" << c.branch.value_or("null");
    }
    // The store id is right and only the tenant differs, which shows that a shared store id is not
    // enough.
    BackupRestorePreview foreign{.tenantId = "t9", .storeId = "s1"};
    EXPECT_EQ(test::stateErrorOf([&] { access()._assertBackupScopeMatchesActiveShop(foreign); }),
              "This backup belongs to another shop and cannot be previewed or restored on the active terminal.");
}

TEST_F(BackupScope, OnlineSnapshotsMustCarryTheResolvedCloudShop) {
    EXPECT_EQ(access()._backupCloudTenantId(), "ct");
    EXPECT_TRUE(access()._backupScopeMatchesResolvedCloud("ct", " cs", "cb"));
    // Stricter than the local rule above: an online snapshot without a branch is refused. The
    // envelope below, which has no branchId, fails for the same reason.
    EXPECT_FALSE(access()._backupScopeMatchesResolvedCloud("ct", "cs", std::nullopt));
    EXPECT_EQ(test::stateErrorOf([&] {
                  access()._assertCloudBackupManifestMatchesActiveShop(
                      JsonMap::parse(R"({"tenantId":"ct","storeId":"cs"})"));
              }),
              "The downloaded backup envelope does not match the active cloud shop.");
    EXPECT_EQ(test::stateErrorOf([&] {
                  access()._assertCloudBackupCandidateMatchesActiveShop("ct", "other", "cb");
              }),
              "This online backup belongs to another shop and cannot be downloaded or restored on the active terminal.");

    // The preview has no device id. A blank databaseDeviceId therefore agrees with it, while "d1"
    // in the second manifest does not. The first manifest also leaves out the branch, although the
    // preview has "b1", and that is accepted.
    const BackupRestorePreview preview{.tenantId = "t1", .storeId = "s1", .branchId = "b1"};
    EXPECT_EQ(test::stateErrorOf([&] {
                  access()._assertCloudManifestDatabaseScopeMatchesBackup(
                      JsonMap::parse(R"({"databaseTenantId":"t1","databaseStoreId":" s1 ","databaseDeviceId":""})"),
                      preview);
              }),
              "");
    EXPECT_EQ(test::stateErrorOf([&] {
                  access()._assertCloudManifestDatabaseScopeMatchesBackup(
                      JsonMap::parse(R"({"databaseTenantId":"t1","databaseDeviceId":"d1"})"), preview);
              }),
              "The downloaded backup databaseDeviceId metadata does not match its database.");
}

TEST_F(BackupScope, OnlyTheTerminalsOwnTokenGrantsOnlineBackups) {
    // The fixture has already saved a cloud identity mapping, so this shows that linked ids alone
    // do not grant access without a device token.
    EXPECT_FALSE(access()._hasCloudBackupDeviceAccess());
    EXPECT_EQ(test::stateErrorOf([&] { (void)access()._requireCloudBackupDeviceToken(); }),
              "Online backup needs this terminal to be linked to the cloud first.");
    // The padding checks that the token is handed out trimmed.
    _fixture.internals().terminalProfile.deviceSyncToken = "  device-token  ";
    EXPECT_EQ(access()._requireCloudBackupDeviceToken(), "device-token");
}

TEST(BackupAccessToken, ASharedAccessTokenGrantsNoOnlineBackups) {
    // The shared token arrives through the fixture's variables and not through the terminal
    // profile, and it must not stand in for the device token.
    test::ControllerFixture fixture(test::Variables{{"TOLSA_POS_ACCESS_TOKEN", "shared-token"}});
    EXPECT_FALSE(fixture.controller().protection().access()._hasCloudBackupDeviceAccess());
}

}  // namespace
}  // namespace pos
