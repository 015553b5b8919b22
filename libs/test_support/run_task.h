#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "test_support/qt_application.h"

// Driving coroutines from a test body. Coroutines run from the moment they are called, so a test whose coroutine
// starts a timer or a socket calls qtApplication() before it calls the coroutine.
namespace pos::test {

// Runs the task to its end in a nested event loop and returns its value, or rethrows its failure. (QCoro's own
// waitFor never returns when the awaited task fails.)
template <class T>
T runTask(QCoro::Task<T> task) {
    qtApplication();
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto settle = [](QCoro::Task<T> running) -> QCoro::Task<Outcome> {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await running;
                outcome.value = true;
            } else {
                outcome.value = co_await running;
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    Outcome outcome = QCoro::waitFor(settle(std::move(task)));
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

}  // namespace pos::test
