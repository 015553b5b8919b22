#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "hardware/completion_signal.h"

namespace pos {

// The task's result, or nullopt when it has not finished within `limit`; its error is rethrown. A late task keeps
// running and its result is dropped, so the caller should also stop whatever the task waits for.
template <typename T>
QCoro::Task<std::optional<T>> finishWithin(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        CompletionSignal finished;
    };
    auto outcome = std::make_shared<Outcome>();
    // Started at once; holds its own share of the outcome, so it may end after this coroutine.
    [](QCoro::Task<T> inner, std::shared_ptr<Outcome> into) -> QCoro::Task<void> {
        try {
            into->value.emplace(co_await inner);
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
        into->finished.fire();
    }(std::move(task), outcome);

    if (!outcome->done) co_await qCoro(&outcome->finished, &CompletionSignal::fired, limit);
    if (!outcome->done) co_return std::nullopt;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

// A void task as one that gives true, for finishWithin.
inline QCoro::Task<bool> completion(QCoro::Task<void> task) {
    co_await task;
    co_return true;
}

}  // namespace pos
