#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

// The event loop a benchmark's asynchronous calls run on.
namespace pos::bench {

// One application object for the whole run, made on first use.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "pos-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the task to its end on the event loop and returns its value, or rethrows its failure here:
// QCoro::waitFor alone never returns from a task that throws.
template <typename T>
T settle(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T>* into, std::exception_ptr* failure) -> QCoro::Task<void> {
        try {
            into->emplace(co_await std::move(inner));
        } catch (...) {
            *failure = std::current_exception();
        }
    }(std::move(task), &value, &error));
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void settle(QCoro::Task<void> task) {
    std::exception_ptr error;
    QCoro::waitFor([](QCoro::Task<void> inner, std::exception_ptr* failure) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *failure = std::current_exception();
        }
    }(std::move(task), &error));
    if (error) std::rethrow_exception(error);
}

}  // namespace pos::bench
