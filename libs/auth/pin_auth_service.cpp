/*
 * Finds the one account in the register's scope that a PIN belongs to, and counts the tries that
 * find none or several. authenticateByPin asks statusFor first, which also drops a lock that has
 * run out, then scans the configured accounts and either clears the count or raises it. The count
 * and lock end are shared by these steps, so a check and its result belong to one uninterrupted
 * call.
 */
#include "auth/pin_auth_service.h"

#include <utility>

#include "auth/pin_hash.h"
#include "core_domain/crypto.h"
#include "core_domain/text.h"

namespace pos {
namespace {

// Null and blank both mean "no scope value"; anything else matches only itself, placeholders included.
bool sameScopeValue(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    const bool aMissing = text::isBlankOrNull(a);
    const bool bMissing = text::isBlankOrNull(b);
    if (aMissing || bMissing) return aMissing && bMissing;
    return *a == *b;
}

}  // namespace

// The clock is kept by address and must outlive the service. The count and lock are read from
// _config, not the moved-from parameter; this works because _config is declared, and so
// initialised, first.
PinAuthService::PinAuthService(Config config, const Clock& clock)
    : _config(std::move(config)),
      _clock(&clock),
      _failureCount(_config.attempts.failureCount),
      _lockedUntil(_config.attempts.lockedUntil) {}

std::string PinAuthService::hashPin(const std::string& pin) { return hashPinText(pin); }

bool PinAuthService::isValidPinHash(const std::optional<std::string>& text) { return isValidPinHashText(text); }

// A non-blank hash decides alone: when it does not match, the plain PIN is not tried.
bool PinAuthService::accountHoldsPin(const UserAccount& user, const std::string& pin) {
    const std::string storedHash = text::trim(user.pinHash.value_or(""));
    if (!storedHash.empty()) return pinMatchesHashText(pin, storedHash);
    if (!text::isBlankOrNull(user.pin)) return crypto::constantTimeEquals(pin, text::trim(*user.pin));
    return false;
}

PinAuthAttemptStatus PinAuthService::statusFor() {
    const DateTime now = _clock->nowUtc();
    if (_lockedUntil && _lockedUntil->isAfter(now)) return {.allowed = false, .lockedUntil = _lockedUntil};
    // The count goes with the ended lock; left at 5, it would make the very next failure lock the
    // register again.
    if (_lockedUntil) _clearFailures();
    return {.allowed = true, .lockedUntil = std::nullopt};
}

std::optional<UserAccount> PinAuthService::authenticateByPin(const std::string& pin) {
    if (!statusFor().allowed) return std::nullopt;
    auto matches = activeMatchesForPin(pin);
    if (matches.size() == 1) {
        _clearFailures();
        return std::move(matches.front());
    }
    ++_failureCount;
    // The fifth failure in a row takes the count to 5 and sets the lock, so a sixth call stops at
    // statusFor without hashing.
    if (_failureCount >= kMaxFailedAttempts) _lockedUntil = _clock->nowUtc().addSeconds(kLockSeconds);
    return std::nullopt;
}

std::vector<UserAccount> PinAuthService::activeMatchesForPin(const std::string& pin) const {
    const std::string entered = text::trim(pin);
    std::vector<UserAccount> matches;
    for (const auto& user : _config.users) {
        // The hash is the slow part: only accounts that could sign in here are tried.
        if (user.isActive && _matchesCurrentScope(user) && accountHoldsPin(user, entered)) matches.push_back(user);
    }
    return matches;
}

bool PinAuthService::_matchesCurrentScope(const UserAccount& user) const {
    return sameScopeValue(user.tenantId, _config.tenantId) && sameScopeValue(user.storeId, _config.storeId) &&
           sameScopeValue(user.branchId, _config.branchId);
}

void PinAuthService::_clearFailures() {
    _failureCount = 0;
    _lockedUntil.reset();
}

}  // namespace pos
