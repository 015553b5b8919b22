/*
 * Turns a typed 4-digit PIN into a signed-in operator and answers who is at the till and what they
 * may do. An attempt passes the format check, the shared-PIN check and the lock check before the
 * PIN service is asked; a match may then get a newer hash, and completeSignIn takes up the shift,
 * audits the login and sets the welcome. The service works on a staff list read when it was built,
 * so it is rebuilt after an account changes, while its failure count and lock move to the new one
 * and into the lock file. The current operator is held here as a copy of the account.
 */
#include "providers/sign_in/sign_in.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "auth/pin_auth_service.h"
#include "auth/pin_hash.h"
#include "core_domain/services/crash_log_handler.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "platform/path_join.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/connectivity/support_session.h"
#include "providers/controller_context.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/identity/demo_shop.h"
#include "providers/shifts/shifts.h"

namespace pos {

namespace {

constexpr std::string_view kInvalidPin = "Enter a valid 4-digit operator PIN.";
constexpr std::string_view kAmbiguousPin =
    "PIN is assigned to more than one active operator in this tenant/store/branch. Ask an admin to reset one PIN.";
constexpr std::string_view kLoginFailed = "Login failed. Check the 4-digit operator PIN and try again.";
constexpr std::string_view kJustLocked = "Too many PIN attempts. PIN locked temporarily.";
constexpr std::string_view kSignInIncomplete =
    "Sign-in could not be completed because the register could not save it. Nobody is signed in; try again.";

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return text::asciiLower(a) < text::asciiLower(b);
}

}  // namespace

SignIn::SignIn(ControllerContext& context, Shifts& shifts, BackOffice& backOffice, HotelWorkspace& hotel,
               SupportSession& supportSession)
    : _context(context),
      _shifts(shifts),
      _backOffice(backOffice),
      _hotel(hotel),
      _supportSession(supportSession),
      _lockFile(platform::joinPath(context.config.resolvedDataDirectory(), PinLockFile::kFileName)) {
    // The context reaches sign-in through this raw pointer, so the destructor takes it back before
    // the object is gone.
    _context._signIn = this;
}

SignIn::~SignIn() { _context._signIn = nullptr; }

// --- Staff -----------------------------------------------------------------------------------------------------------

std::vector<UserAccount> SignIn::staffUsers() const {
    const SyncContext& scope = _context.syncContext;
    const std::string branchId = text::trim(scope.branchId);
    std::vector<UserAccount> users =
        _context.repository->listUsers(std::nullopt, scope.deviceId, scope.storeId, scope.tenantId);
    // An account without a branch counts as one of the empty branch, so it is listed only when the
    // scope's trimmed branch is empty too.
    std::erase_if(users, [&](const UserAccount& user) { return text::trim(user.branchId.value_or("")) != branchId; });
    std::stable_sort(users.begin(), users.end(), [](const UserAccount& a, const UserAccount& b) {
        if (!text::equalsIgnoreAsciiCase(a.displayName, b.displayName)) {
            return lessIgnoringCase(a.displayName, b.displayName);
        }
        if (!text::equalsIgnoreAsciiCase(a.username, b.username)) return lessIgnoringCase(a.username, b.username);
        // The id settles names that differ only in case, so "Anna" and "anna" with the same
        // username keep one order on every read.
        return a.id < b.id;
    });
    return users;
}

std::string SignIn::staffDisplayNameForId(const std::string& id) const { return staffNamer()(id); }

// The returned function owns its user list and scope ids and goes back to neither the repository
// nor the context. Unlike staffUsers, the read spans the store's devices, so staff of another
// register can be named as well.
std::function<std::string(const std::string&)> SignIn::staffNamer() const {
    const SyncContext& scope = _context.syncContext;
    return [users = _context.repository->listUsers(std::nullopt, std::nullopt, scope.storeId, scope.tenantId),
            scopeDeviceId = scope.deviceId, branchId = text::trim(scope.branchId),
            deviceId = text::trim(scope.deviceId)](const std::string& id) -> std::string {
        const std::string wanted = text::trim(id);
        if (wanted.empty()) return "Staff member";
        std::vector<const UserAccount*> candidates;
        for (const UserAccount& user : users) {
            if (text::trim(user.id) == wanted) candidates.push_back(&user);
        }
        // Several accounts can share a trimmed id, and the highest rank gives the name. An active
        // account of this device and branch scores 4+2+1=7 and a paused one 6, while an active
        // account of another device scores 1, so local staff win even when paused.
        const auto rank = [&](const UserAccount& user) {
            int value = 0;
            // Of the current branch exactly as staffUsers reads it.
            if (user.deviceId == std::optional(scopeDeviceId) && text::trim(user.branchId.value_or("")) == branchId) {
                value += 4;
            }
            if (text::trim(user.deviceId.value_or("")) == deviceId) value += 2;
            if (user.isActive) value += 1;
            return value;
        };
        std::stable_sort(candidates.begin(), candidates.end(), [&](const UserAccount* a, const UserAccount* b) {
            if (rank(*a) != rank(*b)) return rank(*a) > rank(*b);
            if (!text::equalsIgnoreAsciiCase(a->displayName, b->displayName)) {
                return lessIgnoringCase(a->displayName, b->displayName);
            }
            return lessIgnoringCase(a->username, b->username);
        });
        // A candidate with a blank display name is passed over for the next best one; the id is
        // used only when no candidate has a name.
        for (const UserAccount* user : candidates) {
            if (!text::isBlank(user->displayName)) return text::trim(user->displayName);
        }
        // The id "user-ab12cd34" is reduced to "userab12cd34", whose last six characters give
        // "Staff #12CD34". An id with six or fewer letters and digits is shown whole.
        const std::string alnum = text::keepAsciiAlnum(wanted);
        if (alnum.empty()) return "Staff member";
        return "Staff #" + text::asciiUpper(alnum.size() > 6 ? alnum.substr(alnum.size() - 6) : alnum);
    };
}

// --- PIN matching ----------------------------------------------------------------------------------------------------

bool SignIn::isFourDigitPin(const std::string& pin) {
    // Expects a trimmed PIN: " 1234" fails on its length here, which is why callers trim first.
    return pin.size() == 4 && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SignIn::accountMatchesPin(const UserAccount& account, const std::string& pin) {
    // These checks come before the hash comparison, so a paused account or a malformed hash costs
    // no slow hash.
    if (!account.isActive || !PinAuthService::isValidPinHash(account.pinHash)) return false;
    return PinAuthService::accountHoldsPin(account, pin);
}

std::vector<UserAccount> SignIn::activeUsersMatchingPin(const std::string& pin) const {
    // A malformed PIN matches nobody and returns before the staff are read.
    if (!isFourDigitPin(pin)) return {};
    std::vector<UserAccount> users = staffUsers();
    // Every stored hash has a salt of its own, so each account costs one slow hash: out-of-scope ones are skipped.
    std::erase_if(users, [&](const UserAccount& user) { return !inPinScope(user) || !accountMatchesPin(user, pin); });
    return users;
}

bool SignIn::inPinScope(const UserAccount& account) const {
    const SyncContext& scope = _context.syncContext;
    // The three ids are compared exactly, without the trimming staffUsers applies to the branch.
    // An account lacking one of them is out of scope even when the scope's own id is empty.
    return account.tenantId == std::optional(scope.tenantId) && account.storeId == std::optional(scope.storeId) &&
           account.branchId == std::optional(scope.branchId);
}

bool SignIn::hasAmbiguousActivePin(const std::string& pin) const {
    return activeUsersMatchingPin(text::trim(pin)).size() > 1;
}

bool SignIn::isPinAlreadyAssigned(const std::string& pin) const {
    const auto matches = activeUsersMatchingPin(text::trim(pin));
    // A PIN held only by a seeded sample account counts as free.
    return std::any_of(matches.begin(), matches.end(),
                       [&](const UserAccount& u) { return !demo_shop::isSeededAccountId(u.id); });
}

// --- Sign-in and sign-out --------------------------------------------------------------------------------------------

void SignIn::refreshAuthService() {
    const SyncContext& scope = _context.syncContext;
    // A running service hands over its own count and lock; the file is read only for the first
    // one. Starting from zero here would give fresh attempts after each staff save.
    const PinAuthService::AttemptState attempts =
        _authService ? _authService->attemptState() : _lockFile.load(_context.clock);
    _authService = std::make_unique<PinAuthService>(PinAuthService::Config{.branchId = scope.branchId,
                                                                           .storeId = scope.storeId,
                                                                           .tenantId = scope.tenantId,
                                                                           .users = staffUsers(),
                                                                           .attempts = attempts},
                                                    _context.clock);
}

PinAuthAttemptStatus SignIn::authStatusForPin() {
    if (!_authService) refreshAuthService();
    const PinAuthAttemptStatus status = _authService->statusFor();
    // Saved after the question too, so the file holds the same state as the service once the
    // status has been read.
    _lockFile.save(_authService->attemptState());
    return status;
}

int SignIn::pinAttemptsBeforeLock() {
    // This call also creates the service when there is none yet, which the next line relies on.
    // With a limit of 5 and two failures the answer is 3.
    if (!authStatusForPin().allowed) return 0;
    return std::max(0, PinAuthService::kMaxFailedAttempts - _authService->attemptState().failureCount);
}

std::string SignIn::lockedMessage(const PinAuthAttemptStatus& status) const {
    // Fractions of a second are dropped: 125.9 seconds left reads "2m 5s". No remaining time reads
    // "0m 0s".
    const auto remaining = status.remainingLockDuration(_context.clock).value_or(std::chrono::microseconds(0));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    return "Too many PIN attempts. Try again in " + std::to_string(seconds / 60) + "m " +
           std::to_string(seconds % 60) + "s.";
}

void SignIn::refuse(std::string message) {
    _context.setStatus(std::move(message));
    _context.notify();
}

bool SignIn::authenticateByPin(const std::string& rawPin) {
    const std::string pin = text::trim(rawPin);
    if (!isFourDigitPin(pin)) {
        refuse(std::string(kInvalidPin));
        return false;
    }
    // With two holders the PIN cannot tell who is signing in, so nobody is. This comes before the
    // lock check, so the shared-PIN message appears even while the register is locked.
    if (hasAmbiguousActivePin(pin)) {
        refuse(std::string(kAmbiguousPin));
        return false;
    }
    const PinAuthAttemptStatus before = authStatusForPin();
    if (!before.allowed) {
        refuse(lockedMessage(before));
        return false;
    }
    std::optional<UserAccount> account = _authService->authenticateByPin(pin);
    // Saved before the outcome is looked at, so a wrong PIN is already on file when its refusal is
    // shown.
    _lockFile.save(_authService->attemptState());
    if (!account) {
        // The status is asked again because this very failure may have been the one that set the
        // lock.
        refuse(std::string(_authService->statusFor().allowed ? kLoginFailed : kJustLocked));
        return false;
    }
    // Upgraded first, so the operator kept by completeSignIn carries the new hash.
    upgradePinHash(*account, pin);
    completeSignIn(*account);
    // Not awaited: the sell screen's room charge and the hotel page read the context once it arrives.
    if (_operator && _backOffice.desktopIncludesHotel()) _hotel.refreshHotelDesktopContextBestEffort();
    // completeSignIn reports failure by leaving no operator, so the operator is the result.
    return _operator.has_value();
}

void SignIn::upgradePinHash(UserAccount& account, const std::string& pin) {
    // A hash can be renewed only here, while the plain PIN that produced it is at hand.
    if (!account.pinHash || !pinHashNeedsUpgrade(*account.pinHash)) return;
    try {
        UserAccount upgraded = account;
        upgraded.pinHash = PinAuthService::hashPin(pin);
        // Local only: PIN hashes are no part of the staff record other registers or the cloud receive.
        _context.repository->saveUser(upgraded);
        // Replaced only after the store took the new hash; a failed save leaves the caller with
        // the old one. The PIN service is then rebuilt to check against the new hash.
        account = std::move(upgraded);
        refreshAuthService();
    } catch (const std::exception&) {
        // The old hash still verifies; the next sign-in tries again.
    }
}

void SignIn::refreshSignedInAccount(const UserAccount& account) {
    // The operator is a copy, so a saved change reaches it only through this call. Accounts with
    // another id are ignored.
    if (_operator && _operator->id == account.id) _operator = account;
}

void SignIn::completeSignIn(const UserAccount& account) {
    try {
        _operator = account;
        _shifts.takeUpShiftAtSignIn();
        _context.audit().record({.eventType = "auth.login",
                                 .entityType = "user",
                                 .entityId = account.id,
                                 .details = JsonMap{{"role", std::string(name(account.role))},
                                                    {"method", "pin_only"}}});
    } catch (const std::exception& error) {
        // Half a sign-in is worse than none: nobody stays signed in unaudited.
        _operator.reset();
        _shifts.forgetOpenShift();
        // A crash log that cannot be written must not keep the refusal below from being shown.
        try {
            writeSanitizedCrashEntry(_context.config.crashLogPath(),
                                     std::string("PIN sign-in could not be completed: ") + error.what(), std::nullopt);
        } catch (...) {
        }
        refuse(std::string(kSignInIncomplete));
        return;
    }
    // Raised only for a completed sign-in, and before welcome, which remembers the number for its
    // delayed callback.
    ++_signIns;
    welcome(account);
    _context.notify();
}

void SignIn::welcome(const UserAccount& account) {
    const std::string signedIn = account.displayName + " signed in.";
    const std::optional<StockAlertCounts> counts =
        _backOffice.stockAlertsEnabled() ? _backOffice.currentStockAlertCounts() : StockAlertCounts{};
    if (!counts) {
        // A large shop's counts are still being read: the welcome follows when they arrive, unless this sign-in
        // ended or something else was said meanwhile.
        _context.setStatus(signedIn);
        _backOffice.whenStockAlertsRead([this, signIn = _signIns, account, signedIn] {
            // The number matters beside the id: the same operator signing out and in again has a
            // new one, so the older callback stays silent.
            if (signIn != _signIns || !_operator || _operator->id != account.id) return;
            if (_context.statusMessage() == signedIn) welcome(account);
        });
        return;
    }
    const std::string summary = counts->summary();
    if (summary == BackOffice::kNoStockAlerts) {
        _context.setStatus(signedIn);
    } else {
        _context.setStatus("Welcome " + account.displayName + ". Stock alerts: " + summary);
    }
}

void SignIn::clearSignedInState() {
    // Sets no status and notifies nobody; callers do that once their own changes are made.
    _shifts.forgetOpenShift();
    _operator.reset();
    _context.abandonBasket();
}

void SignIn::logout() {
    // A support session is ended by its own route, ahead of the busy check below.
    if (_context.support.principal) {
        _supportSession.endNelbarSupportSession("lock");
        return;
    }
    if (_context.isBusy() || _context.isPaymentEntryOpen()) {
        // The operator, shift and basket stay as they are while a command or payment entry runs;
        // listeners are only told to look again.
        _context.notify();
        return;
    }
    clearSignedInState();
    _hotel.resetContext();
    _context.setStatus("Logged out");
    _context.notify();
}

// --- Permissions -----------------------------------------------------------------------------------------------------

bool SignIn::isAuthenticated() const {
    if (!_context.currentOperator()) return false;
    if (!_context.support.principal) return true;
    if (!_context.supportSessionLapsed()) return true;
    // A lapsed support session still counts while a command or payment entry is running, and stops
    // counting once both are over.
    return _context.isBusy() || _context.isPaymentEntryOpen();
}

bool SignIn::isManager() const { return _context.operatorIsManager(); }

bool SignIn::hasPermission(StaffPermission permission) const { return _context.operatorHasPermission(permission); }

bool SignIn::checkPermission(StaffPermission permission, const std::string& action) {
    try {
        _context.guard().requirePermission(permission, action);
        // A guard that does not throw is not yet a yes; the operator's permission still decides.
        return hasPermission(permission);
    } catch (const std::exception& error) {
        // Only the status line is set here; no notification follows from this method.
        _context.setStatus(CommandGuard::sanitizedReason(error));
        return false;
    }
}

}  // namespace pos
