#pragma once

// What the benchmarks of a page that reads on a page reader (SnapshotWorker; the page's isLoading() holds while it
// reads) share: its open, timed to its first screen with the read as a counter, and the controller's notifications
// with nothing written and after a write, each with the longest step the event loop took.
#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include "bench_event_loop.h"
#include "providers/controller_context.h"

namespace pos::bench {

// Runs the events until the page's reader answered and the page drew what it read.
template <class Page>
void readerAnswered(Page& page) {
    runEventsUntil([&] { return !page.isLoading(); });
    QCoreApplication::processEvents();
}

template <class Page>
bool notLoading(const Page& page) {
    return !page.isLoading();
}

// Each repetition shown (the first is the first page of the process, which pays Qt's first widgets and fonts):
// from `open()` making the page to its first screen drawn; then, untimed, until `read(page)` holds (what its reader
// read is shown), as the counter `readCounter` (ms). The longest step the event loop took over both. With
// `untimedWrite`, it writes before each round outside the timing.
template <class Open, class Read>
void openRounds(benchmark::State& state, Open open, Read read, const char* readCounter,
                const std::function<void()>& untimedWrite = {}) {
    double longestStep = 0;
    double untilRead = 0;
    for (auto _ : state) {
        if (untimedWrite) {
            state.PauseTiming();
            untimedWrite();
            state.ResumeTiming();
        }
        LongestEventLoopStall stall;
        QElapsedTimer opened;
        opened.start();
        auto page = open();
        state.PauseTiming();
        runEventsUntil([&] { return read(*page); });
        QCoreApplication::processEvents();
        untilRead = std::max(untilRead, static_cast<double>(opened.nsecsElapsed()) / 1e6);
        longestStep = std::max(longestStep, stall.stop());
        page.reset();
        state.ResumeTiming();
    }
    state.counters[readCounter] = untilRead;
    state.counters["longest_ui_step_ms"] = longestStep;
}

// A notification with nothing written, the page open with what it read: it redraws from that, reading nothing.
template <class Page>
void nothingWrittenRounds(benchmark::State& state, ControllerContext& context, const Page& page) {
    double longestStep = 0;
    for (auto _ : state) {
        LongestEventLoopStall stall;
        context.notify();
        QCoreApplication::processEvents();
        longestStep = std::max(longestStep, stall.stop());
    }
    if (page.isLoading()) state.SkipWithError("the page read again with nothing written");
    state.counters["longest_ui_step_ms"] = longestStep;
}

// `write` (untimed) and a notification: the page redraws at once and reads again; timed until what it read is shown.
template <class Page>
void afterAWriteRounds(benchmark::State& state, ControllerContext& context, Page& page,
                       const std::function<void()>& write) {
    double longestStep = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write();
        state.ResumeTiming();
        LongestEventLoopStall stall;
        context.notify();
        QCoreApplication::processEvents();
        if (!page.isLoading()) {
            state.SkipWithError("the page did not read again after a write");
            break;
        }
        readerAnswered(page);
        longestStep = std::max(longestStep, stall.stop());
    }
    state.counters["longest_ui_step_ms"] = longestStep;
}

}  // namespace pos::bench
