#pragma once

#include "core_domain/value_objects/date_time.h"

namespace pos::test {

// A clock that says what the test sets.
class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime now = DateTime::utc(2024, 1, 1)) : _now(now) {}
    DateTime now() const override {
        const DateTime reading = _now;
        _now = _now.addMicros(_tickMicros);
        return reading;
    }
    void set(DateTime now) { _now = now; }
    void advanceSeconds(std::int64_t seconds) { _now = _now.addSeconds(seconds); }
    void advanceMicros(std::int64_t micros) { _now = _now.addMicros(micros); }
    // Each later reading moves the time on by this much after it is read (0, the default, stands still): for work
    // whose records are told apart by the instant they were made at, as on a real clock.
    void tickOnEveryRead(std::int64_t micros) { _tickMicros = micros; }

private:
    mutable DateTime _now;
    std::int64_t _tickMicros = 0;
};

}  // namespace pos::test
