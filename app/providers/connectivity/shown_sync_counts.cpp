#include "providers/connectivity/shown_sync_counts.h"

#include <SQLiteCpp/Database.h>

#include <functional>

#include "data_local/outbox/live_sync_task_reads.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/snapshot_worker.h"

namespace pos {

ShownSyncCounts::ShownSyncCounts(ControllerContext& context) : _context(context) {}

ShownSyncCounts::~ShownSyncCounts() { _worker.reset(); }

LiveSyncTaskCounts ShownSyncCounts::counts(const ScopeFilter& scope) {
    SqliteLocalStore& store = *_context.store;
    // Inside a transaction another connection sees none of its writes, and a rollback could undo them unseen.
    const bool inTransaction = store.transactionDepth() > 0;
    if (_kept && _kept->scope == scope && _kept->counts.all >= kCountedBesideFrom) {
        if (inTransaction) return _kept->counts;
        const StoreChangeStamp stamp = changeStampOf(store);
        if (stamp != _kept->stamp && !_worker) countBeside(stamp, scope);
        return _kept->counts;
    }
    const LiveSyncTaskCounts counts = store.countLiveSyncTasks(scope);
    if (!inTransaction) _kept = Kept{.stamp = changeStampOf(store), .scope = scope, .counts = counts};
    return counts;
}

void ShownSyncCounts::countBeside(const StoreChangeStamp& stamp, const ScopeFilter& scope) {
    // Kept with the stamp of the ask: a write made while the count runs moves the stamp past it, so the next ask
    // counts again.
    auto job = [this, stamp, scope](SnapshotConnection& connection) -> std::function<void()> {
        const std::optional<LiveSyncTaskCounts> counted =
            connection.run([&](SQLite::Database& db) { return readLiveSyncTaskCounts(db, scope); });
        if (!counted) return {};
        return [this, kept = Kept{.stamp = stamp, .scope = scope, .counts = *counted}] {
            _worker.reset();  // done: its thread has returned or is about to
            _kept = kept;
            _context.notify();
        };
    };
    // A count that failed keeps the counts shown; the next ask tries again.
    _worker = std::make_unique<SnapshotWorker>(_context.store->databasePath(), &_answers, std::move(job),
                                               [this] { _worker.reset(); });
}

}  // namespace pos
