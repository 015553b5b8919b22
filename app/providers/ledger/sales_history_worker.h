#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_domain/entities/sale.h"
#include "data_local/sales/sales_history_snapshot_read.h"

class QObject;

namespace pos {

// Counts or searches the receipts history on a thread of its own, over a read-only connection of its own, while the
// receipt desk stays responsive. Reports are handed to `report` on `context`'s thread, unless the worker or the
// context is gone by then. Destroying the worker cancels the read and joins the thread; a report already queued
// is not delivered (the caller tells its workers apart).
class SalesHistoryWorker {
public:
    // Empty: count the query's receipts. Otherwise called on the worker's thread for each receipt of the query
    // (holding only what a search tests); true keeps it.
    using Match = std::function<bool(const Sale&)>;
    struct Report {
        std::vector<std::string> newMatches;  // ids in list order, after those of earlier reports (search only)
        std::int64_t matched = 0;             // so far
        bool done = false;
        bool failed = false;  // the read failed: `matched` is what was found before
    };
    using Reported = std::function<void(Report)>;

    // A search reports once `firstScreen` receipts matched, then at most every `interval`, and when done.
    SalesHistoryWorker(std::filesystem::path database, SalesHistoryQuery query, Match match, QObject* context,
                       Reported reported, int firstScreen = 100,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    ~SalesHistoryWorker();
    SalesHistoryWorker(const SalesHistoryWorker&) = delete;
    SalesHistoryWorker& operator=(const SalesHistoryWorker&) = delete;

private:
    void run(SalesHistoryQuery query, Match match, int firstScreen, std::chrono::milliseconds interval);
    void deliver(Report report);

    SalesHistorySnapshotRead _read;
    QObject* _context;
    Reported _reported;
    std::mutex _lock;
    bool _stopped = false;
    std::thread _thread;  // last: started once the members above exist
};

}  // namespace pos
