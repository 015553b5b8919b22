/*
 * Blocks on a QCoro task and returns its value or rethrows its exception. A wrapper coroutine
 * catches whatever the task throws, so the wait itself ends normally and the error is raised
 * afterwards in the caller.
 */
#pragma once

#include <QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>

#include "test_support/qt_application.h"

namespace pos::test {

// QCoro::waitFor that also hands back the task's error: QCoro's own loop never ends when the task throws.
template <typename T>
T waitForTask(QCoro::Task<T> task) {
    qtApplication();
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        // The lambda captures nothing; the task and pointer are parameters, which the coroutine
        // keeps in its own frame across suspensions.
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr* failure) -> QCoro::Task<void> {
            try {
                co_await inner;
            } catch (...) {
                *failure = std::current_exception();
            }
        }(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        // Optional, so T needs no default constructor; without an error it is filled.
        std::optional<T> value;
        QCoro::waitFor(
            [](QCoro::Task<T> inner, std::optional<T>* into, std::exception_ptr* failure) -> QCoro::Task<void> {
                try {
                    into->emplace(co_await inner);
                } catch (...) {
                    *failure = std::current_exception();
                }
            }(std::move(task), &value, &error));
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
}

}  // namespace pos::test
