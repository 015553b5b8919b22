#include "data_local/outbox/live_sync_task_reads.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "data_local/outbox/sync_task_row.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/sql_values.h"

namespace pos {

namespace {

sql::Filters liveScope(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, {.branch = true, .device = true});
    return filters;
}

}  // namespace

std::set<std::string> readFailedSyncEntityIds(SQLite::Database& db, std::string_view entityType,
                                              const ScopeFilter& scope) {
    sql::Filters filters = liveScope(scope);
    filters.condition("state = 'failed' AND entity_type = ?", {std::string(entityType)});
    SQLite::Statement query(db, "SELECT entity_id FROM sync_tasks" + filters.where());
    filters.bind(query);
    std::set<std::string> ids;
    while (query.executeStep()) ids.insert(query.getColumn(0).getString());
    return ids;
}

std::vector<SyncTask> readLiveSyncTasks(SQLite::Database& db, const ScopeFilter& scope) {
    const sql::Filters filters = liveScope(scope);
    SQLite::Statement query(db, "SELECT * FROM sync_tasks" + filters.where() + " ORDER BY sequence_number ASC, " +
                                    sql::chronologicalOrder("created_at", false));
    filters.bind(query);
    return sql::readEveryRow(query, outbox::hydrateTask);
}

bool liveSyncTasksExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count) {
    const sql::Filters filters = liveScope(scope);
    SQLite::Statement query(db, "SELECT COUNT(*) FROM (SELECT 1 FROM sync_tasks" + filters.where() + " LIMIT " +
                                    std::to_string(count + 1) + ")");
    filters.bind(query);
    query.executeStep();
    return query.getColumn(0).getInt64() > count;
}

std::vector<std::int64_t> readHeldSyncSequenceNumbersBetween(SQLite::Database& db, std::int64_t low,
                                                             std::int64_t high) {
    std::vector<std::int64_t> held;
    if (high - low < 2) return held;
    // Each table's partial unique index on the number serves the range.
    for (const char* table : {"sync_tasks", "synced_sync_tasks", "resolved_sync_tasks"}) {
        SQLite::Statement query(db, std::string("SELECT sequence_number FROM ") + table +
                                        " WHERE sequence_number IS NOT NULL AND sequence_number > ? AND "
                                        "sequence_number < ?");
        query.bind(1, low);
        query.bind(2, high);
        while (query.executeStep()) held.push_back(sql::requiredInt64(query.getColumn("sequence_number")));
    }
    return held;
}

}  // namespace pos
