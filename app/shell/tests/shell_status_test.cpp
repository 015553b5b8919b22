/*
 * These tests drive a shell built by ShellHarness, sized and signed in as a manager, and check
 * what its status bar, notices and banner show. Most follow one path: change the state behind the
 * controller, notify where the change was made directly, let pending events run, then read the
 * widgets. The update banner is instead built on a plain host widget and given hand-made models,
 * and the error texts and stock alert lines are tested as plain functions with no shell at all.
 * Time comes from the fixture's clock, so a test moves it by hand rather than waiting.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "core_domain/entities/product.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/app_dialog.h"
#include "design_system/components/snack_bar.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "shell/shell_status_bar.h"
#include "shell/shell_workspace.h"
#include "shell/stock_login_alert.h"
#include "shell/system_status_dialog.h"
#include "shell/tests/shell_harness.h"
#include "shell/update_banner.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;

// GoogleTest builds a new fixture for each TEST_F, so queued tasks, a chosen theme or a kept
// backup run do not reach the next test. The manager sign-in matters: the theme button is visible
// to this role and hidden from a cashier.
class StatusTest : public testing::Test {
protected:
    void SetUp() override {
        harness.show({1366, 768});
        harness.signIn(UserRole::manager);
    }
    // Needs the workspace that SetUp's sign-in brings up. It is looked up on each call, so no test
    // holds a status bar pointer across a change of operator.
    ShellStatusBar& bar() { return *harness.shell().workspace()->statusBar(); }

    // Queues `count` changes of the active scope; the first `failed` of them fail once.
    void queue(int count, int failed) {
        SqliteLocalStore& store = *harness.internals().store;
        const SyncContext& scope = harness.internals().syncContext;
        const DateTime now = harness.fixture().clock().nowUtc();
        for (int i = 0; i < count; ++i) {
            SyncTask task = test::pendingSyncTask("task_" + std::to_string(i), i + 1, now);
            // The builder's ids are replaced by those of the active scope, so the tasks belong to
            // the register whose status is being read.
            task.tenantId = scope.tenantId;
            task.storeId = scope.storeId;
            task.branchId = scope.branchId;
            task.deviceId = scope.deviceId;
            const SyncTask queued = store.enqueue(task);
            if (i < failed) {
                // A failure is recorded against a claimed attempt, so the task is claimed first
                // and the claimed copy is what gets failed. With queue(10, 0) the branch is never
                // entered; with queue(1, 1) the only task, at i = 0, goes through it.
                const auto claimed = store.claimSyncTaskAttempt(now, queued, queued);
                // A failing ASSERT returns from queue() alone: the notification below is then
                // skipped, but the calling test goes on.
                ASSERT_TRUE(claimed);
                ASSERT_TRUE(store.failSyncTaskAttempt("timeout", *claimed));
            }
        }
        // The store was written to directly, so the shell has to be told that something changed
        // before its widgets are read.
        harness.internals().notify();
        settleEvents();
    }

    ShellHarness harness;
};

// This shop has no cloud link and no Main register: its queue waits, as Backup & Sync says, in the neutral tone.
TEST_F(StatusTest, TenQueuedChangesRaiseNoAttentionButTheDialogCountsThem) {
    queue(10, 0);
    EXPECT_FALSE(bar().statusButton()->attention());
    EXPECT_EQ(bar().statusButton()->label(), "System status");

    // The click returns while the dialog is still open, so the dialog can be read and closed from
    // the test body. If it were run by a nested event loop, the lines below would wait until
    // someone closed it.
    QTest::mouseClick(bar().statusButton(), Qt::LeftButton);
    settleEvents();
    auto* dialog = qobject_cast<AppDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The rows are read by position, in the order findChildren returns them: the first is the
    // queue, the third the version. Adding or reordering rows in the dialog means changing these
    // indexes.
    const auto rows = dialog->findChildren<SystemStatusRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->value(), "10 change(s) waiting");
    EXPECT_EQ(rows[0]->tone(), StatusTone::info);
    EXPECT_EQ(rows[2]->value(), QStringLiteral("v0.0.23 \u2022 LOCAL DEV"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    settleEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A failed task is the stronger of the two kinds of attention tested here: it is critical as well.
// The skipped backup in the next test raises attention without being critical.
TEST_F(StatusTest, OneFailedTaskRaisesSystemAttentionInTheDangerTone) {
    queue(1, 1);
    EXPECT_TRUE(bar().statusButton()->attention());
    EXPECT_TRUE(bar().statusButton()->critical());
    EXPECT_EQ(bar().statusButton()->label(), "System attention");
    EXPECT_EQ(bar().statusButton()->toolTip(), "System attention");
    EXPECT_EQ(bar().statusButton()->tone(), StatusTone::danger);
}

// A backup destination skipped for want of space stays in sight until a run finds room.
TEST_F(StatusTest, ABackupSkippedForWantOfSpaceRaisesAttentionWithItsSentence) {
    const std::string sentence = "Not enough free space for a backup on Documents: 12.0 MB free, 80.5 MB needed.";
    Protection& protection = harness.controller().protection();
    BackupDestinationResult skipped = BackupDestinationResult::failed();
    skipped.spaceWarning = sentence;
    // Only the documents destination carries a space warning. The missing removable drive is
    // present in both runs of this test, so it cannot be what raises or clears the attention.
    protection.keepRun({.documents = skipped, .removable = BackupDestinationResult::notAvailable()});
    harness.internals().notify();
    settleEvents();
    EXPECT_TRUE(bar().statusButton()->attention());
    EXPECT_FALSE(bar().statusButton()->critical());
    EXPECT_EQ(bar().statusButton()->toolTip().toStdString(), sentence);

    // A later run that created its documents backup replaces the skipped one, and with it the
    // warning sentence in the tooltip.
    protection.keepRun({.documents = {.status = std::string(BackupDestinationResult::kCreated)},
                        .removable = BackupDestinationResult::notAvailable()});
    harness.internals().notify();
    settleEvents();
    EXPECT_FALSE(bar().statusButton()->attention());
    EXPECT_EQ(bar().statusButton()->toolTip(), "System status");
}

TEST_F(StatusTest, AThemeChosenFromTheMenuAppliesAndIsAnnounced) {
    bar().themeButton()->choose(QStringLiteral("dark"));
    settleEvents();
    EXPECT_EQ(harness.controller().backOffice().systemSettings().themeMode, "dark");
    const auto bars = SnackBar::visibleIn(&harness.shell());
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars.front()->message(), "Theme changed to Dark.");
    EXPECT_EQ(bar().themeButton()->currentLabel(), "Dark");
}

// The theme is the shop's setting: a cashier is not offered it, and a refused change says why.
TEST_F(StatusTest, OnlyThoseWhoMayChangeSettingsSeeTheThemeAndARefusalSaysWhy) {
    EXPECT_TRUE(bar().themeButton()->isVisible());
    const std::string before = harness.controller().backOffice().systemSettings().themeMode;
    // Being busy is what refuses the change. It is lifted again before events are settled, so the
    // refusal must have been decided during choose() itself.
    harness.internals().setBusy(true);
    bar().themeButton()->choose(QStringLiteral("dark"));
    harness.internals().setBusy(false);
    settleEvents();
    EXPECT_EQ(harness.controller().backOffice().systemSettings().themeMode, before);
    const auto bars = SnackBar::visibleIn(&harness.shell());
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars.front()->message(), "Language and theme settings paused while another action finishes.");

    harness.signIn(UserRole::cashier);
    settleEvents();
    EXPECT_FALSE(bar().themeButton()->isVisible());
    harness.signIn(UserRole::manager);
    settleEvents();
    EXPECT_TRUE(bar().themeButton()->isVisible());
}

TEST(UpdateBanner, FriendlyErrors) {
    // One case for each way through friendlyUpdateError: empty text, a verification word, a
    // connection word, and a text that matches nothing. The mixed-case inputs also show that
    // matching ignores case.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "Update failed. Your current version is safe."},
        {"SHA256 signature mismatch", "Update could not be verified. Try again or contact support."},
        {"Connection closed by peer", "Internet is unstable. Try again when the connection is steady."},
        {"disk full", "Update failed. Your current version is safe."},
    };
    for (const auto& [error, shown] : cases) EXPECT_EQ(friendlyUpdateError(error), shown) << error;
}

// Each phase as the cashier sees it: message, actions, close button and progress bar.
TEST_F(StatusTest, TheUpdateBannerFollowsEachPhase) {
    QWidget host;
    // This banner is separate from any the shell has. Models are passed straight to render(), so
    // the updater need not be brought into each phase.
    UpdateBanner banner(harness.updater(), &host);
    host.show();
    struct Case {
        UpdateBannerModel model;
        QString message;
        QStringList actions;
        bool dismissible;
    };
    const DesktopReleaseManifest normal{.version = "2.0.0"};
    // This manifest is used below with canPostpone set to true, to show that a critical update
    // still offers no reminder.
    const DesktopReleaseManifest critical{.version = "2.0.1", .critical = true};
    // The cases leave canDismiss at its default, so only the critical manifest takes the close
    // button away from a visible banner. The download case also pins the rounding: 0.426 * 100 is
    // 42.6, shown as 43%.
    const std::vector<Case> cases = {
        {{.phase = UpdaterPhase::idle}, "", {}, false},
        {{.phase = UpdaterPhase::checking}, "", {}, false},
        {{.phase = UpdaterPhase::updateAvailable, .manifest = normal, .canPostpone = true},
         "New update ready",
         {"Update now", "Remind me tomorrow"},
         true},
        {{.phase = UpdaterPhase::updateAvailable, .manifest = critical, .canPostpone = true},
         "Required security update ready",
         {"Install required update"},
         false},
        {{.phase = UpdaterPhase::downloading, .manifest = normal, .progress = 0.426},
         QStringLiteral("Updating\u2026 43%"),
         {},
         true},
        {{.phase = UpdaterPhase::readyToInstall, .manifest = normal}, "Update ready to install", {"Install update"}, true},
        {{.phase = UpdaterPhase::error, .errorText = "signature mismatch"},
         "Update could not be verified. Try again or contact support.",
         {"Retry"},
         true},
    };
    // One banner goes through all the cases in turn, so a button left over from an earlier phase
    // would show up in the list of actions.
    for (const auto& c : cases) {
        banner.render(c.model);
        EXPECT_EQ(banner.message(), c.message);
        // Visibility is asked relative to the host, which tells whether the banner hid itself.
        EXPECT_EQ(banner.isVisibleTo(&host), !c.message.isEmpty()) << c.message.toStdString();
        QStringList actions;
        for (const QPushButton* button : banner.actionButtons()) actions << button->text();
        EXPECT_EQ(actions, c.actions) << c.message.toStdString();
        // With no text the whole banner is hidden, but render() still sets the close button from
        // canDismiss alone, so its own flag says nothing useful in those phases.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(banner.dismissButton()->isVisibleTo(&banner), c.dismissible);
        }
    }
    banner.render({.phase = UpdaterPhase::downloading, .manifest = normal, .progress = 0.0});
    ASSERT_NE(banner.progressBar(), nullptr);
    EXPECT_EQ(banner.progressBar()->maximum(), 0) << "no progress yet runs without a value";
}

// --- Ticks and the stock alert
// ------------------------------------------------------------------------------------------

TEST_F(StatusTest, TheDriveWarningShowsOncePerAbsenceOfTheDrive) {
    PosShellPage& shell = harness.shell();
    // No result at all means there is nothing to judge, so it neither warns nor marks the warning
    // as shown.
    shell.warnIfPendriveMissing(std::nullopt);
    EXPECT_FALSE(shell.pendriveWarningShown());
    shell.warnIfPendriveMissing(OperationalBackupResult{});
    settleEvents();
    ASSERT_EQ(SnackBar::visibleIn(&shell).size(), 1);
    EXPECT_EQ(SnackBar::visibleIn(&shell).front()->background(), PosShellPage::kPendriveWarningColor);
    // The first notice is cleared so that the check below can only find a new one.
    SnackBar::clearAll(&shell);
    shell.warnIfPendriveMissing(OperationalBackupResult{});
    settleEvents();
    EXPECT_TRUE(SnackBar::visibleIn(&shell).isEmpty()) << "the second backup without a drive stays quiet";
    // A result with a created removable backup ends the absence and arms the warning again. The
    // three results without a drive in this test therefore give two notices: the first and the
    // last.
    shell.warnIfPendriveMissing(OperationalBackupResult{.removable = {.status = "created"}});
    shell.warnIfPendriveMissing(OperationalBackupResult{});
    settleEvents();
    EXPECT_EQ(SnackBar::visibleIn(&shell).size(), 1);
}

TEST_F(StatusTest, TheFirstTickOfEachFridayForcesOneSync) {
    PosShellPage& shell = harness.shell();
    const auto at = [&](int year, int month, int day) {
        // The clock is set before the tick, because the tick takes its day from it. Noon local
        // time keeps the date well away from midnight.
        harness.fixture().clock().set(DateTime::local(year, month, day, 12));
        shell.tickSync();
    };
    at(2026, 3, 12);  // Thursday
    EXPECT_FALSE(shell.lastFridaySyncDay());
    at(2026, 3, 13);  // Friday
    EXPECT_EQ(shell.lastFridaySyncDay(), QDate(2026, 3, 13));
    // The recorded day is what tells one Friday from the next: it is empty after Thursday the
    // 12th, then moves from the 13th to the 20th.
    at(2026, 3, 20);
    EXPECT_EQ(shell.lastFridaySyncDay(), QDate(2026, 3, 20));
}

TEST(StockLoginAlert, OneLinePerListWithAtMostThreeNames) {
    const auto named = [](std::initializer_list<const char*> names) {
        std::vector<Product> out;
        for (const char* n : names) out.push_back(Product{.name = n});
        return out;
    };
    // Five names are cut to the first three, and the rest are counted: 5 - 3 gives "+2 more". The
    // two empty lists add no line.
    StockLoginAlerts five{.outOfStock = named({"A", "B", "C", "D", "E"})};
    EXPECT_EQ(stockLoginAlertLines(five, 30),
              QStringList{QStringLiteral("\u2022 5 out-of-stock item(s) \u2014 A, B, C +2 more")});
    // Exactly three names fit without a "more" suffix. The lines keep a fixed order, and the day
    // count passed in, 7 here, appears only in the line for expiring items.
    StockLoginAlerts mixed{
        .outOfStock = named({"A", "B", "C"}), .lowStock = named({"Rice"}), .expiring = named({"Milk"})};
    EXPECT_EQ(stockLoginAlertLines(mixed, 7),
              (QStringList{QStringLiteral("\u2022 3 out-of-stock item(s) \u2014 A, B, C"),
                           QStringLiteral("\u2022 1 low-stock item(s) \u2014 Rice"),
                           QStringLiteral("\u2022 1 item(s) expiring within 7 day(s) \u2014 Milk")}));
}

}  // namespace
}  // namespace pos
