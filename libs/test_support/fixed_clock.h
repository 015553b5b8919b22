#pragma once

#include "core_domain/value_objects/date_time.h"

namespace pos::test {

// A clock that says what the test sets.
class FixedClock final : public Clock {
public:
    explicit FixedClock(DateTime now = DateTime::utc(2024, 1, 1)) : _now(now) {}
    DateTime now() const override { return _now; }
    void set(DateTime now) { _now = now; }
    void advanceSeconds(std::int64_t seconds) { _now = _now.addSeconds(seconds); }
    void advanceMicros(std::int64_t micros) { _now = _now.addMicros(micros); }

private:
    DateTime _now;
};

}  // namespace pos::test
