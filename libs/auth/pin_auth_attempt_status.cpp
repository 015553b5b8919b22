/*
 * Subtracts the given clock's present time from the stored lock end, so a lock already over gives
 * zero, not nullopt.
 */
#include "auth/pin_auth_attempt_status.h"

namespace pos {

std::optional<std::chrono::microseconds> PinAuthAttemptStatus::remainingLockDuration(const Clock& clock) const {
    if (!lockedUntil) return std::nullopt;
    const std::int64_t left = lockedUntil->microsecondsSinceEpoch() - clock.nowUtc().microsecondsSinceEpoch();
    return std::chrono::microseconds(left > 0 ? left : 0);
}

}  // namespace pos
