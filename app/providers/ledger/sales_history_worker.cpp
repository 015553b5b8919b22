/*
 * Runs one count or search of the receipts on its own thread and posts the results to the thread
 * of a QObject. The constructor starts run, which gathers a Report and hands it to deliver. The
 * lock guards the stop flag, which the worker's thread reads and the destructor sets before it
 * cancels the read and joins.
 */
#include "providers/ledger/sales_history_worker.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>

namespace pos {

SalesHistoryWorker::SalesHistoryWorker(std::filesystem::path database, SalesHistoryQuery query, Match match,
                                       QObject* context, Reported reported, int firstScreen,
                                       std::chrono::milliseconds interval)
    : _read(std::move(database)),
      _context(context),
      _reported(std::move(reported)),
      _thread(&SalesHistoryWorker::run, this, std::move(query), std::move(match), firstScreen, interval) {}

SalesHistoryWorker::~SalesHistoryWorker() {
    {
        // The lock is released before the join, because the scan and deliver take it too and would
        // otherwise never finish.
        const std::lock_guard guard(_lock);
        _stopped = true;
    }
    _read.cancel();
    _thread.join();
}

void SalesHistoryWorker::run(SalesHistoryQuery query, Match match, int firstScreen,
                             std::chrono::milliseconds interval) {
    Report report;
    try {
        if (!match) {
            const std::optional<std::int64_t> count = _read.count(query);
            if (!count) return;
            report.matched = *count;
        } else {
            using Clock = std::chrono::steady_clock;
            auto last = Clock::now();
            bool firstSent = false;
            std::int64_t scanned = 0;
            const bool finished = _read.scan(query, [&](const Sale& sale) {
                if (match(sale)) {
                    report.newMatches.push_back(sale.id);
                    ++report.matched;
                }
                const bool firstScreenFull = !firstSent && report.matched >= firstScreen;
                // The clock is read every few hundred receipts only; a report without new matches says nothing.
                const bool due = ++scanned % 512 == 0 && !report.newMatches.empty();
                if (firstScreenFull || (due && Clock::now() - last >= interval)) {
                    firstSent = firstSent || firstScreenFull;
                    last = Clock::now();
                    // Sends the new ids but keeps the running total: after a report of 100
                    // matches, the next starts with no ids and matched at 100.
                    deliver(std::exchange(report, Report{.matched = report.matched}));
                }
                const std::lock_guard guard(_lock);
                return !_stopped;
            });
            if (!finished) return;
        }
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it becomes a final
        // report.
        report.failed = true;
    }
    report.done = true;
    deliver(std::move(report));
}

void SalesHistoryWorker::deliver(Report report) {
    // Held across the post, so the destructor cannot set the flag between the test and the
    // queuing.
    const std::lock_guard guard(_lock);
    if (_stopped) return;
    QMetaObject::invokeMethod(
        _context, [reported = _reported, report = std::move(report)]() mutable { reported(std::move(report)); },
        Qt::QueuedConnection);
}

}  // namespace pos
