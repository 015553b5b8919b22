// First-run setup's restore road, driven by mouse and keys over a real controller: a PC replacing a shop's
// register takes the shop's backup from a pendrive folder, sees what it holds, restores it, and the shop's owner
// signs in on the PIN login that follows.
#include <gtest/gtest.h>

#include <filesystem>

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "data_local/backup/backup_files.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/foundation/elided_label.h"
#include "features/setup/tests/onboarding/onboarding_wizard_rig.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/protection/protection.h"
#include "providers/sell/sell_flow.h"
#include "shell/login/login_screen.h"
#include "shell/shell_workspace.h"
#include "tests/real_shop.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::RealShop;
using test::WizardRig;

// The path typed into a file dialog's name box, then Enter, as a person does.
void answerDialog(const QString& objectName, const fs::path& path) {
    auto* dialog = test::waitForDialog<QFileDialog>(objectName);
    // A failed ASSERT leaves only this helper, not the test that called it. The test then stops at
    // its own wait for a selected backup.
    ASSERT_NE(dialog, nullptr);
    // This is the name box inside Qt's own file dialog; a platform-native dialog has no such child
    // widget to find.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, QString::fromStdString(path.string()));
    QTest::keyClick(name, Qt::Key_Return);
}

TEST(OnboardingRestore, ABackupFolderOnAPendriveBringsTheShopBackToItsPinLogin) {
    RealShop shop;
    shop.addProduct("Jasmine Rice 5kg", 85.00, 400, "1001003");
    shop.sell().handleBarcode("1001003");
    // Pays exactly the total due. The id of this sale is looked up again after the restore, to
    // show that the shop's records came across.
    const auto sold =
        QCoro::waitFor(shop.sell().completeCashSale(PaymentMethod::cash, shop.sell().currentSaleTotalDue()));
    ASSERT_TRUE(sold) << shop.controller().statusMessage();
    QCoro::waitFor(shop.controller().protection().runOperationalProtectionBackupNow());
    const auto& written = shop.controller().protection().lastOperationalBackup();
    ASSERT_TRUE(written && written->latestBackupPath()) << shop.controller().statusMessage();
    const fs::path backup = *written->latestBackupPath();
    test::TempDir pendrive;
    // The backup lies two folders below the pendrive's root, while the dialog is later given the
    // root itself, so the restore has to search downwards to find it.
    const fs::path folder = pendrive / "NelbarPOS" / "backups";
    fs::create_directories(folder);
    fs::copy_file(backup, folder / backup.filename());
    // The manifest's name is derived from the path of the copy, so it lands beside it. The
    // "Checksum, size and database checks passed." line expected below depends on it; the second
    // test leaves it out.
    fs::copy_file(backup_files::manifestPathFor(backup), backup_files::manifestPathFor(folder / backup.filename()));

    WizardRig rig({{"TOLSA_POS_ENV", "production"}}, [](test::ControllerFixture& fixture) {
        fixture.clock().set(DateTime::utc(2026, 3, 9, 7, 45));
        fixture.clock().tickOnEveryRead(1'000);
    });
    rig.choose(OnboardingFlow::restoreFromBackup);
    OnboardingWizard& wizard = rig.wizard();
    EXPECT_EQ(wizard.flowTitle()->text(), "Choose backup");
    EXPECT_EQ(wizard.primaryButton()->text(), "Next");
    // Nothing is chosen yet, so the button must give an error instead of moving on.
    rig.pressPrimary();
    EXPECT_EQ(wizard.shownError(), "Choose a backup file or folder.");

    QTest::mouseClick(rig.fields().chooseBackupFolderButton(), Qt::LeftButton);
    answerDialog(QStringLiteral("chooseBackupFolderDialog"), pendrive.path());
    // The choice reaches the draft only once the event loop has handled the closing dialog, so it
    // is polled for up to five seconds rather than read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.draft().selectedBackup.isEmpty(); }, 5000));
    test::settleEvents();
    // The field shows the folder the person picked, not the backup file found inside it.
    EXPECT_EQ(rig.fields().selectedBackup()->text(), QString::fromStdString(pendrive.path().string()));
    rig.type(rig.fields().restoreRegisterName(), QStringLiteral("Front till"));
    // Enter in the last field has to move the wizard on just as its button would; the step is
    // checked once the rig is idle.
    QTest::keyClick(rig.fields().restoreRegisterName(), Qt::Key_Return);
    rig.waitIdle();

    ASSERT_EQ(wizard.step(), 1) << wizard.errorText().toStdString();
    EXPECT_EQ(wizard.flowTitle()->text(), "Check backup");
    EXPECT_EQ(rig.fields().backupShopName()->text().toStdString(), RealShop::ownerInput().storeName);
    EXPECT_TRUE(rig.fields().backupDetails()->text().contains(QStringLiteral("1 sale(s)")))
        << rig.fields().backupDetails()->text().toStdString();
    EXPECT_EQ(rig.fields().backupCheck()->text(), "Checksum, size and database checks passed.");
    EXPECT_EQ(wizard.primaryButton()->accessibleName(), "Restore backup");
    // Taken before the click because the restore replaces the workspace. A QPointer turns null
    // when its object is destroyed, which is how the check after the restore can tell that the old
    // screens are gone.
    const QPointer<ShellWorkspace> oldWorkspace = rig.shell().workspace();
    QTest::mouseClick(wizard.primaryButton(), Qt::LeftButton);

    // The shell opens the restored shop anew: its PIN login, not first-run setup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.shell().screen() == PosShellPage::Screen::login; }, 20000))
        << rig.controller().statusMessage();
    EXPECT_TRUE(oldWorkspace.isNull()) << "the first controller's screens are gone";
    LoginScreen* login = rig.shell().loginScreen();
    ASSERT_NE(login, nullptr);
    // The digits go to the login screen itself, one key at a time until the string's terminating
    // zero, and Enter submits them.
    for (const char* key = RealShop::kOwnerPin; *key; ++key) QTest::keyClick(login, *key);
    QTest::keyClick(login, Qt::Key_Return);
    test::settleEvents();
    ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::workspace) << rig.controller().statusMessage();
    // Fetched only now, since the shop was opened anew; a reference taken before the restore would
    // belong to the first controller.
    DemoPosController& restored = rig.controller();
    // The same owner id and the same sale id show that the original records were restored, not
    // that a similar shop was set up.
    EXPECT_EQ(restored.currentOperator()->id, shop.owner().id);
    EXPECT_TRUE(restored.salesLedger().saleById(sold->id));
    // Scanning the old barcode and selling once more shows that the restored shop can trade, not
    // merely be read.
    restored.sellFlow().handleBarcode("1001003");
    const auto sale = QCoro::waitFor(
        restored.sellFlow().completeCashSale(PaymentMethod::cash, restored.sellFlow().currentSaleTotalDue()));
    ASSERT_TRUE(sale) << restored.statusMessage();
}

// A backup without its sidecar: the preview says nothing vouches for it, and restoring it takes a second yes.
TEST(OnboardingRestore, ABackupWithoutItsChecksumIsRestoredOnlyWhenAskedForTwice) {
    RealShop shop;
    QCoro::waitFor(shop.controller().protection().runOperationalProtectionBackupNow());
    const auto& written = shop.controller().protection().lastOperationalBackup();
    ASSERT_TRUE(written && written->latestBackupPath()) << shop.controller().statusMessage();
    test::TempDir pendrive;
    const fs::path backup = *written->latestBackupPath();
    const fs::path lone = pendrive / backup.filename();
    // Only the backup itself is copied; its manifest stays behind, so there is no checksum to
    // compare with.
    fs::copy_file(backup, lone);

    WizardRig rig({{"TOLSA_POS_ENV", "production"}}, [](test::ControllerFixture&) {});
    rig.choose(OnboardingFlow::restoreFromBackup);
    OnboardingWizard& wizard = rig.wizard();
    QTest::mouseClick(rig.fields().chooseBackupFileButton(), Qt::LeftButton);
    answerDialog(QStringLiteral("chooseBackupFileDialog"), lone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.draft().selectedBackup.isEmpty(); }, 5000));
    test::settleEvents();
    rig.pressPrimary();
    ASSERT_EQ(wizard.step(), 1) << wizard.errorText().toStdString();
    // Only the start of the passing message is ruled out, which leaves the warning's wording free
    // to change.
    EXPECT_FALSE(rig.fields().backupCheck()->text().startsWith("Checksum"));

    QTest::mouseClick(wizard.primaryButton(), Qt::LeftButton);
    auto* question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("unverifiedBackupQuestion"));
    ASSERT_NE(question, nullptr);
    // Refusing must change nothing: the screen and the step stay as they were, so the same button
    // can be pressed again.
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    rig.waitIdle();
    EXPECT_EQ(rig.shell().screen(), PosShellPage::Screen::onboarding);
    EXPECT_EQ(wizard.step(), 1);

    QTest::mouseClick(wizard.primaryButton(), Qt::LeftButton);
    // The second press must ask again, because the earlier refusal is not an answer. The dialog is
    // looked up afresh, since the first pointer need not outlive its cancel.
    question = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("unverifiedBackupQuestion"));
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    // The login screen shows that the confirmed restore went through. It gets twenty seconds, far
    // more than the dialog waits, as a whole shop is restored and reopened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.shell().screen() == PosShellPage::Screen::login; }, 20000))
        << rig.controller().statusMessage();
}

}  // namespace
}  // namespace pos
