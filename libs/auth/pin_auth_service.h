#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/pin_auth_attempt_status.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// PIN-only sign-in at the register: finds the one active account of the register's tenant, store and branch
// holding the PIN, and locks the whole register for 120 seconds after 5 failures. A failed PIN names no account,
// so failures are counted per register. The service keeps count and lock in memory; a caller that rebuilds it
// (new staff list, new scope, a restart) hands the previous attemptState() to the new one so the lock holds.
class PinAuthService {
public:
    static constexpr int kMaxFailedAttempts = 5;
    static constexpr std::int64_t kLockSeconds = 120;

    // The register's failure count and lock end.
    struct AttemptState {
        int failureCount = 0;
        std::optional<DateTime> lockedUntil{};

        bool operator==(const AttemptState&) const = default;
    };

    struct Config {
        std::optional<std::string> branchId{};
        std::optional<std::string> storeId{};
        std::optional<std::string> tenantId{};
        std::vector<UserAccount> users{};
        // Carried over from the service this one replaces; clear by default.
        AttemptState attempts{};
    };

    explicit PinAuthService(Config config, const Clock& clock = SystemClock::instance());

    // Clears a lock that has ended.
    PinAuthAttemptStatus statusFor();
    // The signed-in account, or nullopt. Nothing is evaluated while locked; no match or several matches count
    // as one failure.
    std::optional<UserAccount> authenticateByPin(const std::string& pin);
    // Active accounts of the register's scope holding the PIN, in the order given.
    std::vector<UserAccount> activeMatchesForPin(const std::string& pin) const;
    AttemptState attemptState() const { return {_failureCount, _lockedUntil}; }

    // The stored PIN form (callers trim first): a salted slow hash, see auth/pin_hash.h.
    static std::string hashPin(const std::string& pin);
    // True when the trimmed text is a stored PIN hash of the current or the older unsalted form.
    static bool isValidPinHash(const std::optional<std::string>& text);
    // The account's stored hash, or else its plain PIN of older data, is this PIN (trimmed by the caller).
    static bool accountHoldsPin(const UserAccount& user, const std::string& pin);

private:
    bool _matchesCurrentScope(const UserAccount& user) const;
    void _clearFailures();

    Config _config;
    const Clock* _clock;
    int _failureCount = 0;
    std::optional<DateTime> _lockedUntil{};
};

}  // namespace pos
