#pragma once

#include <string>

#include "auth/pin_auth_attempt_status.h"
#include "core_domain/enums/staff_permission.h"

namespace pos {

class DemoPosController;

// The sign-in state the shell's gates read, in one place so every screen asks the same question.
bool isAuthenticated(const DemoPosController& controller);
// Whether a PIN attempt may be made now, and the end of a lock.
PinAuthAttemptStatus pinAuthStatus(DemoPosController& controller);
// Wrong PINs that may still be tried before the register locks PIN sign-in; 0 while locked.
int pinAttemptsBeforeLock(DemoPosController& controller);
// Signs in by PIN; the controller leaves its answer in the status line.
bool authenticateByPin(DemoPosController& controller, const std::string& pin);
// Locks the register.
void logout(DemoPosController& controller);
bool operatorHasPermission(const DemoPosController& controller, StaffPermission permission);
// A manager-level operator (owner, admin or manager) holding User management.
bool operatorCanManageUsers(const DemoPosController& controller);
// The signed-in operator has an open shift (sign-in opens one).
bool operatorHasOpenShift(const DemoPosController& controller);
// First-run setup is due: the register has no owner set up yet (the check may repair and save the profiles).
bool needsOwnerOnboarding(DemoPosController& controller);
// A full restore replaced the database; only a restart continues.
bool restartRequired(const DemoPosController& controller);
// A payment entry is open on the Sell page.
bool isPaymentEntryOpen(const DemoPosController& controller);

}  // namespace pos
