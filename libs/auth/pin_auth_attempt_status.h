#pragma once

#include <chrono>
#include <optional>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// Whether a PIN sign-in attempt may be made now.
struct PinAuthAttemptStatus {
    bool allowed = true;
    // When the lock ends; set only when not allowed.
    std::optional<DateTime> lockedUntil{};

    // Null without a lock; otherwise the time left, never negative.
    std::optional<std::chrono::microseconds> remainingLockDuration(const Clock& clock = SystemClock::instance()) const;
};

}  // namespace pos
