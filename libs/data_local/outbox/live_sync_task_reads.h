#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sync_task.h"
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
// Whether readLiveSyncTasks lists more than `count`, read no further than one more.
bool liveSyncTasksExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count);
// The sequence numbers strictly between `low` and `high` that a live, synced or resolved task holds, in any scope.
std::vector<std::int64_t> readHeldSyncSequenceNumbersBetween(SQLite::Database& db, std::int64_t low, std::int64_t high);

}  // namespace pos
