// Writes the first-run wizard's chooser and every flow page at three window sizes in the light and dark themes when
// POS_SCREENSHOT_DIR names a folder; otherwise it only checks that each fits and shows its texts whole.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "core_domain/json_text.h"
#include "design_system/theme/theme_scope.h"
#include "features/setup/tests/onboarding/onboarding_wizard_rig.h"
#include "providers/onboarding/recovery_baseline.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/qt_application.h"

namespace pos {
namespace {

void shoot(test::WizardRig& rig, const QString& name) {
    test::atTillSizes(rig.shell(), [&](QSize size, bool dark) {
        // The wizard is looked up afresh for each size and theme, so a shell that has left
        // first-run setup fails here with the rig's message and no other page is saved under this
        // name.
        OnboardingWizard& wizard = rig.wizard();
        // The text check comes before the picture and runs with or without a screenshot folder.
        // Its label names the failing case, such as "onboarding_join 1024 dark"; a light case
        // carries no suffix.
        test::expectTextFits(wizard, name.toStdString() + " " + std::to_string(size.width()) + (dark ? " dark" : ""));
        test::saveShot(rig.shell(), name, size, dark);
    });
}

TEST(OnboardingScreenshots, ChooserAndEveryFlowAtThreeSizesTwoThemes) {
    test::qtApplication();
    test::FakeCloud cloud;
    // Two branches of one store, so the recovery flow's branch step has a real choice to show.
    cloud.route("POST", "/api/domain/branches/list", [](const test::FakeRequest&) {
        return test::FakeAnswer::json(
            200,
            JsonMap{{"items", JsonMap::array({JsonMap{{"id", "cb_1"}, {"storeId", "cs_1"}, {"name", "Kumasi Central"}},
                                              JsonMap{{"id", "cb_2"}, {"storeId", "cs_1"}, {"name", "Tamale"}}})}});
    });
    // The fake cloud is declared before the rigs, so it is destroyed after them and still answers
    // while a shell closes.
    test::WizardRig rig({{"TOLSA_POS_BACKEND", cloud.baseUrl().toString().toStdString()}});
    shoot(rig, QStringLiteral("onboarding_chooser"));

    rig.choose(OnboardingFlow::createNewShop);
    // With only the phone typed, the step refuses to move on, and the next shot shows the page
    // with its error.
    rig.type(rig.fields().phone(), QStringLiteral("+233 24 555 0101"));
    rig.pressPrimary();
    shoot(rig, QStringLiteral("onboarding_create_store_error"));
    rig.type(rig.fields().storeName(), QStringLiteral("Adom Provisions"));
    rig.type(rig.fields().address(), QStringLiteral("12 Ring Road, Osu"));
    rig.pressPrimary();
    rig.type(rig.fields().ownerName(), QStringLiteral("Ama Mensah"));
    rig.type(rig.fields().ownerEmail(), QStringLiteral("ama@shop.gh"));
    shoot(rig, QStringLiteral("onboarding_create_owner"));
    rig.pressPrimary();
    // Two of the four digits, so the page is shown with a PIN half typed.
    rig.type(rig.fields().staffPin(), QStringLiteral("24"));
    shoot(rig, QStringLiteral("onboarding_create_pin"));
    // Three presses walk from the PIN step to the owner step, to the store step and then out of
    // the flow. The last one would lose the typed draft, so it opens the question instead of the
    // chooser.
    rig.pressBack();
    rig.pressBack();
    rig.pressBack();
    auto* ask = test::waitForDialog<QDialog>(QStringLiteral("discardSetupDraft"));
    ASSERT_NE(ask, nullptr);
    test::expectDialogFitsAndIsAnnounced(rig.shell(), *ask, "discard setup draft");
    const QString dir = qEnvironmentVariable("POS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        test::saveDialogOverPage(rig.shell(), *ask,
                                 dir + QStringLiteral("/dialog_onboarding_discard_1024x600_dark.png"));
    }
    ask->reject();
    test::settleEvents();

    // The first rig still holds its kept draft, so the other flows start on a new one. Nothing is
    // typed in them before Back, which therefore returns to the chooser without asking.
    test::WizardRig flows({{"TOLSA_POS_BACKEND", cloud.baseUrl().toString().toStdString()}});
    flows.choose(OnboardingFlow::joinExistingShop);
    shoot(flows, QStringLiteral("onboarding_join"));
    flows.pressBack();
    flows.choose(OnboardingFlow::importSetupPack);
    shoot(flows, QStringLiteral("onboarding_import"));
    flows.pressBack();
    flows.choose(OnboardingFlow::restoreFromBackup);
    // No backup is chosen, so the press cannot leave the step.
    flows.pressPrimary();
    shoot(flows, QStringLiteral("onboarding_restore"));
    flows.pressBack();
    flows.choose(OnboardingFlow::recoverExistingShop);
    shoot(flows, QStringLiteral("onboarding_recover_login"));
    flows.type(flows.fields().recoveryEmail(), QString::fromUtf8(test::FakeCloud::kRecoveryEmail));
    flows.type(flows.fields().recoveryPassword(), QString::fromUtf8(test::FakeCloud::kRecoveryPassword));
    flows.pressPrimary();
    // The shots below are named after later steps, so a failed sign-in has to end the test here,
    // with the wizard's own error.
    ASSERT_EQ(flows.wizard().step(), 1) << flows.wizard().errorText().toStdString();
    shoot(flows, QStringLiteral("onboarding_recover_branch"));
    flows.pressPrimary();
    shoot(flows, QStringLiteral("onboarding_recover_pin"));

    // A register already in join-shop mode: the create tile is dimmed and says why.
    test::WizardRig blocked({}, test::putInJoinShopMode);
    shoot(blocked, QStringLiteral("onboarding_chooser_blocked"));
}

// The recovery's progress row, caught between two steps of the baseline write: one recovery for each size and theme.
TEST(OnboardingScreenshots, RecoveryProgressAtThreeSizesTwoThemes) {
    test::qtApplication();
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1024, 600)}) {
            const std::string label = std::to_string(size.width()) + (dark ? " dark" : " light");
            // One record more than two full steps. At 200 records a step this is 401, and the bar
            // passes 200, 400 and 401, which leaves a value past the first step and short of the
            // end.
            auto cloud = test::recoveryCloud(2 * CloudRecoveryBaseline::kItemsPerStep + 1);
            test::WizardRig rig({{"TOLSA_POS_BACKEND", cloud->baseUrl().toString().toStdString()}}, {}, size);
            applyTheme(&rig.shell(), dark ? AppTheme::dark() : AppTheme::light());
            rig.fillRecoveryUpToDone();
            // A fatal assertion inside the helper only leaves the helper, so the caller has to
            // look for it and stop.
            if (::testing::Test::HasFatalFailure()) return;

            bool caught = false;
            // A timer of zero interval fires on each turn of the event loop. The wait inside
            // pressPrimary turns that loop, which lets this callback look at the window while the
            // recovery is still writing.
            QTimer turn;
            turn.setInterval(0);
            QObject::connect(&turn, &QTimer::timeout, [&] {
                // Past the first step: the turn that shows the row may come before its layout has been redone.
                OnboardingWizard* wizard = rig.shell().onboardingWizard();
                const QProgressBar* bar = wizard ? wizard->recoveryProgress() : nullptr;
                if (caught || !bar || !bar->isVisible() || bar->value() <= CloudRecoveryBaseline::kItemsPerStep) {
                    return;
                }
                // Set before the checks, so a tick that arrives while they run returns at once and
                // one picture is taken.
                caught = true;
                test::expectTextFits(*wizard, "recovery progress " + label);
                EXPECT_EQ(bar->accessibleName(), "Recovery progress");
                test::saveShotAsIs(rig.shell(), QStringLiteral("onboarding_recover_progress"), size, dark);
            });
            turn.start();
            rig.pressPrimary();
            turn.stop();
            EXPECT_TRUE(caught) << label;
            // A picture of the progress row is not enough: the recovery must also end in the
            // workspace.
            ASSERT_EQ(rig.shell().screen(), PosShellPage::Screen::workspace) << rig.controller().statusMessage();
        }
    }
}

}  // namespace
}  // namespace pos
