/*
 * These tests drive the protection page as an operator would, by clicks and keys, then compare
 * what it shows with the controller, the store and the files on disk. Most use a shared fixture
 * whose usual order is to sign in, prepare data, open the page, act, and let pending events run
 * before looking. Lookups skip hidden widgets, because tabs off screen can hold widgets of their
 * own. Results arrive through a snack bar, badges and status texts, so slower work is waited for
 * first. The last two tests build their own surroundings: a small disk, and a register whose
 * online setup is answered with a conflict.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>
#include <functional>

#include "core_domain/enums/staff_permission.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/backup_space.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/field_pair.h"
#include "design_system/components/section_card.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "features/protection/protection_blocks.h"
#include "features/protection/protection_labels.h"
#include "features/protection/restore_backup_dialog.h"
#include "features/protection/sync_auto_config_panel.h"
#include "features/protection/tests/protection_page_fixture.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"
#include "providers/shifts/shifts.h"
#include "test_support/small_disk.h"
#include "tests/controller_internals.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// GoogleTest makes a new object for each test, so each starts with its own fixture and page. The
// helpers below find controls by visible text or object name.
class ProtectionPageTest : public ::testing::Test {
protected:
    test::ProtectionPageFixture f;

    // Refuses to click a missing or disabled button, since a click on a disabled one would be
    // silently ignored. A failed ASSERT leaves this helper only, and the test itself goes on.
    void click(const QString& text) {
        QPushButton* target = f.button(text);
        ASSERT_TRUE(target) << text.toStdString();
        ASSERT_TRUE(target->isEnabled()) << text.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // False means the button is disabled or was not found.
    bool enabled(const QString& text) {
        QPushButton* target = f.button(text);
        return target && target->isEnabled();
    }
    // Returns the first child of this type and name that is really visible, or null. A plain
    // findChild could return a hidden one.
    template <typename T>
    T* visible(const QString& name) {
        for (T* child : f.page().findChildren<T*>(name)) {
            if (child->isVisible()) return child;
        }
        return nullptr;
    }
    // Null when no message is up, which tests use both to wait for a message and to prove that
    // none came.
    SnackBar* snack() {
        for (SnackBar* bar : SnackBar::visibleIn(&f.page())) {
            if (bar->isVisible()) return bar;
        }
        return nullptr;
    }
};

// Walks the tabs as a cashier: backing up and syncing stay enabled, while restoring, uploading and
// support files are refused. It then runs a backup to show that the permission is real and not
// only a matter of the button.
TEST_F(ProtectionPageTest, ACashierBacksUpAndSyncsButCannotRestoreOrSendFiles) {
    f.signIn("2002");
    f.openPage();
    for (const char* allowed : {"Back up now", "Backup now", "Sync now"}) {
        EXPECT_TRUE(enabled(allowed)) << allowed;
    }
    for (const char* refused : {"Choose backup", "Upload latest"}) EXPECT_FALSE(enabled(refused)) << refused;
    EXPECT_EQ(f.badge("restoreManagerBadge"), "Manager required");
    f.openTab("Recovery");
    for (const char* allowed : {"Retry", "Create backup"}) EXPECT_TRUE(enabled(allowed)) << allowed;
    for (const char* refused : {"Upload backup", "Restore backup", "Adopt & retry restored work"}) {
        EXPECT_FALSE(enabled(refused)) << refused;
    }
    EXPECT_TRUE(f.shows("Permission: Manager required"));
    f.openTab("Support");
    for (const char* refused : {"Export support bundle", "Send to support"}) EXPECT_FALSE(enabled(refused)) << refused;
    EXPECT_TRUE(f.shows("Access: Manager required"));

    f.openTab("Backup & restore");
    click("Back up now");
    ASSERT_TRUE(f.waitUntilIdle());
    test::settleEvents();
    // The path is optional and stays empty when no backup was made, so it is asserted before being
    // dereferenced.
    const auto& path = f.controller().protection().lastBackupPath();
    ASSERT_TRUE(path) << f.status();
    EXPECT_EQ(fs::path(*path).parent_path(), f.documents());
    EXPECT_TRUE(fs::exists(*path));
    SnackBar* bar = snack();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->message().toStdString(), f.status());
    // Only the first 26 characters are compared here; the line above has already matched the whole
    // message to the controller's status.
    EXPECT_EQ(bar->message().left(26), "Documents backup OK and ve");
    EXPECT_EQ(bar->durationMs(), 5'000);
    EXPECT_TRUE(f.shows("Status: Ready"));
}

// Takes the header through three states: nothing checked yet, protected after a run with a USB
// drive, and in need of review once a task has failed.
TEST_F(ProtectionPageTest, TheHeaderFollowsBackupsAndTheQueue) {
    f.signIn("1001");
    f.openPage();
    EXPECT_EQ(f.badge("protectionHeaderBadge"), "Check status");
    EXPECT_TRUE(f.shows("Status: Pending"));
    EXPECT_TRUE(f.shows("Pendrive: Not checked"));
    EXPECT_TRUE(f.shows("Local backup: Not run today"));

    // The drive is put in before the run, so that one run covers it too and the pendrive label can
    // become OK.
    f.useUsbDrive(true);
    click("Back up now");
    ASSERT_TRUE(f.waitUntilIdle());
    test::settleEvents();
    EXPECT_EQ(f.controller().protection().pendriveProtectionStatusLabel(), "OK") << f.status();
    EXPECT_EQ(f.badge("protectionHeaderBadge"), "Protected");
    EXPECT_EQ(f.badge("protectionPanelBadge"), "Ready");

    // The backup is still good, yet a single failed task is enough to take the header from
    // Protected to Review needed.
    f.addTask("task_failed", SyncState::failed);
    f.controller().notifyChanged();
    test::settleEvents();
    EXPECT_EQ(f.badge("protectionHeaderBadge"), "Review needed");
    EXPECT_EQ(f.badge("protectionPanelBadge"), "Check now");
    EXPECT_TRUE(f.shows("Waiting: 0 waiting • 1 failed"));
}

// The same two waiting tasks are checked in two places: as a number in the Sync banner and as one
// row each on the Support tab.
TEST_F(ProtectionPageTest, WaitingWorkIsCountedOnTheSyncTab) {
    f.signIn("1001");
    f.addTask("task_a", SyncState::pending);
    f.addTask("task_b", SyncState::pending);
    f.openPage();
    f.openTab("Sync");
    auto* banner = visible<SyncBanner>(QStringLiteral("managerSyncBanner"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    // This register has no cloud and no Main register: its work is saved here until it is connected.
    EXPECT_EQ(banner->titleLabel()->text(), "Saved on this PC");
    EXPECT_TRUE(banner->messageLabel()->text().startsWith("2 change(s) are saved on this PC"));
    EXPECT_EQ(banner->tone(), StatusTone::info);
    f.openTab("Support");
    int rows = 0;
    for (QWidget* widget : f.page().findChildren<QWidget*>()) {
        // Each row's name goes on after this prefix, so only the start is matched. Rows on hidden
        // tabs are not counted.
        if (widget->isVisible() && widget->accessibleName().startsWith("Category saved. Waiting. Saved ")) ++rows;
    }
    EXPECT_EQ(rows, 2);
}

// A product the shop's tills sold below zero between them waits on the Sync tab, where a manager looks.
TEST_F(ProtectionPageTest, StockConflictsAreListedOnTheSyncTab) {
    f.signIn("1001");
    f.openPage();
    f.openTab("Sync");
    // With no conflict the card must be absent, otherwise finding it later would say nothing.
    EXPECT_FALSE(visible<SectionCard>(QStringLiteral("stockConflictsCard")));

    // The returned detection time is formatted into the expected row text below, so the test does
    // not depend on the clock.
    const DateTime detected = f.addStockConflict();
    test::settleEvents();
    ASSERT_TRUE(visible<SectionCard>(QStringLiteral("stockConflictsCard")));
    EXPECT_EQ(f.badge("stockConflictsBadge"), "1 to count");
    EXPECT_EQ(f.badge("protectionHeaderBadge"), "Review needed");
    auto* row = visible<QWidget>(QStringLiteral("stockConflictRow"));
    ASSERT_TRUE(row);
    // Two sold with one in stock leaves one oversold, which is the figure the row gives.
    EXPECT_EQ(row->accessibleName().toStdString(),
              "Fresh Milk 1L: Oversold by 1 (2 sold, 1 in stock) • Tills: till-two, this till • " +
                  protection_text::shortProtectionDate(detected));
}

// Each card says what it holds, and support files are handed over from the Support tab alone.
TEST_F(ProtectionPageTest, EachCardHasATitleOfItsOwnAndSupportFilesLiveOnTheSupportTab) {
    f.signIn("1001");
    f.openPage();
    QStringList titles;
    for (const QString tab : {"Backup & restore", "Sync", "Recovery", "Support"}) {
        f.openTab(tab);
        for (SectionCard* card : f.page().findChildren<SectionCard*>()) {
            // Only visible cards count, so a card on a tab opened earlier is not collected twice.
            // Cards without a heading have no title to compare.
            if (card->isVisible() && card->hasHeading()) titles << card->titleLabel()->text();
        }
        const bool support = tab == QStringLiteral("Support");
        // Compared with the flag and not just looked for, so the button must be present on Support
        // and absent on the other three tabs.
        EXPECT_EQ(f.button(QStringLiteral("Export support bundle")) != nullptr, support) << tab.toStdString();
        EXPECT_EQ(f.button(QStringLiteral("Send to support")) != nullptr, support) << tab.toStdString();
    }
    // Joined before the duplicates are removed, so a failure message still shows the repeated
    // title.
    const QString all = titles.join(QStringLiteral(", "));
    // removeDuplicates returns how many entries it took out; 0 means that no title occurred twice.
    EXPECT_EQ(titles.removeDuplicates(), 0) << all.toStdString();

    // The loop ended on Support, so that tab is still on screen here.
    auto* card = visible<SectionCard>(QStringLiteral("supportFilesCard"));
    ASSERT_TRUE(card);
    QPushButton* exportButton = f.button(QStringLiteral("Export support bundle"));
    ASSERT_TRUE(exportButton);
    EXPECT_TRUE(card->isAncestorOf(exportButton));
    click(QStringLiteral("Export support bundle"));
    auto* dialog = test::waitForDialog<AppAdaptiveDialog>(QStringLiteral("exportSupportBundleDialog"));
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    test::settleEvents();
}

// Follows the restore dialog from its harmless default to a full restore that is refused at the
// question, then back to a preview that really runs.
TEST_F(ProtectionPageTest, RestoreDialogPreviewsAndAsksBeforeReplacing) {
    f.signIn("1001");
    f.openPage();
    // A backup has to exist first, since the dialog offers existing backups and is expected to
    // have one selected.
    click("Back up now");
    ASSERT_TRUE(f.waitUntilIdle());
    test::settleEvents();

    click("Choose backup");
    auto* dialog = test::waitForDialog<RestoreBackupDialog>(QStringLiteral("restoreBackupDialog"));
    ASSERT_TRUE(dialog) << f.status();
    ASSERT_TRUE(dialog->selected());
    // The dialog opens with the first candidate of the controller's list selected.
    EXPECT_EQ(dialog->selected()->id, f.controller().protection().restoreOptions().backupRestoreCandidates().front().id);
    EXPECT_EQ(dialog->methodField()->currentText(), "Preview only");
    EXPECT_EQ(dialog->primaryButton()->text(), "Preview backup");
    EXPECT_TRUE(dialog->primaryButton()->isEnabled());

    // By keyboard: two steps down the method list.
    dialog->methodField()->setFocus();
    // The list starts at Preview only. One step gives the merge and the second gives the
    // replacement of the database.
    QTest::keyClick(dialog->methodField(), Qt::Key_Down);
    QTest::keyClick(dialog->methodField(), Qt::Key_Down);
    EXPECT_EQ(dialog->methodField()->currentText(), "Replace this PC database");
    EXPECT_EQ(dialog->primaryButton()->text(), "Full restore");
    EXPECT_EQ(dialog->methodBanner()->titleLabel()->text(), "Replacement restore");

    QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton);
    auto* question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("replaceDatabaseQuestion"));
    ASSERT_TRUE(question);
    // A backup keeps no LAN keys.
    const QList<ElidedLabel*> labels = question->findChildren<ElidedLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const ElidedLabel* label) {
        return label->text().contains(QStringLiteral("Tills paired over the shop network must then be paired again."));
    }));
    QTest::keyClick(question, Qt::Key_Escape);
    test::settleEvents();
    // Saying no to the question closes the question alone. The dialog keeps the chosen method, and
    // no restart is asked for because nothing was restored.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->mode(), BackupRestoreMode::fullRestore);
    EXPECT_FALSE(f.controller().restartRequired());

    // Back to a preview, which runs and reports for six seconds.
    QTest::keyClick(dialog->methodField(), Qt::Key_Up);
    QTest::keyClick(dialog->methodField(), Qt::Key_Up);
    EXPECT_EQ(dialog->primaryButton()->text(), "Preview backup");
    // The message from the earlier backup may still be up. Clearing it makes sure the next one
    // found belongs to the preview.
    SnackBar::clearAll(&f.page());
    test::settleEvents();
    QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snack() != nullptr; }, 30'000));
    EXPECT_EQ(snack()->message().left(16), "Backup preview: ");
    EXPECT_EQ(snack()->durationMs(), 6'000);
    EXPECT_EQ(RestoreBackupDialog::snackDurationMs(BackupRestoreMode::mergeMissing), 6'000);
    // A full restore's message stays for 10 seconds, against 6 for a merge.
    EXPECT_EQ(RestoreBackupDialog::snackDurationMs(BackupRestoreMode::fullRestore), 10'000);
}

// A backup whose sidecar is gone can be checked by nothing but SQLite: restoring it takes a second yes.
TEST_F(ProtectionPageTest, ABackupWithoutItsChecksumIsRestoredOnlyAfterASecondYes) {
    f.signIn("1001");
    f.openPage();
    click("Back up now");
    ASSERT_TRUE(f.waitUntilIdle());
    test::settleEvents();
    // Taken as a copy, so the path stays as it was whatever the controller stores later.
    const auto last = f.controller().protection().lastBackupPath();
    ASSERT_TRUE(last);
    // Removes the manifest and leaves the backup itself, so it is still offered but has no
    // checksum.
    fs::remove(backup_files::manifestPathFor(*last));

    // The number is how often Down is pressed from Preview only: 1 selects the merge, 2 the full
    // restore.
    for (const int steps : {1, 2}) {  // merge, then full restore (which asks its own question first)
        SCOPED_TRACE(steps);
        click("Choose backup");
        auto* dialog = test::waitForDialog<RestoreBackupDialog>(QStringLiteral("restoreBackupDialog"));
        ASSERT_TRUE(dialog) << f.status();
        ASSERT_TRUE(dialog->selected());
        ASSERT_FALSE(dialog->selected()->hasChecksum());
        dialog->methodField()->setFocus();
        for (int i = 0; i < steps; ++i) QTest::keyClick(dialog->methodField(), Qt::Key_Down);
        QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton);
        if (steps == 2) {
            // The full restore has to get a yes to its own question before the one about the
            // missing checksum appears.
            auto* replace = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("replaceDatabaseQuestion"));
            ASSERT_TRUE(replace);
            QTest::mouseClick(replace->confirmButton(), Qt::LeftButton);
        }
        auto* question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("unverifiedBackupQuestion"));
        ASSERT_TRUE(question);
        bool says = false;
        for (ElidedLabel* label : question->findChildren<ElidedLabel*>()) {
            // One matching label is enough; the flag stays true once it is set.
            says = says || label->text().startsWith("No checksum: this backup cannot be verified.");
        }
        EXPECT_TRUE(says);
        QTest::keyClick(question, Qt::Key_Escape);
        test::settleEvents();
        EXPECT_TRUE(dialog->isVisible()) << "a no keeps the dialog and its choices";
        // The no must not be recorded as an answer to restore.
        EXPECT_EQ(dialog->answer().kind, RestoreDialogAnswer::Kind::closed);
        // The dialog is closed so that the next round opens a new one, with the method list back
        // at its start.
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        test::settleEvents();
    }
}

// Open work at the till refuses a full restore whatever the operator answers, so the refusal comes before the
// red question.
TEST_F(ProtectionPageTest, OpenWorkAtTheTillRefusesAFullRestoreBeforeTheQuestion) {
    f.signIn("1001");
    f.openPage();
    click("Back up now");
    ASSERT_TRUE(f.waitUntilIdle());
    test::settleEvents();

    // leave(true) creates the open work and leave(false) takes it away, so each case is refused
    // for its own reason alone.
    const struct {
        const char* work;
        std::function<void(bool)> leave;
        QString refusal;
    } cases[] = {
        {"an open shift",
         [&](bool open) {
             if (open) {
                 (void)f.controller().shifts().ensureSession();
             } else {
                 // Makes the controller forget the shift opened above, so the basket case does not
                 // run with a shift open.
                 f.controller().shifts().forgetOpenShift();
             }
         },
         "Close the active shift before a full database restore."},
        {"a basket with a line", [&](bool open) { ControllerInternals::setBasketHoldsALine(f.context(), open); },
         "Clear or complete the current basket before a full database restore."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        c.leave(true);
        // An earlier message still on screen could be read as this case's refusal.
        SnackBar::clearAll(&f.page());
        test::settleEvents();
        click("Choose backup");
        auto* dialog = test::waitForDialog<RestoreBackupDialog>(QStringLiteral("restoreBackupDialog"));
        ASSERT_TRUE(dialog) << f.status();
        dialog->methodField()->setFocus();
        QTest::keyClick(dialog->methodField(), Qt::Key_Down);
        QTest::keyClick(dialog->methodField(), Qt::Key_Down);
        ASSERT_EQ(dialog->primaryButton()->text(), "Full restore");
        QTest::mouseClick(dialog->primaryButton(), Qt::LeftButton);
        // No question is expected, so events are settled once and the screen is looked at, instead
        // of waiting for a dialog to appear.
        test::settleEvents();
        if (auto* question = test::visibleDialog<AppConfirmationDialog>(QStringLiteral("replaceDatabaseQuestion"))) {
            ADD_FAILURE() << "asked before refusing";
            // On failure both dialogs are closed before leaving, the question first because it
            // lies on top.
            QTest::keyClick(question, Qt::Key_Escape);
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return snack() != nullptr; }, 30'000));
        EXPECT_EQ(snack()->message(), c.refusal);
        // The refusal must come without any restore having been prepared, so no restart may be
        // pending.
        EXPECT_FALSE(f.controller().restartRequired());
        c.leave(false);
    }
}

// A cashier still sees the five schedule controls, but each is disabled and a badge tells why.
TEST_F(ProtectionPageTest, ScheduleRowsNeedTheSettingsPermission) {
    f.signIn("2002");
    f.openPage();
    EXPECT_EQ(f.badge("managerOnlyBadge"), "Manager only");
    for (const char* row : {"Auto-sync", "Sync every", "Auto backup", "Backup every", "Online backup"}) {
        // These controls carry their row's label as object name.
        auto* control = visible<QWidget>(QString::fromLatin1(row));
        ASSERT_TRUE(control) << row;
        EXPECT_FALSE(control->isEnabled()) << row;
    }
}

// Changes one interval by keyboard and checks that the neighbouring settings keep their values.
TEST_F(ProtectionPageTest, ChoosingABackupIntervalSavesItAlone) {
    f.signIn("1001");
    f.openPage();
    EXPECT_EQ(f.badge("managerOnlyBadge"), "<none>");
    auto* box = visible<QComboBox>(QStringLiteral("Backup every"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->isEnabled());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);  // 30 → 60
    const SystemSettings& settings = f.controller().backOffice().systemSettings();
    EXPECT_EQ(settings.autoBackupIntervalMinutes, 60) << f.status();
    // The sync values must come through untouched: saving the backup interval must not write over
    // them.
    EXPECT_EQ(settings.syncIntervalMinutes, 5);
    EXPECT_TRUE(settings.autoSyncEnabled);
    // One key press has to leave exactly one audit entry, so a change saved twice would fail here.
    EXPECT_EQ(f.fixture().auditEventsOf("settings.sync.updated").size(), 1u);
}

TEST_F(ProtectionPageTest, AStoredIntervalOutsideTheChoicesIsShownAsItIs) {
    f.signIn("1001");
    // 7 is not among the offered sync intervals 3, 5, 10 and 15. It is stored before the page
    // opens, so the box is built with it.
    ASSERT_TRUE(f.controller().backOffice().updateSyncSettings(
        {.autoBackupIntervalMinutes = 30, .autoSyncEnabled = true, .syncIntervalMinutes = 7}))
        << f.status();
    f.openPage();
    auto* box = visible<QComboBox>(QStringLiteral("Sync every"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->currentText(), "7 min");
    // The four usual choices and the stored 7 make five entries.
    EXPECT_EQ(box->count(), 5);
    // The odd value takes its place in ascending order, between 5 and 10. A value already in the
    // list, such as 5 below, is not added again.
    EXPECT_EQ(intervalEntries({3, 5, 10, 15}, 7), (std::vector<int>{3, 5, 7, 10, 15}));
    EXPECT_EQ(intervalEntries({3, 5, 10, 15}, 5), (std::vector<int>{3, 5, 10, 15}));
}

// Tries three ways of backing out and expects neither a bundle nor a message from each. A real
// export at the end shows that the same button does work.
TEST_F(ProtectionPageTest, CancelledExportAndPickerRunNothing) {
    f.signIn("1001");
    int picked = 0;
    f.openPage();
    // This picker counts its calls and hands back no folder, as a cancelled choice would.
    f.page().setFolderPicker([&](QWidget*, const QString& title, const QString&) {
        ++picked;
        EXPECT_EQ(title, "Choose support bundle folder");
        return QString();
    });
    f.openTab("Support");
    click("Export support bundle");
    auto* dialog = test::waitForDialog<AppAdaptiveDialog>(QStringLiteral("exportSupportBundleDialog"));
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    test::settleEvents();
    EXPECT_FALSE(f.controller().supportBundles().lastSupportBundlePath());
    EXPECT_EQ(snack(), nullptr);

    click("Export support bundle");
    dialog = test::waitForDialog<AppAdaptiveDialog>(QStringLiteral("exportSupportBundleDialog"));
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportChooseFolder")), Qt::LeftButton);
    test::settleEvents();
    // Exactly one call: Escape in the first dialog never reached the picker, and the folder button
    // in the second did.
    EXPECT_EQ(picked, 1);
    EXPECT_FALSE(f.controller().supportBundles().lastSupportBundlePath());
    EXPECT_EQ(snack(), nullptr);

    click("Send to support");
    auto* question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("sendSupportBundleQuestion"));
    ASSERT_TRUE(question);
    EXPECT_NE(question->findChildren<ElidedLabel*>().size(), 0);
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_FALSE(f.controller().supportBundles().lastSupportBundlePath());
    EXPECT_EQ(snack(), nullptr);

    // Saved to Documents: the bundle lands there and the page says so for five seconds.
    click("Export support bundle");
    dialog = test::waitForDialog<AppAdaptiveDialog>(QStringLiteral("exportSupportBundleDialog"));
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("exportToDocuments")), Qt::LeftButton);
    // The export reports through the snack bar, so its path is read only after that message has
    // appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snack() != nullptr; }, 10'000));
    const auto& bundle = f.controller().supportBundles().lastSupportBundlePath();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(fs::path(*bundle).parent_path(), f.documents());
    EXPECT_EQ(snack()->message().toStdString(), "Support bundle exported to " + *bundle);
    EXPECT_EQ(snack()->durationMs(), 5'000);
}

// The button to resolve a duplicate depends on the status text. With a cashier signed in, the
// dialog opens but offers nothing except closing it.
TEST_F(ProtectionPageTest, ADuplicateShopOffersResolution) {
    f.signIn("2002");
    f.openPage();
    EXPECT_FALSE(f.button("Resolve duplicate"));
    // This status also contains the word duplicate, but it is about a receipt number and must not
    // count as a duplicate shop.
    f.context().setStatus("Online setup found a duplicate receipt number.");
    f.controller().notifyChanged();
    test::settleEvents();
    EXPECT_FALSE(f.button("Resolve duplicate"));
    f.context().setStatus("Online setup stopped: Duplicate Business found for this owner.");
    f.controller().notifyChanged();
    test::settleEvents();
    EXPECT_TRUE(f.page().hasOnlineDuplicateIssue());
    ASSERT_TRUE(f.button("Resolve duplicate"));

    click("Resolve duplicate");
    auto* dialog = test::waitForDialog<AppAdaptiveDialog>(QStringLiteral("resolveOnlineDuplicateDialog"));
    ASSERT_TRUE(dialog);
    QStringList enabledButtons;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->isEnabled()) enabledButtons << button->text();
    }
    // The choices that would change the shop may be visible but must be disabled, so Close is the
    // only name collected.
    EXPECT_EQ(enabledButtons, QStringList{"Close"});
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Closing is waited for, so that a message raised by it would be up when the next line looks.
    EXPECT_TRUE(QTest::qWaitFor([] { return !test::visibleDialog<AppAdaptiveDialog>(); }, 5'000));
    EXPECT_EQ(snack(), nullptr);
}

TEST_F(ProtectionPageTest, CopyReferenceCopiesTheWholeTaskId) {
    f.signIn("1001");
    // A long id, so that a shortened reference on the clipboard would differ from the stored one.
    f.addTask("task_0123456789abcdef0123456789abcdef", SyncState::failed);
    f.openPage();
    f.openTab("Recovery");
    auto* copy = visible<QPushButton>(QStringLiteral("copyTaskReference"));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->isVisible());
    QTest::mouseClick(copy, Qt::LeftButton);
    test::settleEvents();
    // The expected id is read back from the store, where exactly one task must exist.
    const auto tasks = f.context().store->getAllSyncTasks({});
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), tasks.front().id);
    EXPECT_EQ(test::visibleSnack(&f.page()), "Reference copied.");
}

// Checks the layout of the two quick actions on a wide page, a narrow one and one widened again.
TEST_F(ProtectionPageTest, TheQuickActionsFollowTheWidthOnResize) {
    f.signIn("1001");
    f.openPage({1366, 768});
    // Looked up again for each check, so a pair that was replaced on resize is not read through an
    // old pointer.
    const auto pair = [&] { return visible<FieldPair>(QStringLiteral("backupRestoreQuickActions")); };
    ASSERT_TRUE(pair());
    EXPECT_TRUE(pair()->isWide());
    // Narrowed and widened again: the cards follow each resize.
    f.page().resize(800, 600);
    test::settleEvents();
    ASSERT_TRUE(pair());
    // The limit applies to the width of the pair itself, which is less than that of the page
    // around it.
    EXPECT_LT(pair()->width(), ProtectionPage::kQuickActionsSideBySideFrom);
    EXPECT_FALSE(pair()->isWide());
    f.page().resize(1024, 600);
    test::settleEvents();
    ASSERT_TRUE(pair());
    EXPECT_GE(pair()->width(), ProtectionPage::kQuickActionsSideBySideFrom);
    EXPECT_TRUE(pair()->isWide());
}

// Checks that an update of the Backup tab disturbs neither the place the operator scrolled to nor
// the keyboard, and that another tab has a place of its own.
TEST_F(ProtectionPageTest, ANotificationKeepsTheScrollPositionAndTheFocusedControl) {
    f.signIn("1001");
    f.openPage({1024, 600});
    // Evaluated afresh at each call, so it follows the tab on screen.
    const auto scrollOf = [&] { return qobject_cast<QScrollArea*>(f.page().findChild<QStackedWidget*>()->currentWidget()); };
    ASSERT_TRUE(scrollOf());
    QScrollBar* bar = scrollOf()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "the first tab must be taller than the window";
    bar->setValue(bar->maximum() - 40);
    // Read before the focus moves, so a jump caused by the focus or by the update would show as a
    // different offset.
    const int offset = bar->value();
    QPushButton* backup = f.button("Back up now");
    ASSERT_TRUE(backup);
    backup->setFocus(Qt::TabFocusReason);

    f.context().setStatus("Sales saved on this computer.");
    f.controller().notifyChanged();
    test::settleEvents();
    // The same scroll bar means the same scroll area. This is asserted before the offset is
    // compared, because a rebuilt tab could show the same offset by being restored.
    ASSERT_EQ(scrollOf()->verticalScrollBar(), bar) << "the Backup tab is updated in place, not built again";
    EXPECT_EQ(scrollOf()->verticalScrollBar()->value(), offset);
    EXPECT_TRUE(f.shows("Sales saved on this computer."));
    ASSERT_TRUE(QApplication::focusWidget());
    // Compared by object name, since the card around the button may have been replaced and the
    // button with it.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "backUpNow");

    // Every tab keeps its own place. (The keyboard leaves the tab first: a hidden focused control would make the
    // scroll area bring the next one into view.)
    f.page().tabBar()->setFocus(Qt::TabFocusReason);
    f.openTab("Sync");
    test::settleEvents();
    // Sync starts at the top and does not take over the offset of the tab left behind.
    EXPECT_EQ(scrollOf()->verticalScrollBar()->value(), 0);
    // This notification arrives while the Backup tab is hidden, which must not cost it its place
    // either.
    f.controller().notifyChanged();
    test::settleEvents();
    f.openTab("Backup & restore");
    EXPECT_EQ(scrollOf()->verticalScrollBar()->value(), offset);
}

// A register whose online setup met a duplicate shop, with the owner signed in: the page's dialog resolves it
// against the fake cloud.
// A Documents folder whose disk lacks room for one more set: the run skips it, and the page says so where the
// backup advice stands, with each destination's disk under its card.
TEST(ProtectionPageSpace, ASkippedDestinationIsShownWithItsSentenceAndEachDisk) {
    // 16 shifted left by 20 is 16,777,216 bytes, shown below as 16.0 MB. The disk is declared
    // before the fixture, so C++ destroys it after the fixture has let go of its files.
    test::SmallDisk disk{16ULL << 20};
    // Mounting needs rights that not each machine gives; without them the test is skipped and not
    // failed.
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    // The setting points the Documents backups at the small disk, so only that destination runs
    // out of room.
    test::ProtectionPageFixture f({{"TOLSA_POS_DOCUMENTS_BACKUPS_DIR", (disk / "backups").string()}});
    f.useUsbDrive(true);
    f.signIn("1001");
    f.openPage();
    QPushButton* backUp = f.button("Back up now");
    ASSERT_TRUE(backUp);
    QTest::mouseClick(backUp, Qt::LeftButton);
    ASSERT_TRUE(f.waitUntilIdle());
    test::settleEvents();

    const auto& last = f.controller().protection().lastOperationalBackup();
    // The run's result is tested first, so its fields are not read when there is no result.
    ASSERT_TRUE(last && last->documents.spaceWarning);
    EXPECT_TRUE(f.shows(QString::fromStdString(*last->documents.spaceWarning)));
    QStringList disks;
    for (QWidget* widget : f.page().findChildren<QWidget*>()) {
        if (widget->accessibleName().startsWith("Disk: ")) disks << widget->accessibleName();
    }
    // One line for Documents and one for the USB drive.
    ASSERT_EQ(disks.size(), 2) << disks.join(" | ").toStdString();
    // The expected free space comes from what the run itself recorded, since the exact figure
    // depends on the file system.
    EXPECT_TRUE(disks.contains(QStringLiteral("Disk: 0 backup(s), 0 KB; ") +
                               QString::fromStdString(backup_space::amountText(last->documents.use->freeBytes)) +
                               QStringLiteral(" free of 16.0 MB")))
        << disks.join(" | ").toStdString();
    // The USB drive still received its set: a skipped destination does not stop the other one.
    EXPECT_TRUE(disks.filter(QRegularExpression(R"(^Disk: 1 backup\(s\), )")).size() == 1)
        << disks.join(" | ").toStdString();
}

TEST(ProtectionPageDuplicate, LinkExistingChosenInTheDialogLinksTheRegister) {
    test::CloudRegister shop;
    // The 409 answer is queued before onboarding runs, because onboarding is what sends the
    // provisioning request that has to meet it.
    shop.cloud().scriptNext(test::CloudRegister::kProvisionPath, test::FakeAnswer::json(409, JsonMap::object()));
    test::completeOnboarding(shop.controller());
    ASSERT_TRUE(shop.controller().cloudProvisioning().canRunCloudSetupActions());
    ProtectionPage page(shop.controller());
    page.resize(1366, 768);
    page.show();
    // Key presses and focus go to the active window, so the page is made active before its
    // controls are used.
    QApplication::setActiveWindow(&page);
    test::settleEvents();
    ASSERT_TRUE(page.hasOnlineDuplicateIssue()) << shop.controller().statusMessage();
    // Finds a visible button by object name, or null, which the last check uses to prove that the
    // button is gone.
    const auto button = [&](const QString& name) -> QPushButton* {
        for (QPushButton* candidate : page.findChildren<QPushButton*>(name)) {
            if (candidate->isVisible()) return candidate;
        }
        return nullptr;
    };
    QPushButton* resolve = button(QStringLiteral("resolve-online-duplicate-now"));
    ASSERT_TRUE(resolve);
    ASSERT_TRUE(resolve->isEnabled());
    QTest::mouseClick(resolve, Qt::LeftButton);

    auto* dialog = test::waitForDialog<AppAdaptiveDialog>(QStringLiteral("resolveOnlineDuplicateDialog"));
    ASSERT_TRUE(dialog);
    auto* link = dialog->findChild<QPushButton*>(QStringLiteral("duplicateLinkExisting"));
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->isEnabled());
    // Unlike for a cashier, the owner's dialog has its other choices enabled too.
    for (const char* other : {"duplicateContinueOffline", "duplicateMerge", "duplicateCreateNew", "duplicateSendToSupport"}) {
        EXPECT_TRUE(dialog->findChild<QPushButton*>(QString::fromLatin1(other))->isEnabled()) << other;
    }
    link->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, so the choice is made without the mouse.
    QTest::keyClick(link, Qt::Key_Space);

    const QString linked = QStringLiteral("Linked this terminal to the existing online shop.");
    // Waits until the controller is idle and its status is the final one. Either alone could hold
    // too early, for instance before the request has started.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shop.controller().isBusy() && shop.controller().statusMessage() == linked.toStdString(); },
        15'000))
        << shop.controller().statusMessage();
    test::settleEvents();
    // Exactly one request: a choice sent twice would fail here.
    EXPECT_EQ(shop.cloud().requestsTo(QStringLiteral("/api/offline-onboarding/resolve-duplicate")).size(), 1u);
    EXPECT_EQ(shop.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::linked);
    QStringList shown;
    // Only visible status messages are collected, and exactly one is expected.
    for (QWidget* widget : page.findChildren<QWidget*>(QStringLiteral("protectionStatusMessage"))) {
        if (widget->isVisible()) shown << widget->accessibleName();
    }
    // The panel tells it in shop words ("device" for the terminal).
    EXPECT_EQ(shown, QStringList{qs(protection_text::businessCloudSetupLabel(linked.toStdString()))}) << "the result is on the page";
    // Once linked, the page must drop the issue and the button that offered to resolve it.
    EXPECT_FALSE(page.hasOnlineDuplicateIssue());
    EXPECT_FALSE(button(QStringLiteral("resolve-online-duplicate-now")));
}

}  // namespace
}  // namespace pos
