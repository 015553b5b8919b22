/*
 * Drives the first-run wizard with real mouse and key events in a shown shell window. The
 * constructor prepares a register, hands its controller to the shell and shows it; the input
 * helpers then look the wizard up on each call, since the shell can replace it. Clicks let the
 * event loop settle before they return, and a primary press also waits for the command it started,
 * so a test can check the result on its next line. Two free functions make starting states: a
 * cloud to recover from and a register half-way through joining.
 */
#include "features/setup/tests/onboarding/onboarding_wizard_rig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "features/setup/onboarding/wizard_parts.h"
#include "providers/protection/protection.h"

namespace pos::test {

std::unique_ptr<FakeCloud> recoveryCloud(int customers) {
    auto cloud = std::make_unique<FakeCloud>();
    // Registration is granted to the account token alone; a request with another token gets 401,
    // so a recovery that registers has shown that it signed in first.
    cloud->route("POST", "/api/domain/devices/register", [](const FakeRequest& request) {
        if (request.header("authorization") != "Bearer account-token") {
            return FakeAnswer::json(401, JsonMap::object());
        }
        return FakeAnswer::json(200, JsonMap{{"id", "cd_recovered_1"}, {"registeredAt", "2026-03-02T09:00:00Z"}});
    });
    // Ids and names follow the index: the first is customer_0, "Efua 0". A count of zero adds no
    // customers to the pull.
    for (int i = 0; i < customers; ++i) {
        const std::string id = "customer_" + std::to_string(i);
        cloud->appendPullItem(JsonMap{{"entityType", "customer"},
                                      {"entityId", id},
                                      {"tenantId", "ct_1"},
                                      {"storeId", "cs_1"},
                                      {"branchId", "cb_1"},
                                      {"deviceId", "cd_recovered_1"},
                                      {"payload", JsonMap{{"id", id}, {"name", "Efua " + std::to_string(i)}}}});
    }
    return cloud;
}

void putInJoinShopMode(ControllerFixture& fixture) {
    ControllerContext& ctx = fixture.internals();
    ctx.repository->saveDeviceRegistration(
        DeviceRegistrationRecord{.localDeviceId = ctx.syncContext.deviceId,
                                 .deviceName = "Till 2",
                                 .deviceRole = "cashier",
                                 .setupMode = DeviceSetupMode::joinExistingShop,
                                 .registrationState = DeviceRegistrationState::joinLinked,
                                 .registeredAt = DateTime::utc(2024, 3, 1, 8)});
}

WizardRig::WizardRig(const Variables& extra, const std::function<void(ControllerFixture&)>& prepare, QSize size)
    : _fixture(extra), _updater(_fixture.config()) {
    // Must run before takeController, while the fixture still holds the controller to be prepared.
    if (prepare) prepare(_fixture);
    // The shared pointer around the unique one keeps the lambda below copyable and lets it see
    // that the controller has been handed out: after the first move the inner pointer is null.
    auto controller = std::make_shared<std::unique_ptr<DemoPosController>>(_fixture.takeController());
    PosShellOptions options;
    // The prepared controller first; a shell that opens the register anew gets a new one over the same folder.
    options.makeController = [this, controller] {
        return *controller ? std::move(*controller) : _fixture.openController();
    };
    _shell = std::make_unique<PosShellPage>(_updater, std::move(options));
    _shell->resize(size);
    _shell->show();
    // Key events and focus checks need an active window.
    QApplication::setActiveWindow(_shell.get());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(_shell.get(), 5000));
    settleEvents();
}

WizardRig::~WizardRig() {
    // The shell goes while the updater and the fixture it was built over still exist; the loop
    // then handles what its closing left queued.
    _shell.reset();
    settleEvents();
}

OnboardingWizard& WizardRig::wizard() {
    OnboardingWizard* wizard = _shell->onboardingWizard();
    EXPECT_NE(wizard, nullptr) << "first-run setup is not showing";
    // A reference cannot stand for a missing wizard, so the throw ends the test after the failure
    // is recorded.
    if (!wizard) throw std::runtime_error("first-run setup is not showing");
    return *wizard;
}

void WizardRig::choose(OnboardingFlow flow) {
    // The flow's enum value is the tile's index, so the two orders must stay the same.
    OnboardingFlowTile* tile = wizard().tiles().at(static_cast<std::size_t>(flow));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    settleEvents();
}

void WizardRig::type(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(8, field->height() / 2));
    // Selecting all and erasing first means an empty text leaves the field empty. Keys pass
    // through the field's own input rules, and nothing is waited for afterwards.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void WizardRig::waitIdle() {
    // A backup the shell started on its own refuses a restore until it ends: on a loaded machine it can outlast
    // the steps before one.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return !controller().isBusy() && !controller().protection().isBackupRunning(); }, 20000))
        << "the command did not end";
    settleEvents();
}

void WizardRig::pressPrimary() {
    QPushButton* primary = wizard().primaryButton();
    // A click on a disabled button does nothing, which would otherwise pass for a finished
    // command.
    EXPECT_TRUE(primary->isEnabled());
    QTest::mouseClick(primary, Qt::LeftButton);
    waitIdle();
}

void WizardRig::pressBack() {
    QTest::mouseClick(wizard().backButton(), Qt::LeftButton);
    settleEvents();
}

void WizardRig::fillRecoveryUpToDone() {
    choose(OnboardingFlow::recoverExistingShop);
    type(fields().recoveryEmail(), QString::fromUtf8(FakeCloud::kRecoveryEmail));
    type(fields().recoveryPassword(), QString::fromUtf8(FakeCloud::kRecoveryPassword));
    // The first press signs in (step 0 to 1), the second keeps the preselected branch (1 to 2).
    pressPrimary();
    pressPrimary();
    ASSERT_EQ(wizard().step(), 2) << wizard().errorText().toStdString();
    type(fields().recoveryOwnerName(), QStringLiteral("Adwoa Owusu"));
    type(fields().newPin(), QStringLiteral("4826"));
    type(fields().newPinConfirm(), QStringLiteral("4826"));
}

}  // namespace pos::test
