/*
 * Runs a callback and turns a StateError into plain text that can be compared.
 */
#include "test_support/state_error.h"

#include "core_domain/errors.h"

namespace pos::test {

std::string stateErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const StateError& e) {
        return e.message();
    }
    return "";
}

}  // namespace pos::test
