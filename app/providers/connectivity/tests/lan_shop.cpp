/*
 * Builds a signed-in register on top of a controller fixture and gives the LAN tests their shared
 * steps: a forced sync, a cloud link and a free port.
 */
#include "providers/connectivity/tests/lan_shop.h"

#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include "core_domain/entities/terminal_profile.h"
#include "data_local/repository/pos_repository.h"
#include "test_support/qt_application.h"

namespace pos::test {

LanRegister::LanRegister(const std::string& deviceId, const std::string& branchId, const Variables& extra) {
    // Comes first, so that the Qt application exists before the fixture does.
    qtApplication();
    Variables variables{{"TOLSA_POS_TENANT_ID", kTenant},
                        {"TOLSA_POS_STORE_ID", kStore},
                        {"TOLSA_POS_BRANCH_ID", branchId},
                        {"TOLSA_POS_DEVICE_ID", deviceId}};
    variables.insert(variables.end(), extra.begin(), extra.end());
    _fixture = std::make_unique<ControllerFixture>(variables);
    _fixture->addStaff("owner_" + deviceId, UserRole::owner, kOwnerPin);
    _fixture->signInWith(kOwnerPin);
}

void LanRegister::syncNow() { QCoro::waitFor(controller().connectivity().runPeriodicSyncProtection(true)); }

void LanRegister::linkToCloud() {
    // The copy is saved before it replaces the profile in memory, so both hold the same token,
    // such as "token-till_main".
    TerminalProfile terminal = context().terminalProfile;
    terminal.cloudProvisioningStatus = CloudProvisioningStatus::linked;
    terminal.deviceSyncToken = "token-" + terminal.deviceId;
    context().repository->saveTerminalProfile(terminal);
    context().terminalProfile = terminal;
}

std::uint16_t freeLanPort() {
    QTcpServer probe;
    // Port 0 lets the system choose. A result of 0 means that no port could be bound.
    if (!probe.listen(QHostAddress::AnyIPv4, 0)) return 0;
    const std::uint16_t port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace pos::test
