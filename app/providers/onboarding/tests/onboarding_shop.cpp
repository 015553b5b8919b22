/*
 * Shared set-up for the onboarding tests: a valid shop input, helpers that run controller
 * coroutines to their end, and a register wired to a fake cloud. CloudRegister starts the cloud
 * first and passes its address and key to the fixture as variables.
 */
#include "providers/onboarding/tests/onboarding_shop.h"

#include <qcoro/qcorotask.h>

#include "data_remote/cloud_service_ports.h"

namespace pos::test {

// Passes the input rules as it stands, so a test changes just the field it is about.
OwnerOnboardingInput newShopInput() {
    return OwnerOnboardingInput{.storeName = "Adom Provisions",
                                .phone = "+233 24 555 0101",
                                .address = "12 Ring Road, Osu",
                                .ownerName = "Ama Mensah",
                                .ownerEmail = "ama@shop.gh",
                                .pin = "2468",
                                .taxProfileCode = "ghana_vat_2026",
                                .productEdition = DesktopProductEdition::pos};
}

void runToEnd(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }
bool runToEnd(QCoro::Task<bool> task) { return QCoro::waitFor(std::move(task)); }

void completeOnboarding(DemoPosController& controller, OwnerOnboardingInput input) {
    runToEnd(controller.onboarding().completeOwnerOnboarding(std::move(input)));
}

CloudRegister::CloudRegister(const Variables& extra) {
    qtApplication();
    _cloud = std::make_unique<FakeCloud>();
    Variables variables = {{"TOLSA_POS_BACKEND", _cloud->baseUrl().toString().toStdString()},
                           {"TOLSA_POS_CLOUD_TENANT_PROVISIONING_KEY", kProvisioningKey},
                           {"TOLSA_POS_ENABLE_SAMPLE_DATA", "true"}};
    // Appended after the defaults; an entry with the same name does not replace the earlier one in
    // the list.
    for (const auto& entry : extra) variables.push_back(entry);
    _fixture = std::make_unique<ControllerFixture>(variables);
}

// Call it before the onboarding under test: the old client is destroyed here.
void CloudRegister::shortenProvisioningTimeout(std::chrono::milliseconds timeout) {
    ControllerInternals::cloudPorts(controller())->tenantProvisioning =
        std::make_unique<HttpTenantProvisioningBackend>(_cloud->baseUrl(), kProvisioningKey, timeout);
}

}  // namespace pos::test
