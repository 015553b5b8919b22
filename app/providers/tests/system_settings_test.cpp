/*
 * Checks how the back office saves language and theme, and which receipt printer settings it
 * refuses. A save passes through permission, value and busy checks, then shows up in memory, in
 * the repository, as a queued sync task and as an audit event; the tests follow it to each of
 * these places. Operators are seated directly through ControllerInternals, so no staff record or
 * sign-in is needed. The printer checks are static and run without a controller.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/state_error.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

UserAccount manager() { return UserAccount{.id = "mgr_1", .displayName = "Esi", .role = UserRole::manager}; }

// Returns copies, so a list taken before a second save can still be compared with the outbox after
// it.
std::vector<SyncTask> settingsTasks(ControllerFixture& fixture) {
    std::vector<SyncTask> tasks;
    for (const SyncTask& task : fixture.internals().store->getAllSyncTasks()) {
        if (task.entityType == "system_settings") tasks.push_back(task);
    }
    return tasks;
}

TEST(SystemSettings, LanguageAndThemeAreSavedWithTheirSyncTaskAndAudit) {
    ControllerFixture fixture;
    ControllerInternals::seatOperator(fixture.internals(), manager());
    BackOffice& backOffice = fixture.controller().backOffice();
    ASSERT_TRUE(fixture.internals().syncCoordinator) << "the start-up load builds the coordinator of the scope";
    EXPECT_EQ(fixture.internals().syncCoordinator->syncContext(), fixture.controller().syncContext());

    // The odd spacing and capitals are deliberate: settings store the trimmed lower-case forms
    // "tw" and "dark", whereas the audit event below keeps the raw input.
    ASSERT_TRUE(backOffice.updateLanguageTheme(" TW ", "Dark"));
    EXPECT_EQ(fixture.controller().statusMessage(), "System settings saved");
    EXPECT_EQ(backOffice.systemSettings().languageCode, "tw");
    EXPECT_EQ(backOffice.systemSettings().themeMode, "dark");
    EXPECT_EQ(backOffice.themeLabel(), "Dark");
    // Exact equality holds because the fixture's clock stands still until advanced.
    EXPECT_EQ(backOffice.systemSettings().updatedAt, fixture.clock().nowUtc());
    const SyncContext& scope = fixture.controller().syncContext();
    // Reads the row back from the repository, since the checks above would also pass on a change
    // held in memory only.
    EXPECT_EQ(fixture.internals().repository->getSystemSettings(scope.branchId, scope.deviceId, scope.storeId,
                                                              scope.tenantId)->themeMode,
              "dark");

    const auto tasks = settingsTasks(fixture);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].entityId, backOffice.systemSettings().id);
    // The newest event comes first, so front() belongs to the call just made.
    const AuditEvent audit = fixture.controller().auditEvents().front();
    EXPECT_EQ(audit.eventType, "settings.languageTheme.updated");
    EXPECT_EQ(audit.entityType, "systemSettings");
    EXPECT_EQ(*audit.detailJson, R"({"languageCode":" TW ","themeMode":"Dark"})") << "as passed in";

    // A second change while the first task is still queued supersedes it.
    fixture.clock().advanceSeconds(5);
    ASSERT_TRUE(backOffice.updateLanguageTheme("en", "light"));
    const auto after = settingsTasks(fixture);
    ASSERT_EQ(after.size(), 1u);
    // The queued task is replaced by one with a new id, not edited in place.
    EXPECT_NE(after[0].id, tasks[0].id);
    const AuditEvent superseded = fixture.controller().auditEvents().front();
    EXPECT_EQ(superseded.eventType, "sync_queue.superseded");
    EXPECT_EQ(json::parse(*superseded.detailJson)["supersededCount"], 1);
    EXPECT_EQ(json::parse(*superseded.detailJson)["replacementTaskId"], after[0].id);
}

TEST(SystemSettings, RefusalsWriteNothing) {
    ControllerFixture fixture;
    BackOffice& backOffice = fixture.controller().backOffice();
    const SystemSettings before = backOffice.systemSettings();
    const std::string action = "Language and theme settings";

    // Nobody signed in: the permission refusal, audited.
    EXPECT_FALSE(backOffice.updateLanguageTheme("en", "dark"));
    // The action's name appears twice, once as the prefix of every failure and once inside the
    // permission reason.
    EXPECT_EQ(fixture.controller().statusMessage(),
              action + " failed: " + action + " requires Settings permission");
    EXPECT_EQ(fixture.controller().auditEvents().front().eventType, "access.denied");

    ControllerInternals::seatOperator(fixture.internals(), manager());
    const struct {
        const char* language;
        const char* theme;
        const char* reason;
    } invalid[] = {{"fr", "dark", "Selected language is not supported."},
                   {"en", "neon", "Selected theme is not supported."}};
    for (const auto& c : invalid) {
        EXPECT_FALSE(backOffice.updateLanguageTheme(c.language, c.theme));
        EXPECT_EQ(fixture.controller().statusMessage(), action + " failed: " + c.reason);
    }

    // Operator and values are valid here, so the busy flag alone causes the refusal, worded as
    // paused instead of failed.
    fixture.internals().setBusy(true);
    EXPECT_FALSE(backOffice.updateLanguageTheme("en", "dark"));
    EXPECT_EQ(fixture.controller().statusMessage(), action + " paused while another action finishes.");
    fixture.internals().setBusy(false);

    // Compared after all the refusals, so a change slipped in by any of them would show.
    EXPECT_EQ(backOffice.systemSettings(), before);
    EXPECT_TRUE(settingsTasks(fixture).empty());
}

TEST(SystemSettings, ACloudLinkedShopQueuesNoSettingsTask) {
    ControllerFixture fixture;
    ControllerInternals::seatOperator(fixture.internals(), manager());
    // Set after the fixture has started up, so the save has to consult the link status at the time
    // of the call.
    fixture.internals().terminalProfile.cloudProvisioningStatus = CloudProvisioningStatus::linked;
    ASSERT_TRUE(fixture.controller().backOffice().updateLanguageTheme("ee", "soft_gray"));
    EXPECT_TRUE(settingsTasks(fixture).empty());
    EXPECT_EQ(fixture.controller().backOffice().themeLabel(), "Soft gray");
}

// Each check starts from default settings with a few fields changed. The lambda returns the text
// of the state error, or an empty string if validation passes, which is what the first and last
// checks expect.
TEST(SystemSettings, PrinterCandidateChecks) {
    const auto refusal = [](SystemSettings::Changes changes, std::optional<int> port = std::nullopt) {
        const SystemSettings settings = SystemSettings{}.copyWith(changes);
        return test::stateErrorOf([&] { BackOffice::validateReceiptPrinterCandidate(settings, port); });
    };
    EXPECT_EQ(refusal({}), "");
    // One character over the limit of 160.
    EXPECT_EQ(refusal({.receiptPrinterName = std::string(161, 'P')}), "Printer name cannot exceed 160 characters.");
    EXPECT_EQ(refusal({.receiptPrinterName = std::string("DAKORO\x01")}),
              "Printer name contains unsupported control characters.");
    EXPECT_EQ(refusal({.receiptCodePage = "CP 437"}), "Printer code page contains unsupported characters.");
    EXPECT_EQ(refusal({.receiptPrinterMode = "escpos_network"}), "Network printer address is required.");
    EXPECT_EQ(refusal({.receiptPrinterMode = "escpos_network", .receiptPrinterHost = std::string("10.0.0.9 x")}),
              "Network printer address cannot contain spaces.");
    // Port 0 lies just below the allowed range, while 9100 with the same host passes. The port
    // travels as its own argument, apart from the settings.
    EXPECT_EQ(refusal({.receiptPrinterMode = "escpos_network", .receiptPrinterHost = std::string("10.0.0.9")}, 0),
              "Network printer port must be between 1 and 65535.");
    EXPECT_EQ(refusal({.receiptPrinterMode = "escpos_network", .receiptPrinterHost = std::string("10.0.0.9")}, 9100),
              "");
}

}  // namespace
}  // namespace pos
