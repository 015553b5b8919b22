#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pos::test {

// Sets the process time zone (POSIX TZ text, e.g. "UTC-1" for one hour east of UTC) for the scope's life.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) _saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (_saved) {
            setenv("TZ", _saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> _saved;
};

}  // namespace pos::test
