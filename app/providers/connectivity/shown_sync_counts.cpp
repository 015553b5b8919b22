#include "providers/connectivity/shown_sync_counts.h"

#include <SQLiteCpp/Database.h>

#include "data_local/outbox/live_sync_task_reads.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/read_beside.h"

namespace pos {

ShownSyncCounts::ShownSyncCounts(ControllerContext& context, std::int64_t countedBesideFrom)
    : _context(context), _countedBesideFrom(countedBesideFrom) {}

ShownSyncCounts::~ShownSyncCounts() = default;

LiveSyncTaskCounts ShownSyncCounts::counts(const ScopeFilter& scope) {
    SqliteLocalStore& store = *_context.store;
    // Inside a transaction another connection sees none of its writes, and a rollback could undo them unseen.
    const bool inTransaction = store.transactionDepth() > 0;
    if (!_kept || _kept->scope != scope) return firstCounts(scope, inTransaction);
    if (_kept->counts.all >= _countedBesideFrom) {
        if (inTransaction) return _kept->counts;
        const StoreChangeStamp stamp = changeStampOf(store);
        if (stamp != _kept->stamp && !_read.running()) countBeside(stamp, scope);
        return _kept->counts;
    }
    const LiveSyncTaskCounts counts = store.countLiveSyncTasks(scope);
    if (!inTransaction) _kept = Kept{.stamp = changeStampOf(store), .scope = scope, .counts = counts};
    return counts;
}

LiveSyncTaskCounts ShownSyncCounts::firstCounts(const ScopeFilter& scope, bool inTransaction) {
    // A count still running is for another scope.
    _read.drop();
    _kept.reset();
    SqliteLocalStore& store = *_context.store;
    // A look no longer than a small outbox's count tells a large one.
    const LiveSyncTaskCounts first = readFirstLiveSyncTaskCounts(store.connection(), scope, _countedBesideFrom + 1);
    if (first.all <= _countedBesideFrom) {
        if (!inTransaction) _kept = Kept{.stamp = changeStampOf(store), .scope = scope, .counts = first};
        return first;
    }
    if (inTransaction) return first;
    _kept = Kept{.stamp = std::nullopt, .scope = scope, .counts = first};
    countBeside(changeStampOf(store), scope);
    return first;
}

void ShownSyncCounts::countBeside(const StoreChangeStamp& stamp, const ScopeFilter& scope) {
    // Kept with the stamp of the ask: a write made while the count runs moves the stamp past it, so the next ask
    // counts again.
    _read.start(
        _context.store->databasePath(), &_answers,
        [scope](SQLite::Database& db) { return readLiveSyncTaskCounts(db, scope); },
        [this, stamp, scope](const LiveSyncTaskCounts& counts) {
            _kept = Kept{.stamp = stamp, .scope = scope, .counts = counts};
            _context.notify();
        });
}

}  // namespace pos
