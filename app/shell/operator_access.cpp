#include "shell/operator_access.h"

#include <algorithm>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"

namespace pos {

bool isAuthenticated(const DemoPosController& controller) { return controller.currentOperator().has_value(); }

PinAuthAttemptStatus pinAuthStatus(DemoPosController&) { return {}; }

bool authenticateByPin(DemoPosController&, const std::string&) { return false; }

void logout(DemoPosController& controller) {
    controller.context().currentOperator.reset();
    controller.context().notify();
}

bool operatorHasPermission(const DemoPosController& controller, StaffPermission permission) {
    const auto& op = controller.currentOperator();
    return op && op->hasPermission(permission);
}

bool operatorCanManageUsers(const DemoPosController& controller) {
    const auto& op = controller.currentOperator();
    if (!op || op->role == UserRole::cashier) return false;
    return op->hasPermission(StaffPermission::userManagement);
}

bool operatorHasOpenShift(const DemoPosController&) { return false; }

bool needsOwnerOnboarding(const DemoPosController& controller) {
    auto& context = const_cast<DemoPosController&>(controller).context();
    const SyncContext& scope = context.syncContext;
    const auto users = context.repository->listUsers(std::nullopt, std::nullopt, scope.storeId, scope.tenantId);
    return std::none_of(users.begin(), users.end(), [](const UserAccount& user) { return user.isActive; });
}

bool restartRequired(const DemoPosController& controller) {
    return const_cast<DemoPosController&>(controller).context().storeReleasedForRestore;
}

bool isPaymentEntryOpen(const DemoPosController&) { return false; }

}  // namespace pos
