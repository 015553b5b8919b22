/*
 * Answers the shell's questions about the operator and the register by forwarding them to the
 * controller's parts for sign-in, onboarding and selling. It keeps no state, so an answer holds
 * only for the moment of the call.
 */
#include "shell/operator_access.h"

#include "providers/demo_pos_controller.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

bool isAuthenticated(const DemoPosController& controller) { return controller.signIn().isAuthenticated(); }

PinAuthAttemptStatus pinAuthStatus(DemoPosController& controller) { return controller.signIn().authStatusForPin(); }

int pinAttemptsBeforeLock(DemoPosController& controller) { return controller.signIn().pinAttemptsBeforeLock(); }

bool authenticateByPin(DemoPosController& controller, const std::string& pin) {
    return controller.signIn().authenticateByPin(pin);
}

// Does not look at the basket: PosShellPage offers to hold open lines as a sale before it comes
// here.
void logout(DemoPosController& controller) { controller.signIn().logout(); }

bool operatorHasPermission(const DemoPosController& controller, StaffPermission permission) {
    return controller.signIn().hasPermission(permission);
}

bool operatorCanManageUsers(const DemoPosController& controller) { return controller.signIn().canManageUsers(); }

bool operatorHasOpenShift(const DemoPosController& controller) {
    const auto& session = controller.currentSession();
    // The session is tested before it is dereferenced, and an open one does not count while nobody
    // is signed in.
    return isAuthenticated(controller) && session && session->isOpen();
}

bool needsOwnerOnboarding(DemoPosController& controller) { return controller.onboarding().needsOwnerOnboarding(); }

// PosShellPage asks this before the sign-in state, so the restart screen also replaces a signed-in
// workspace.
bool restartRequired(const DemoPosController& controller) {
    return controller.restartRequired();
}

bool isPaymentEntryOpen(const DemoPosController& controller) {
    return controller.sellFlow().isPaymentEntryOpen();
}

}  // namespace pos
