#pragma once

#include <memory>
#include <string>

#include "providers/onboarding/owner_onboarding.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/qt_application.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// The new shop every onboarding test creates.
OwnerOnboardingInput newShopInput();

// Runs the command to its end.
void completeOnboarding(DemoPosController& controller, OwnerOnboardingInput input = newShopInput());
void runToEnd(QCoro::Task<void> task);
bool runToEnd(QCoro::Task<bool> task);

// A fresh register with the sample accounts, set up offline first against the shared fake cloud (provisioning on,
// with its key).
struct CloudRegister {
    static constexpr const char* kProvisioningKey = "prov-key-7f3a";
    static constexpr const char* kProvisionPath = "/api/offline-onboarding/provision";

    explicit CloudRegister(const Variables& extra = {});

    FakeCloud& cloud() { return *_cloud; }
    ControllerFixture& fixture() { return *_fixture; }
    DemoPosController& controller() { return _fixture->controller(); }
    ControllerContext& context() { return _fixture->internals(); }
    // The provisioning client replaced by one that gives up after `timeout` (the controller's waits 12 s).
    void shortenProvisioningTimeout(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<FakeCloud> _cloud;
    std::unique_ptr<ControllerFixture> _fixture;
};

}  // namespace pos::test
