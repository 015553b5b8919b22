#pragma once

#include <ctime>
#include <optional>

#include "test_support/scoped_environment.h"

namespace pos::test {

// Sets the process time zone (POSIX TZ text, e.g. "UTC-1" for one hour east of UTC) for the scope's life.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        _tz.emplace("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        _tz.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnvironmentVariable> _tz;
};

}  // namespace pos::test
