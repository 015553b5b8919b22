#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace pos::test {

// Sets one environment variable for the scope's life and puts back what was there.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : _name(name) {
        if (const char* old = std::getenv(name)) _saved = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable() {
        if (_saved) {
            setenv(_name.c_str(), _saved->c_str(), 1);
        } else {
            unsetenv(_name.c_str());
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string _name;
    std::optional<std::string> _saved;
};

}  // namespace pos::test
