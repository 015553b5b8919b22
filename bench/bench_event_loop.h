#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <utility>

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

// Runs this thread's events until `done()` holds, the thread asleep in the event loop's wait between them; what
// makes `done()` hold must arrive as an event (a worker's queued answer does). A wait with a time limit would spin
// instead: Qt drops the wait for a limited call, so the UI thread would take a core from the work it waits for.
template <class Done>
void runEventsUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The longest gap between two ticks of a 1 ms timer on this thread's event loop, from construction to stop(): the
// longest step the loop took meanwhile (an idle loop shows about 1 ms).
class LongestEventLoopStall {
public:
    LongestEventLoopStall() {
        _tick.setInterval(1);
        QObject::connect(&_tick, &QTimer::timeout, [this] { note(); });
        _sinceTick.start();
        _tick.start();
    }
    // In milliseconds.
    double stop() {
        note();
        _tick.stop();
        return static_cast<double>(_longest) / 1e6;
    }

private:
    void note() {
        const qint64 step = _sinceTick.nsecsElapsed();
        _longest = std::max(_longest, step);
        if (step > kLoggedStepNs) logLongStep(step);
        _sinceTick.restart();
    }

    // With POS_BENCH_LONG_STEPS=<file>, each step over 12 ms is appended there as "start end" in CLOCK_MONOTONIC
    // seconds, the clock `perf record -k mono` stamps its samples with, so a profile can be cut to the long steps.
    static void logLongStep(qint64 stepNs) {
        static const QByteArray path = qgetenv("POS_BENCH_LONG_STEPS");
        if (path.isEmpty()) return;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double end = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
        if (FILE* out = std::fopen(path.constData(), "a")) {
            std::fprintf(out, "%.6f %.6f\n", end - static_cast<double>(stepNs) / 1e9, end);
            std::fclose(out);
        }
    }

    static constexpr qint64 kLoggedStepNs = 12'000'000;

    QTimer _tick;
    QElapsedTimer _sinceTick;
    qint64 _longest = 0;
};

}  // namespace pos::bench
