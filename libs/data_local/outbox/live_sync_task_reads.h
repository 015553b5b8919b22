#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sync_task.h"
#include "data_local/outbox/live_sync_task_counts.h"
#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
}

namespace pos {

// The live outbox reads, on the given connection: the store's own, or a read-only one of a read running beside the
// screens. A task without a branch or device passes those filters.
// The entity ids of the failed tasks of that entity type: SqliteLocalStore::failedSyncEntityIds.
std::set<std::string> readFailedSyncEntityIds(SQLite::Database& db, std::string_view entityType,
                                              const ScopeFilter& scope);
// By ascending sequence number, ties by creation time.
std::vector<SyncTask> readLiveSyncTasks(SQLite::Database& db, const ScopeFilter& scope);
// Only its failed ones, in the same order (the others are passed over unread).
std::vector<SyncTask> readFailedSyncTasks(SQLite::Database& db, const ScopeFilter& scope);
// The same order a page at a time: the unnumbered tasks (which come first), or the next `limit` numbered above
// `after` and at most `upTo`. A live task's number is unique, so the pages follow each other without a gap.
std::vector<SyncTask> readUnnumberedSyncTasks(SQLite::Database& db, const ScopeFilter& scope);
std::vector<SyncTask> readNumberedSyncTasksAfter(SQLite::Database& db, const ScopeFilter& scope, std::int64_t after,
                                                 std::int64_t upTo, int limit);
// The scope's live tasks counted by state: one pass over the outbox, no row read whole.
LiveSyncTaskCounts readLiveSyncTaskCounts(SQLite::Database& db, const ScopeFilter& scope);
// The same over no more than `limit` of them, whichever are found first: each figure at most the whole count.
LiveSyncTaskCounts readFirstLiveSyncTaskCounts(SQLite::Database& db, const ScopeFilter& scope, std::int64_t limit);
// Whether readLiveSyncTasks lists more than `count`, read no further than one more.
bool liveSyncTasksExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count);
// The sequence numbers strictly between `low` and `high` that a live, synced or resolved task holds, in any scope.
std::vector<std::int64_t> readHeldSyncSequenceNumbersBetween(SQLite::Database& db, std::int64_t low, std::int64_t high);

}  // namespace pos
