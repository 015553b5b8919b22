#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <vector>

namespace pos {

// One replay run in progress, which later callers of the same scope wait on instead of starting their own.
struct HotelFlushRun {
    bool done = false;
    std::int64_t delivered = 0;
    std::exception_ptr failure{};
    std::vector<std::coroutine_handle<>> waiters{};

    // Marks the run done and resumes everyone waiting on it, in the order they came.
    void finish() {
        done = true;
        const std::vector<std::coroutine_handle<>> waiting = std::move(waiters);
        for (const std::coroutine_handle<> waiter : waiting) waiter.resume();
    }

    // co_await run.finished(): continues once the run is done (at once when it already is).
    struct Finished {
        HotelFlushRun& run;
        bool await_ready() const noexcept { return run.done; }
        void await_suspend(std::coroutine_handle<> waiter) { run.waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    Finished finished() { return Finished{*this}; }
};

}  // namespace pos
