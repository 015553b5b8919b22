#pragma once

#include <functional>
#include <string>

namespace pos::test {

// The message of the StateError the action throws, or "" when it throws none (other exceptions pass through).
std::string stateErrorOf(const std::function<void()>& action);

}  // namespace pos::test
