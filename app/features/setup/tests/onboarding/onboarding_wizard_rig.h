#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>
#include <memory>

#include "features/setup/onboarding/onboarding_fields.h"
#include "features/setup/onboarding/onboarding_wizard.h"
#include "providers/updater/app_updater_service.h"
#include "shell/pos_shell_page.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "tests/controller_fixture.h"
#include "tests/widget_probe.h"

namespace pos::test {

// A cloud that registers a recovering till (for the owner's account token) and serves `customers` customers of
// shop cs_1, branch cb_1 in its pull.
std::unique_ptr<FakeCloud> recoveryCloud(int customers = 0);

// Leaves the register half-way through joining a shop: it may not create a new shop.
void putInJoinShopMode(ControllerFixture& fixture);

// The shell over a fresh register on a temporary store (first-run setup showing), as a window of a chosen size.
// `prepare` runs on the controller before the shell takes it.
class WizardRig {
public:
    explicit WizardRig(const Variables& extra = {}, const std::function<void(ControllerFixture&)>& prepare = {},
                       QSize size = {1366, 768});
    ~WizardRig();

    PosShellPage& shell() { return *_shell; }
    DemoPosController& controller() { return *_shell->controller(); }
    ControllerFixture& fixture() { return _fixture; }
    // The wizard on screen; fails the test when the shell shows something else.
    OnboardingWizard& wizard();
    OnboardingFields& fields() { return *wizard().fields(); }

    // Clicks the chooser tile of the flow.
    void choose(OnboardingFlow flow);
    // Replaces a field's text by typing, as a person does.
    void type(QLineEdit* field, const QString& text);
    // Clicks the primary button and waits until no command runs.
    void pressPrimary();
    void pressBack();
    // Recovers over `cloud`'s owner account up to its last step: signed in, the only branch kept, the owner's name
    // and PIN typed; Done is next.
    void fillRecoveryUpToDone();
    // Waits until the controller's command has ended.
    void waitIdle();

private:
    ControllerFixture _fixture;
    AppUpdaterService _updater;
    std::unique_ptr<PosShellPage> _shell;
};

}  // namespace pos::test
