#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/pin_auth_attempt_status.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/staff_permission.h"
#include "providers/sign_in/pin_lock_file.h"

namespace pos {

class BackOffice;
class SupportSession;
class ControllerContext;
class HotelWorkspace;
class PinAuthService;
class Shifts;

// Who is at the till: PIN sign-in with its lock-out, sign-out, the staff of this branch, and the permission
// questions every screen and command asks. Reads never throw; authenticateByPin and logout set the status line
// and notify.
class SignIn {
public:
    SignIn(ControllerContext& context, Shifts& shifts, BackOffice& backOffice, HotelWorkspace& hotel,
           SupportSession& supportSession);
    ~SignIn();

    // --- Staff of this register -----------------------------------------------------------------------------
    // Accounts of the scope's tenant, store and device whose branch (trimmed) is the scope's, sorted by display
    // name and sign-in name without regard to case, then id.
    std::vector<UserAccount> staffUsers() const;
    // The name to show for a staff id on receipts, shifts and exports; "Staff #<last six>" for an unknown id.
    std::string staffDisplayNameForId(const std::string& id) const;
    // The same names of the staff as read now, read once for many ids; safe to call on any thread.
    std::function<std::string(const std::string&)> staffNamer() const;

    // --- Sign-in ------------------------------------------------------------------------------------------------
    // Trims the PIN. Completes (operator set, shift ready, "auth.login" audited) or leaves nobody signed in;
    // the status line says which. Format and shared-PIN refusals do not count towards the lock.
    bool authenticateByPin(const std::string& pin);
    // Whether an attempt is allowed now and, when locked, until when.
    PinAuthAttemptStatus authStatusForPin();
    // Wrong PINs that may still be tried before the lock: 5 after a success, 0 while locked.
    int pinAttemptsBeforeLock();
    bool hasAmbiguousActivePin(const std::string& pin) const;
    // Another active operator of this terminal's scope uses the PIN (the sample accounts never count).
    bool isPinAlreadyAssigned(const std::string& pin) const;
    // Locks the register; refused (with the sell-blocked cue) while a command or a payment entry runs.
    void logout();
    // Operator, shift, basket and selected customer cleared from memory (the shift stays open in the store).
    void clearSignedInState();
    // A new PIN service over staffUsers and the scope; the failure count and lock carry over.
    void refreshAuthService();

    // The operator signed in now; none while the register is locked.
    const std::optional<UserAccount>& signedInOperator() const { return _operator; }
    // Sign-ins completed so far: what was read for one sign-in is shown to that one only.
    std::uint64_t signIns() const { return _signIns; }
    // The owner a new shop's setup created, signed in without a PIN entry (setup audits it itself).
    void seatOperatorAfterSetup(const UserAccount& account) { _operator = account; }
    // The signed-in operator's account as saved again (staff management changed their own record).
    void refreshSignedInAccount(const UserAccount& account);

    // --- Permissions --------------------------------------------------------------------------------------------
    bool isAuthenticated() const;
    bool isManager() const;
    bool hasPermission(StaffPermission permission) const;
    // The same question for an action the operator asked for: a refusal is audited ("access.denied") and becomes
    // the status line. Never throws.
    bool checkPermission(StaffPermission permission, const std::string& action);
    bool canSell() const { return hasPermission(StaffPermission::sell); }
    bool canRefund() const { return hasPermission(StaffPermission::refund); }
    bool canAdjustStock() const { return hasPermission(StaffPermission::stockAdjust); }
    bool canManageProducts() const { return hasPermission(StaffPermission::productEdit); }
    bool canManagePurchases() const { return hasPermission(StaffPermission::purchaseManage); }
    bool canViewReports() const { return hasPermission(StaffPermission::reports); }
    bool canManageSettings() const { return hasPermission(StaffPermission::settings); }
    bool canRunBackups() const { return hasPermission(StaffPermission::backup); }
    bool canManageShifts() const { return hasPermission(StaffPermission::shiftManagement); }
    bool canManageUsers() const { return isManager() && hasPermission(StaffPermission::userManagement); }
    bool canManageBackupRecovery() const { return isManager() && hasPermission(StaffPermission::backup); }

    // Active and holding a valid hash of this PIN.
    static bool accountMatchesPin(const UserAccount& account, const std::string& pin);
    static bool isFourDigitPin(const std::string& pin);

private:
    std::vector<UserAccount> activeUsersMatchingPin(const std::string& pin) const;
    bool inPinScope(const UserAccount& account) const;
    std::string lockedMessage(const PinAuthAttemptStatus& status) const;
    void completeSignIn(const UserAccount& account);
    // The sign-in's status line, with the stock alert counts when alerts are on and there are some.
    void welcome(const UserAccount& account);
    // Replaces an unsalted or outdated stored hash after this PIN signed the account in.
    void upgradePinHash(UserAccount& account, const std::string& pin);
    void refuse(std::string message);

    friend class ControllerContext;
    friend struct ControllerInternals;

    ControllerContext& _context;
    Shifts& _shifts;
    BackOffice& _backOffice;
    HotelWorkspace& _hotel;
    SupportSession& _supportSession;
    PinLockFile _lockFile;
    std::unique_ptr<PinAuthService> _authService;
    std::optional<UserAccount> _operator{};
    std::uint64_t _signIns = 0;  // tells a welcome waiting for the stock alert counts whether its sign-in is current
};

}  // namespace pos
