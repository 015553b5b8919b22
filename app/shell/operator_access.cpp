#include "shell/operator_access.h"

#include <algorithm>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

bool isAuthenticated(const DemoPosController& controller) { return controller.signIn().isAuthenticated(); }

PinAuthAttemptStatus pinAuthStatus(DemoPosController& controller) { return controller.signIn().authStatusForPin(); }

int pinAttemptsBeforeLock(DemoPosController& controller) { return controller.signIn().pinAttemptsBeforeLock(); }

bool authenticateByPin(DemoPosController& controller, const std::string& pin) {
    return controller.signIn().authenticateByPin(pin);
}

void logout(DemoPosController& controller) { controller.signIn().logout(); }

bool operatorHasPermission(const DemoPosController& controller, StaffPermission permission) {
    return controller.signIn().hasPermission(permission);
}

bool operatorCanManageUsers(const DemoPosController& controller) { return controller.signIn().canManageUsers(); }

bool operatorHasOpenShift(const DemoPosController& controller) {
    const auto& session = const_cast<DemoPosController&>(controller).context().currentSession;
    return isAuthenticated(controller) && session && session->isOpen();
}

bool needsOwnerOnboarding(const DemoPosController& controller) {
    auto& context = const_cast<DemoPosController&>(controller).context();
    const SyncContext& scope = context.syncContext;
    const auto users = context.repository->listUsers(std::nullopt, std::nullopt, scope.storeId, scope.tenantId);
    return std::none_of(users.begin(), users.end(), [](const UserAccount& user) { return user.isActive; });
}

bool restartRequired(const DemoPosController& controller) {
    return const_cast<DemoPosController&>(controller).context().storeReleasedForRestore;
}

bool isPaymentEntryOpen(const DemoPosController& controller) {
    return const_cast<DemoPosController&>(controller).context().isPaymentEntryOpen;
}

}  // namespace pos
