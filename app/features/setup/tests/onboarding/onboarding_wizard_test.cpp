/*
 * Checks first-run setup from the chooser to the opened workspace, one fresh register per rig.
 * Each test clicks and types through WizardRig, then reads the result from the wizard while setup
 * is showing and from the controller once the workspace has opened. Refusals are checked as firmly
 * as successes: the step must not move, the message must be the expected one and the typed values
 * must survive. Recovery talks to a fake cloud, joining uses a setup file written by a second
 * register, and a failed write is brought about with a trigger in the register's own database.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGraphicsEffect>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/tests/onboarding/onboarding_wizard_rig.h"
#include "features/setup/onboarding/wizard_parts.h"
#include "providers/onboarding/cloud_recovery.h"
#include "providers/onboarding/recovery_baseline.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/sign_in/sign_in.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/qt_application.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

using test::WizardRig;

// Turns on the seeded sample data, for the tests where seeded accounts must not count as a
// finished setup.
const test::Variables kSampleAccounts = {{"TOLSA_POS_ENABLE_SAMPLE_DATA", "true"}};

QStringList labelTexts(QWidget* root) {
    QStringList out;
    for (ElidedLabel* label : root->findChildren<ElidedLabel*>()) {
        // Visibility is judged relative to root, so a label hidden inside it is left out even
        // though findChildren returns it. The text is the label's full text.
        if (label->isVisibleTo(root)) out << label->text();
    }
    return out;
}

// Fills the create flow's first two steps with good values and stops at the PIN step.
void reachPinStep(WizardRig& rig) {
    rig.choose(OnboardingFlow::createNewShop);
    rig.type(rig.fields().storeName(), QStringLiteral("Adom Provisions"));
    rig.type(rig.fields().phone(), QStringLiteral("+233 24 555 0101"));
    rig.pressPrimary();
    rig.type(rig.fields().ownerName(), QStringLiteral("Ama Mensah"));
    rig.type(rig.fields().ownerEmail(), QStringLiteral("ama@shop.gh"));
    // Return in the last field takes the place of a click on Next. A key press does not wait for
    // anything by itself, hence the waitIdle that follows.
    QTest::keyClick(rig.fields().ownerEmail(), Qt::Key_Return);
    rig.waitIdle();
    ASSERT_EQ(rig.wizard().step(), 2);
}

TEST(OnboardingWizard, AFreshStoreShowsTheWelcomeAndTheFiveWays) {
    WizardRig rig;
    ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::onboarding);
    OnboardingWizard& wizard = rig.wizard();
    const QStringList welcome = labelTexts(wizard.welcome());
    EXPECT_TRUE(welcome.contains("Welcome to Nelbar POS"));
    EXPECT_TRUE(welcome.contains("Set up this register in a few short steps."));
    EXPECT_TRUE(welcome.contains("Web and mobile will see this store after online setup completes."));
    const auto& badges = wizard.welcome()->badges()->badges();
    ASSERT_EQ(badges.size(), 2u);
    EXPECT_EQ(badges[0].label, "Works offline");
    EXPECT_EQ(badges[0].tone, StatusTone::success);
    EXPECT_EQ(badges[1].label, "Store ready offline");
    EXPECT_EQ(badges[1].tone, StatusTone::info);

    // The chooser and the flow card take turns: before a flow is picked the flow card exists but
    // is hidden.
    EXPECT_TRUE(wizard.chooserCard()->isVisible());
    EXPECT_FALSE(wizard.flowCard()->isVisible());
    EXPECT_EQ(wizard.chooserCard()->titleLabel()->text(), "Set up register");
    QStringList titles;
    for (OnboardingFlowTile* tile : wizard.tiles()) {
        titles << tile->text();
        EXPECT_TRUE(tile->isEnabled()) << tile->text().toStdString();
    }
    // The order matters beyond looks, as WizardRig::choose picks a tile by the numeric value of
    // its flow.
    EXPECT_EQ(titles, (QStringList{"Create a new shop", "Join an existing shop", "Recover existing shop",
                                   "Import setup file", "Restore from backup"}));
    EXPECT_EQ(wizard.tiles()[0]->shownText(), "For the first device in a new shop.");

    // The keyboard reaches the tiles: Enter on the focused first tile opens the create flow.
    wizard.tiles()[0]->setFocus();
    QTest::keyClick(wizard.tiles()[0], Qt::Key_Return);
    EXPECT_EQ(wizard.selectedFlow(), OnboardingFlow::createNewShop);
    EXPECT_EQ(wizard.flowCard()->titleLabel()->text(), "Store details");
    EXPECT_EQ(wizard.flowBadge()->label(), "New store");
    EXPECT_EQ(wizard.primaryButton()->text(), "Next");
    // Opening a flow puts the cursor in its first field, so typing can start without the mouse.
    EXPECT_EQ(QApplication::focusWidget(), rig.fields().storeName());
}

TEST(OnboardingWizard, TheStoreNameStartsFromTheProfileUnlessItIsTheDemoName) {
    // A store still under the demo name holds only seeded values, its phone included.
    const struct {
        const char* profileName;
        const char* shown;
        const char* phone;
    } cases[] = {{"  Accra Market Store ", "", ""}, {" Adom Provisions  ", " Adom Provisions  ", "030 222 0000"}};
    for (const auto& c : cases) {
        // The sample accounts alone never count as a setup, whatever the store is called.
        WizardRig rig(kSampleAccounts, [&](test::ControllerFixture& fixture) {
            ControllerContext& ctx = fixture.internals();
            // Both the controller's copy of the profile and the stored row are changed, so the two
            // agree when the wizard is built.
            ctx.storeProfile = ctx.storeProfile.copyWith({.name = c.profileName, .phone = std::string("030 222 0000")});
            ctx.repository->saveStoreProfile(ctx.storeProfile);
        });
        rig.choose(OnboardingFlow::createNewShop);
        EXPECT_EQ(rig.fields().storeName()->text(), QString::fromUtf8(c.shown)) << c.profileName;
        EXPECT_EQ(rig.fields().phone()->text(), QString::fromUtf8(c.phone)) << c.profileName;
        // Untouched values are no draft: Back returns to the chooser without asking.
        rig.pressBack();
        EXPECT_FALSE(rig.wizard().selectedFlow().has_value()) << c.profileName;
    }
}

TEST(OnboardingWizard, TheStoreStepKeepsWhatIsTypedAndRefusesAnOverLongName) {
    WizardRig rig;
    rig.choose(OnboardingFlow::createNewShop);
    QLineEdit* phone = rig.fields().phone();
    EXPECT_TRUE(phone->text().isEmpty());
    EXPECT_EQ(phone->placeholderText(), "+233 000 000 000");
    phone->setFocus();
    QTest::keyClicks(phone, QStringLiteral("0244123456"));
    EXPECT_EQ(phone->text(), "0244123456");

    // A pasted name past the limit stays whole in the field and stops the step with the limit.
    QLineEdit* name = rig.fields().storeName();
    // The clipboard is used because a paste arrives as a single edit. 513 characters is far past
    // the limit of 160, so a field that cut its input would show in the size check.
    QGuiApplication::clipboard()->setText(QString(513, QLatin1Char('n')));
    name->setFocus();
    QTest::keySequence(name, QKeySequence::Paste);
    EXPECT_EQ(name->text().size(), 513);
    // The limit belongs to the step and not to the field: the press is refused with the limit in
    // the message, and nothing typed is lost.
    rig.pressPrimary();
    EXPECT_EQ(rig.wizard().step(), 0);
    EXPECT_EQ(rig.wizard().shownError(), "Store name cannot exceed 160 characters.");
    // Exactly 160 characters pass, so the limit itself is allowed.
    rig.type(name, QString(160, QLatin1Char('n')));
    rig.pressPrimary();
    EXPECT_EQ(rig.wizard().step(), 1) << rig.wizard().shownError().toStdString();
}

TEST(OnboardingWizard, CreateChecksEachStepAsTypedAndEndsInTheWorkspace) {
    WizardRig rig({}, [](test::ControllerFixture& fixture) {
        // A manager who already holds PIN 3003, for the case further down where the owner picks a
        // PIN that is in use.
        fixture.addStaff("mgr_kwame", UserRole::manager, "3003", std::nullopt, "Kwame Ofori");
    });
    OnboardingWizard& wizard = rig.wizard();
    rig.choose(OnboardingFlow::createNewShop);
    // A name of spaces alone counts as missing, although the field is not empty.
    rig.type(rig.fields().storeName(), QStringLiteral("   "));
    rig.type(rig.fields().phone(), QStringLiteral("+233 24 555 0101"));
    rig.pressPrimary();
    EXPECT_EQ(wizard.step(), 0);
    EXPECT_EQ(wizard.shownError(), "Store name and phone number are required.");
    EXPECT_TRUE(wizard.flowBanner()->isVisible());
    EXPECT_EQ(wizard.flowBanner()->titleLabel()->text(), "Setup needs attention");
    rig.type(rig.fields().storeName(), QStringLiteral("Adom Provisions"));
    QTest::keyClick(rig.fields().storeName(), Qt::Key_Return);
    rig.waitIdle();
    ASSERT_EQ(wizard.step(), 1);
    // Moving on clears the error of the refused attempt, and the banner goes with it.
    EXPECT_TRUE(wizard.errorText().isEmpty());
    EXPECT_FALSE(wizard.flowBanner()->isVisible());
    EXPECT_EQ(wizard.flowTitle()->text(), "Owner access");

    // Each row breaks one rule and meets the others, so the message can come from one check only:
    // no name, a blank email, a domain without a dot, a space inside the address.
    const struct {
        const char* name;
        const char* email;
        const char* error;
    } ownerCases[] = {
        {"", "ama@shop.gh", "Owner name is required."},
        {"Ama Mensah", "  ", "Owner email is required for account setup."},
        {"Ama Mensah", "ama@shop", "Enter a valid owner email."},
        {"Ama Mensah", "ama mensah@shop.gh", "Enter a valid owner email."},
    };
    // The rows share one wizard, so both fields are typed again each time. The last row leaves a
    // good owner name behind, which is why only the email is replaced after the loop.
    for (const auto& c : ownerCases) {
        rig.type(rig.fields().ownerName(), QString::fromUtf8(c.name));
        rig.type(rig.fields().ownerEmail(), QString::fromUtf8(c.email));
        rig.pressPrimary();
        EXPECT_EQ(wizard.step(), 1) << c.error;
        EXPECT_EQ(wizard.shownError(), QString::fromUtf8(c.error));
    }
    // An address with more than one dot in its domain is accepted, unlike "ama@shop" above.
    rig.type(rig.fields().ownerEmail(), QStringLiteral("ama@mail.shop.gh"));
    rig.pressPrimary();
    ASSERT_EQ(wizard.step(), 2);
    EXPECT_EQ(wizard.primaryButton()->text(), "Done");

    // Kept for comparison after the loop: the PIN checks must refuse within the wizard, before a
    // command has touched the status message.
    const std::string statusBefore = rig.controller().statusMessage();
    // The PIN and its confirmation are equal in the rows that test something else, so a mismatch
    // cannot hide the expected message. In the last row "2a4" becomes "24", which equals its
    // confirmation and fails on length alone.
    const struct {
        const char* pin;
        const char* confirm;
        const char* error;
    } pinCases[] = {
        {"123", "123", "PIN must be exactly 4 digits."},
        {"2468", "2469", "PIN and confirmation do not match."},
        {"3003", "3003", "This PIN is already used by another staff member."},
        // Letters never reach the field.
        {"2a4", "24", "PIN must be exactly 4 digits."},
    };
    for (const auto& c : pinCases) {
        rig.type(rig.fields().staffPin(), QString::fromUtf8(c.pin));
        rig.type(rig.fields().staffPinConfirm(), QString::fromUtf8(c.confirm));
        rig.pressPrimary();
        EXPECT_EQ(wizard.step(), 2) << c.error;
        EXPECT_EQ(wizard.shownError(), QString::fromUtf8(c.error));
    }
    EXPECT_EQ(rig.fields().staffPin()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rig.controller().statusMessage(), statusBefore) << "no command ran";
    EXPECT_FALSE(rig.controller().currentOperator().has_value());

    rig.type(rig.fields().staffPin(), QStringLiteral("2468"));
    rig.type(rig.fields().staffPinConfirm(), QStringLiteral("2468"));
    QTest::keyClick(rig.fields().staffPinConfirm(), Qt::Key_Return);
    rig.waitIdle();
    // The finished setup opens the workspace with the new owner already signed in as admin, with
    // no login in between. The wizard has left the screen, so the remaining checks read the
    // controller.
    ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::workspace) << rig.controller().statusMessage();
    ASSERT_TRUE(rig.controller().currentOperator().has_value());
    EXPECT_EQ(rig.controller().currentOperator()->displayName, "Ama Mensah");
    EXPECT_EQ(rig.controller().currentOperator()->role, UserRole::admin);
    EXPECT_EQ(rig.controller().storeProfile().name, "Adom Provisions");
    EXPECT_EQ(rig.controller().storeProfile().email.value_or(""), "ama@mail.shop.gh");
}

TEST(OnboardingWizard, ABlockedCreateTileIsDimmedShowsWhyAndIgnoresClicks) {
    WizardRig rig({}, test::putInJoinShopMode);
    OnboardingWizard& wizard = rig.wizard();
    OnboardingFlowTile* create = wizard.tiles()[0];
    // The expected sentence is taken from the controller, so tile and rule cannot drift apart. It
    // must not be empty, or the comparison below would also pass for a tile that says nothing.
    const QString blocker = QString::fromStdString(rig.controller().onboarding().createNewShopBlocker().value_or(""));
    ASSERT_FALSE(blocker.isEmpty());
    EXPECT_FALSE(create->isEnabled());
    EXPECT_EQ(create->textLabel()->text(), blocker);
    // The colour is resolved from the tile's own theme, so the check holds in light and dark
    // alike.
    EXPECT_EQ(create->textLabel()->textColor(), color(appColors(create).danger));
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(create->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(dim->isEnabled());
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.58);
    // The blocker sentence may wrap to two lines; the tile grows to show them whole.
    for (const int width : {1366, 1024}) {
        rig.shell().resize(width, 600);
        test::settleEvents();
        ElidedLabel* text = create->textLabel();
        // heightForWidth gives the height the wrapped sentence needs at its present width; the
        // label must have at least that much.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << width;
        // The label's bottom edge is mapped into the tile's coordinates, because a label tall
        // enough for its text could still be cut off by the tile.
        EXPECT_LE(text->mapTo(create, QPoint(0, text->height())).y(), create->height()) << width;
    }
    // The click goes to the disabled tile itself, and no flow may open from it.
    rig.choose(OnboardingFlow::createNewShop);
    EXPECT_FALSE(wizard.selectedFlow().has_value());
    // The warning colour belongs to the blocked tile; the join tile keeps the muted one and still
    // opens its flow.
    EXPECT_EQ(wizard.tiles()[1]->textLabel()->textColor(), color(appColors(create).inkMuted));
    rig.choose(OnboardingFlow::joinExistingShop);
    EXPECT_EQ(wizard.selectedFlow(), OnboardingFlow::joinExistingShop);
}

TEST(OnboardingWizard, BackAsksOnlyWhenADraftWouldBeLost) {
    WizardRig rig;
    OnboardingWizard& wizard = rig.wizard();

    // Join, with only the device name changed: asked; keeping leaves everything, discarding restores the name.
    rig.choose(OnboardingFlow::joinExistingShop);
    EXPECT_EQ(rig.fields().joinDeviceName()->text(), "Cashier 2");
    std::vector<QString> pills;
    for (OnboardingStepPill* pill : wizard.stepper()->pills()) pills.push_back(pill->label());
    EXPECT_EQ(pills, (std::vector<QString>{"Code", "Device", "Join"}));
    EXPECT_TRUE(wizard.stepper()->pills()[0]->isCurrent());
    // A step not yet reached is neither current nor done.
    EXPECT_FALSE(wizard.stepper()->pills()[1]->isCurrent() || wizard.stepper()->pills()[1]->isDone());
    rig.type(rig.fields().joinDeviceName(), QStringLiteral("Till 4"));
    // The staff name is emptied too, yet the message is about the setup code: the code is checked
    // first.
    rig.type(rig.fields().joinOperatorName(), QString());
    rig.pressPrimary();
    EXPECT_EQ(wizard.shownError(), "Setup code is required to join an existing shop.");
    rig.pressBack();
    auto* ask = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("discardSetupDraft"));
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(labelTexts(ask).contains("Discard setup draft?"));
    EXPECT_EQ(ask->confirmButton()->text(), "Discard changes");
    EXPECT_EQ(ask->cancelButton()->text(), "Keep editing");
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    test::settleEvents();
    // Keeping the draft leaves the flow, the typed name and the error message as they were before
    // Back.
    EXPECT_EQ(wizard.selectedFlow(), OnboardingFlow::joinExistingShop);
    EXPECT_EQ(rig.fields().joinDeviceName()->text(), "Till 4");
    EXPECT_EQ(wizard.shownError(), "Setup code is required to join an existing shop.");
    rig.pressBack();
    ask = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("discardSetupDraft"));
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_FALSE(wizard.selectedFlow().has_value());
    EXPECT_TRUE(wizard.errorText().isEmpty());
    // Opening the flow again shows the default name, so the discard reset the field and did not
    // merely hide the page. With nothing changed, the next Back leaves without asking.
    rig.choose(OnboardingFlow::joinExistingShop);
    EXPECT_EQ(rig.fields().joinDeviceName()->text(), "Cashier 2");
    rig.pressBack();
    EXPECT_FALSE(wizard.selectedFlow().has_value());

    // Recover, with only the register name changed: straight back, and join shows the same name.
    rig.choose(OnboardingFlow::recoverExistingShop);
    EXPECT_EQ(rig.fields().registerName()->text(), "Cashier 2");
    rig.type(rig.fields().registerName(), QStringLiteral("Front counter"));
    rig.pressBack();
    // The register name on its own does not count as a draft here, so no question may be open.
    EXPECT_EQ(test::visibleDialog<AppConfirmationDialog>(), nullptr);
    EXPECT_FALSE(wizard.selectedFlow().has_value());
    rig.choose(OnboardingFlow::importSetupPack);
    // The device name is shared between flows: what was typed for recovery is offered again in the
    // import flow.
    EXPECT_EQ(rig.fields().importDeviceName()->text(), "Front counter");

    // Back at the create flow's PIN step goes to the owner step and keeps the PINs.
    WizardRig create;
    reachPinStep(create);
    create.type(create.fields().staffPin(), QStringLiteral("2468"));
    // The confirmation is left at two digits on purpose: going back must keep even a value that
    // would not pass the step.
    create.type(create.fields().staffPinConfirm(), QStringLiteral("24"));
    create.pressBack();
    EXPECT_EQ(create.wizard().step(), 1);
    EXPECT_EQ(create.wizard().flowTitle()->text(), "Owner access");
    EXPECT_TRUE(create.wizard().stepper()->pills()[0]->isDone());
    EXPECT_TRUE(create.wizard().stepper()->pills()[1]->isCurrent());
    // The owner step is still filled in, so a single press returns to the PIN step.
    create.pressPrimary();
    EXPECT_EQ(create.fields().staffPin()->text(), "2468");
    EXPECT_EQ(create.fields().staffPinConfirm()->text(), "24");
}

TEST(OnboardingWizard, RestoreRefusesAFileThatIsNotABackupAndStaysAtTheChoice) {
    test::TempDir dir;
    const std::string notABackup = (dir / "shop.db").string();
    {
        // The inner block closes the file, so its text is on disk before the wizard reads it.
        std::ofstream file(notABackup);
        file << "a list of prices, not a database";
    }
    WizardRig rig;
    rig.choose(OnboardingFlow::restoreFromBackup);
    OnboardingWizard& wizard = rig.wizard();
    EXPECT_EQ(wizard.flowBadge()->label(), "Protected");
    EXPECT_EQ(wizard.flowBadge()->tone(), StatusTone::warning);
    QTest::mouseClick(rig.fields().chooseBackupFileButton(), Qt::LeftButton);
    auto* dialog = test::waitForDialog<QFileDialog>(QStringLiteral("chooseBackupFileDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Choose backup file");
    // fileNameEdit is the object name of the name box in Qt's own file dialog. The lookup
    // therefore needs that dialog and not the platform's native one, which has no such child
    // widget.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, QString::fromStdString(notABackup));
    QTest::keyClick(name, Qt::Key_Return);
    // The dialog hands its choice over through the event loop, so the test waits until the draft
    // holds a path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.draft().selectedBackup.isEmpty(); }, 5000));
    test::settleEvents();
    rig.pressPrimary();
    // The choice of a file is accepted without a look at its content; the press is what verifies
    // it and refuses, before the wizard leaves its first step.
    EXPECT_EQ(wizard.shownError(), "This backup could not be verified: Backup file is empty or incomplete.");
    EXPECT_EQ(wizard.step(), 0);
    EXPECT_EQ(rig.shell().screen(), PosShellPage::Screen::onboarding);
    // A chosen backup is a draft worth asking about before the flow is left.
    rig.pressBack();
    auto* ask = test::waitForDialog<AppConfirmationDialog>(QStringLiteral("discardSetupDraft"));
    ASSERT_NE(ask, nullptr);
    // Closing the question without an answer counts as staying: the restore flow remains open.
    ask->reject();
    test::settleEvents();
    EXPECT_EQ(wizard.selectedFlow(), OnboardingFlow::restoreFromBackup);
}

TEST(OnboardingWizard, JoinShowsTheCommandsRefusalInPlainWords) {
    WizardRig rig;
    rig.choose(OnboardingFlow::joinExistingShop);
    OnboardingWizard& wizard = rig.wizard();
    // Text that is present but is no setup pack. It gets past the check for a missing code, so the
    // first refusal is about the staff name, and only the complete form reaches the join command.
    rig.type(rig.fields().setupCode(), QStringLiteral("CORVANSTEL-SETUP:not-a-pack"));
    rig.pressPrimary();
    EXPECT_EQ(wizard.shownError(), "Staff member name is required.");
    rig.type(rig.fields().joinOperatorName(), QStringLiteral("Kofi Boateng"));
    rig.type(rig.fields().joinPin(), QStringLiteral("5151"));
    rig.type(rig.fields().joinPinConfirm(), QStringLiteral("5151"));
    rig.pressPrimary();
    EXPECT_EQ(rig.shell().screen(), PosShellPage::Screen::onboarding);
    // Only the start of the message is fixed here; the rest comes from the command's own reason.
    EXPECT_TRUE(wizard.errorText().startsWith("Join shop failed: ")) << wizard.errorText().toStdString();
    // A refused join keeps the form, so the person corrects the code without typing the rest
    // again.
    EXPECT_EQ(rig.fields().joinOperatorName()->text(), "Kofi Boateng");
}

TEST(OnboardingWizard, ASetupFileFromASetUpRegisterJoinsAFreshOne) {
    test::TempDir files;
    const std::string packPath = (files / "adom-till.json").string();
    {
        // The register that writes the pack lives in its own block and is gone before the fresh
        // one starts, so the file is all that passes between them.
        test::ControllerFixture main;
        test::completeOnboarding(main.controller());
        ASSERT_TRUE(main.controller().currentOperator().has_value()) << main.controller().statusMessage();
        // waitFor turns the event loop until the export has finished. The result is the written
        // path, and an empty result fails the comparison with the status message as the reason.
        const auto written = QCoro::waitFor(main.controller().shopJoining().exportDeviceSetupPackFile(packPath));
        ASSERT_EQ(written.value_or(""), packPath) << main.controller().statusMessage();
    }

    WizardRig rig;
    rig.choose(OnboardingFlow::importSetupPack);
    OnboardingWizard& wizard = rig.wizard();
    EXPECT_FALSE(rig.fields().localDataConfirmation()->isVisible()) << "a fresh register holds no shop data";
    // With neither a file nor pasted details, the press names both ways to go on.
    rig.pressPrimary();
    EXPECT_EQ(wizard.shownError(), "Choose a setup file or paste the setup details.");

    QTest::mouseClick(rig.fields().chooseFileButton(), Qt::LeftButton);
    auto* dialog = test::waitForDialog<QFileDialog>(QStringLiteral("chooseSetupFileDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Choose setup file");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Setup files (*.json)"});
    // The path typed into the dialog's file name box, then Enter, as a person does.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, QString::fromStdString(packPath));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard.draft().selectedSetupFile.isEmpty(); }, 5000));
    test::settleEvents();
    EXPECT_EQ(rig.fields().selectedFile()->text(), QString::fromStdString(packPath));
    // Choosing a file also clears the error of the press before it.
    EXPECT_TRUE(wizard.errorText().isEmpty());
    // A second choice that is cancelled keeps the first.
    QTest::mouseClick(rig.fields().chooseFileButton(), Qt::LeftButton);
    dialog = test::waitForDialog<QFileDialog>(QStringLiteral("chooseSetupFileDialog"));
    ASSERT_NE(dialog, nullptr);
    // Cancelling must not be taken as choosing nothing, which would empty the draft.
    dialog->reject();
    test::settleEvents();
    EXPECT_EQ(wizard.draft().selectedSetupFile, QString::fromStdString(packPath));

    // Pasted details lose to the chosen file; a blank device name becomes "Linked cashier device".
    QTest::mouseClick(rig.fields().setupDetails()->viewport(), Qt::LeftButton);
    // Readable as JSON but no pack, so the join could not succeed from this text; the open
    // workspace below shows that the file was used.
    QTest::keyClicks(rig.fields().setupDetails(), QStringLiteral("{\"not\": \"a pack\"}"));
    rig.type(rig.fields().importDeviceName(), QString());
    rig.type(rig.fields().importOperatorName(), QStringLiteral("Kofi Boateng"));
    rig.type(rig.fields().importPin(), QStringLiteral("5151"));
    rig.type(rig.fields().importPinConfirm(), QStringLiteral("5151"));
    rig.pressPrimary();
    ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::workspace) << rig.controller().statusMessage();
    const auto& signedIn = rig.controller().currentOperator();
    ASSERT_TRUE(signedIn.has_value());
    EXPECT_EQ(signedIn->displayName, "Kofi Boateng");
    // The person who joins becomes a cashier, unlike the owner who creates a shop and becomes
    // admin.
    EXPECT_EQ(signedIn->role, UserRole::cashier);
    EXPECT_EQ(rig.controller().storeProfile().name, "Adom Provisions");
    EXPECT_EQ(rig.controller().terminalProfile().deviceLabel, "Linked cashier device");
    EXPECT_EQ(rig.controller().shopJoining().lastSetupPackImportPath().value_or(""), packPath);
}

// The key of a branch as the wizard's draft holds it: tenant, store and branch id joined by
// colons. The ids are those the fake cloud's customers carry.
constexpr const char* kOnlyBranch = "ct_1:cs_1:cb_1";

TEST(OnboardingWizard, RecoveryOverTheCloudEndsSignedIn) {
    test::qtApplication();
    auto cloud = test::recoveryCloud();
    WizardRig rig({{"TOLSA_POS_BACKEND", cloud->baseUrl().toString().toStdString()}});
    rig.choose(OnboardingFlow::recoverExistingShop);
    OnboardingWizard& wizard = rig.wizard();
    EXPECT_EQ(wizard.flowCard()->titleLabel()->text(), "Owner login");
    EXPECT_EQ(rig.fields().recoveryPassword()->echoMode(), QLineEdit::Password);
    // Typed before the first sign-in and checked at the very end, so the name has to survive the
    // refusals and the step back.
    rig.type(rig.fields().registerName(), QStringLiteral("Till 3"));

    // Refused sign-ins stay on the first step, in plain words.
    const struct {
        const char* email;
        const char* password;
        const char* shown;
    } refusals[] = {
        {"owner at shop", "correct horse", "Recover shop login failed: Enter a valid owner email."},
        {test::FakeCloud::kRecoveryEmail, "wrong horse!", "Recover shop login failed: The change could not be saved."},
    };
    for (const auto& c : refusals) {
        rig.type(rig.fields().recoveryEmail(), QString::fromUtf8(c.email));
        rig.type(rig.fields().recoveryPassword(), QString::fromUtf8(c.password));
        rig.pressPrimary();
        EXPECT_EQ(wizard.step(), 0) << c.shown;
        EXPECT_EQ(wizard.shownError(), QString::fromUtf8(c.shown));
        EXPECT_EQ(wizard.flowBanner()->messageLabel()->text(), QString::fromUtf8(c.shown));
    }

    // Two branches: the first is chosen; picking another and signing in again chooses the first once more.
    cloud->route("POST", "/api/domain/branches/list", [](const test::FakeRequest&) {
        return test::FakeAnswer::json(
            200,
            JsonMap{{"items", JsonMap::array({JsonMap{{"id", "cb_1"}, {"storeId", "cs_1"}, {"name", "Kumasi"}},
                                              JsonMap{{"id", "cb_2"}, {"storeId", "cs_1"}, {"name", "Tamale"}}})}});
    });
    // Only the password is typed again: the last refused row already left the right email in its
    // field.
    rig.type(rig.fields().recoveryPassword(), QString::fromUtf8(test::FakeCloud::kRecoveryPassword));
    rig.pressPrimary();
    ASSERT_EQ(wizard.step(), 1) << wizard.errorText().toStdString();
    EXPECT_EQ(wizard.flowTitle()->text(), "Choose business branch");
    QComboBox* branch = rig.fields().branch();
    ASSERT_EQ(branch->count(), 2);
    EXPECT_EQ(branch->currentIndex(), 0);
    EXPECT_TRUE(branch->itemText(1).endsWith(" / Tamale")) << branch->itemText(1).toStdString();
    EXPECT_EQ(wizard.draft().selectedBranch, kOnlyBranch);
    branch->setFocus();
    QTest::keyClick(branch, Qt::Key_Down);
    // The draft follows the list through the key stored with each item and not through the text
    // shown.
    EXPECT_EQ(wizard.draft().selectedBranch, branch->itemData(1).toString());
    rig.pressBack();
    EXPECT_EQ(wizard.step(), 0);
    // Back kept the email and password, so one press signs in again. The new sign-in resets the
    // choice to the first branch, in the draft and in the list alike.
    rig.pressPrimary();
    ASSERT_EQ(wizard.step(), 1);
    EXPECT_EQ(wizard.draft().selectedBranch, kOnlyBranch);
    EXPECT_EQ(branch->currentIndex(), 0);

    rig.pressPrimary();
    ASSERT_EQ(wizard.step(), 2);
    EXPECT_EQ(wizard.primaryButton()->text(), "Done");
    rig.type(rig.fields().recoveryOwnerName(), QStringLiteral("Adwoa Owusu"));
    rig.type(rig.fields().newPin(), QStringLiteral("4826"));
    // Two digits swapped, so the length is right and only the comparison can refuse it.
    rig.type(rig.fields().newPinConfirm(), QStringLiteral("4862"));
    rig.pressPrimary();
    EXPECT_EQ(wizard.shownError(), "PIN and confirmation do not match.");
    rig.type(rig.fields().newPinConfirm(), QStringLiteral("4826"));
    rig.pressPrimary();
    ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::workspace) << rig.controller().statusMessage();
    ASSERT_TRUE(rig.controller().currentOperator().has_value());
    EXPECT_EQ(rig.controller().currentOperator()->displayName, "Adwoa Owusu");
    EXPECT_EQ(rig.controller().terminalProfile().deviceLabel, "Till 3");
    // One registration for the whole run: the refused logins, the second sign-in and the
    // mismatched PIN must not register the till.
    ASSERT_EQ(cloud->requestsTo("/api/domain/devices/register").size(), 1u);
}

// A baseline of several steps: the wizard shows how far the write has come while the window keeps turning, and
// the shop opens with every record.
TEST(OnboardingWizard, ARecoveryShowsTheProgressOfItsBaselineWrite) {
    test::qtApplication();
    // Two full steps and one record over: 2 * 200 + 1 = 401, so the last step writes a single
    // customer.
    constexpr int kCustomers = 2 * CloudRecoveryBaseline::kItemsPerStep + 1;
    auto cloud = test::recoveryCloud(kCustomers);
    WizardRig rig({{"TOLSA_POS_BACKEND", cloud->baseUrl().toString().toStdString()}});
    rig.fillRecoveryUpToDone();
    if (::testing::Test::HasFatalFailure()) return;
    // The wizard may be deleted while the recovery runs. A QPointer turns null when its widget
    // goes, so the callback and the final check can test for it.
    const QPointer<QProgressBar> bar = rig.wizard().recoveryProgress();
    const QPointer<ElidedLabel> caption = rig.wizard().recoveryProgressText();
    EXPECT_FALSE(bar->isVisible());

    // Each turn of the event loop notes what the progress row shows, once per change.
    QStringList seen;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // Before the write starts the row is hidden, and after it the bar may be gone; such turns
        // are not noted.
        if (!bar || !bar->isVisible()) return;
        EXPECT_TRUE(caption->isVisible());
        // A visible row means the recovery command is still running.
        EXPECT_TRUE(rig.controller().isBusy());
        const QString shown = QStringLiteral("%1/%2 %3").arg(bar->value()).arg(bar->maximum()).arg(caption->text());
        // Many turns can pass between two steps, so a text equal to the last noted one is skipped.
        // What remains is one entry per step.
        if (seen.isEmpty() || seen.back() != shown) seen << shown;
    });
    turn.start();
    rig.pressPrimary();
    turn.stop();

    // The full list is compared, so a step that was skipped, repeated or shown out of order fails.
    // The bar counts records written, not steps.
    EXPECT_EQ(seen, (QStringList{"200/401 Restoring shop records: 200 of 401",
                                 "400/401 Restoring shop records: 400 of 401",
                                 "401/401 Restoring shop records: 401 of 401"}));
    ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::workspace) << rig.controller().statusMessage();
    EXPECT_EQ(rig.controller().currentOperator()->displayName, "Adwoa Owusu");
    // The count comes from the store itself, because a bar that reached its end does not prove
    // that the records were kept.
    EXPECT_EQ(ControllerInternals::context(rig.controller()).repository->listCustomers("cb_1", "cs_1", "ct_1").size(),
              static_cast<std::size_t>(kCustomers));
    EXPECT_TRUE(!bar || !bar->isVisible());
}

// The shop, its owner and its identity are written together: a create whose identity write fails leaves the
// wizard on its last step with the failure, never a login that nobody can pass.
TEST(OnboardingWizard, ACreateWhoseIdentityWriteFailsStaysOnItsLastStep) {
    // Run once on a plain register and once with sample accounts, since seeded staff must not make
    // a failed create look like a shop with a login.
    for (const test::Variables& variables : {test::Variables{}, kSampleAccounts}) {
        WizardRig rig(variables);
        // The address is kept to show later that the failure updated this wizard and did not build
        // a new one.
        OnboardingWizard* wizard = &rig.wizard();
        reachPinStep(rig);
        {
            // A second connection to the register's database file, closed at the end of the block,
            // before the press that has to write. The trigger aborts each insert into
            // device_registrations, so the identity write is the one that fails.
            SQLite::Database db(rig.controller().databasePath(), SQLite::OPEN_READWRITE);
            db.exec(
                "CREATE TRIGGER test_refuse_registration BEFORE INSERT ON device_registrations "
                "BEGIN SELECT RAISE(ABORT, 'registration refused'); END");
        }
        rig.type(rig.fields().staffPin(), QStringLiteral("2468"));
        rig.type(rig.fields().staffPinConfirm(), QStringLiteral("2468"));
        rig.pressPrimary();
        ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::onboarding) << variables.size();
        // No login screen may appear: no owner was stored who could sign in there.
        EXPECT_EQ(rig.shell().loginScreen(), nullptr);
        EXPECT_EQ(&rig.wizard(), wizard) << "the same wizard, updated in place";
        EXPECT_EQ(wizard->step(), 2);
        EXPECT_EQ(wizard->shownError(), "Store setup failed: The change could not be saved.");
        EXPECT_TRUE(wizard->flowBanner()->isVisible());
        // The PIN and the draft are still in place, so the later press needs no typing.
        EXPECT_EQ(rig.fields().staffPin()->text(), "2468");
        EXPECT_EQ(wizard->draft().ownerEmail, "ama@shop.gh");
        EXPECT_FALSE(rig.controller().currentOperator().has_value());
        EXPECT_TRUE(wizard->primaryButton()->isEnabled());

        // Once the store accepts the write, the same press finishes the setup.
        {
            SQLite::Database db(rig.controller().databasePath(), SQLite::OPEN_READWRITE);
            db.exec("DROP TRIGGER test_refuse_registration");
        }
        // This press goes through the whole create again. It can succeed only if the failed
        // attempt left nothing behind that blocks a new shop.
        rig.pressPrimary();
        ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::workspace) << rig.controller().statusMessage();
        EXPECT_EQ(rig.controller().currentOperator()->displayName, "Ama Mensah");
    }
}

}  // namespace
}  // namespace pos

namespace pos {
namespace {

// On a 1024x600 screen the wizard scrolls; no page squashes its fields below what they need.
TEST(OnboardingWizard, AShortScreenScrollsRatherThanSquashingFields) {
    for (const OnboardingFlow flow : {OnboardingFlow::restoreFromBackup, OnboardingFlow::createNewShop}) {
        // The window opens at the small size from the start, so the first layout is already the
        // short one.
        WizardRig rig({}, {}, {1024, 600});
        rig.choose(flow);
        test::settleEvents();
        int checked = 0;
        // Only visible line edits and tool buttons are measured; fields on the flow's other pages
        // are hidden and have no meaningful height.
        for (QWidget* control : rig.fields().findChildren<QWidget*>()) {
            if (!control->isVisible() || !(qobject_cast<QLineEdit*>(control) || qobject_cast<QToolButton*>(control)))
                continue;
            ++checked;
            // minimumSizeHint is the least height the control itself asks for, so the check
            // follows the font and style without a fixed number of pixels.
            EXPECT_GE(control->height(), control->minimumSizeHint().height()) << control->accessibleName().toStdString();
        }
        // Without this the test would pass on a page where no control matched.
        EXPECT_GT(checked, 0);
    }
}

}  // namespace
}  // namespace pos
