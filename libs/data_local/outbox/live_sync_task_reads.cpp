/*
 * Reads the live outbox on whatever connection it is given, as whole tasks in delivery order, as
 * entity ids, or as bare counts. Apart from the search for held sequence numbers, which covers
 * every scope, the reads build their conditions from one shared scope filter, so lists and counts
 * agree on which rows belong. Each query takes its text and its bound values from the same filter
 * object, so conditions have to be added before the text is built.
 */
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

std::vector<SyncTask> readInDeliveryOrder(SQLite::Database& db, const sql::Filters& filters) {
    // SQLite sorts nulls first in ascending order, which puts the unnumbered tasks at the front.
    // As live numbers are unique, the creation time decides only among those.
    SQLite::Statement query(db, "SELECT * FROM sync_tasks" + filters.where() + " ORDER BY sequence_number ASC, " +
                                    sql::chronologicalOrder("created_at", false));
    filters.bind(query);
    return sql::readEveryRow(query, outbox::hydrateTask);
}

}  // namespace

std::set<std::string> readFailedSyncEntityIds(SQLite::Database& db, std::string_view entityType,
                                              const ScopeFilter& scope) {
    sql::Filters filters = liveScope(scope);
    filters.condition("state = 'failed' AND entity_type = ?", {std::string(entityType)});
    SQLite::Statement query(db, "SELECT entity_id FROM sync_tasks" + filters.where());
    filters.bind(query);
    // An entity with several failed tasks appears once.
    std::set<std::string> ids;
    while (query.executeStep()) ids.insert(query.getColumn(0).getString());
    return ids;
}

std::vector<SyncTask> readLiveSyncTasks(SQLite::Database& db, const ScopeFilter& scope) {
    return readInDeliveryOrder(db, liveScope(scope));
}

std::vector<SyncTask> readFailedSyncTasks(SQLite::Database& db, const ScopeFilter& scope) {
    sql::Filters filters = liveScope(scope);
    filters.condition("state = 'failed'", {});
    return readInDeliveryOrder(db, filters);
}

std::vector<SyncTask> readUnnumberedSyncTasks(SQLite::Database& db, const ScopeFilter& scope) {
    sql::Filters filters = liveScope(scope);
    // The numbered pages cannot reach these rows, since comparing a null number with a bound is
    // never true in SQL. A caller that pages through the outbox needs this read as well.
    filters.condition("sequence_number IS NULL", {});
    return readInDeliveryOrder(db, filters);
}

std::vector<SyncTask> readNumberedSyncTasksAfter(SQLite::Database& db, const ScopeFilter& scope, std::int64_t after,
                                                 std::int64_t upTo, int limit) {
    const sql::Filters filters = liveScope(scope);
    const std::string where = filters.where();
    // Without any scope condition there is no WHERE to extend, so the range has to start its own.
    // The lower bound is exclusive, so the last number of one page serves as `after` for the next:
    // with numbers 1 to 120 and a limit of 50, the pages start after 0, 50 and 100.
    SQLite::Statement query(db, "SELECT * FROM sync_tasks" + where + (where.empty() ? " WHERE " : " AND ") +
                                    "sequence_number > ? AND sequence_number <= ? ORDER BY sequence_number ASC "
                                    "LIMIT " +
                                    std::to_string(limit));
    // The filters take the first parameters and return the next free position: if they used 1 to
    // 3, the bounds go to 4 and 5.
    const int next = filters.bind(query);
    query.bind(next, after);
    query.bind(next + 1, upTo);
    return sql::readEveryRow(query, outbox::hydrateTask);
}

namespace {

// `from` is the outbox or a part of it, with the filters' parameters.
LiveSyncTaskCounts countsOver(SQLite::Database& db, const std::string& from, const sql::Filters& filters) {
    // A comparison yields 0 or 1 in SQLite, so its sum is a count. Over no rows a sum is null,
    // hence the COALESCE. The order of these columns must match the indexes read below.
    SQLite::Statement query(
        db,
        "SELECT COALESCE(SUM(state IN ('pending', 'syncing')), 0), COALESCE(SUM(state = 'failed'), 0), "
        "COALESCE(SUM(requires_manager_review <> 0), 0), "
        "COALESCE(SUM(requires_manager_review <> 0 AND review_adopted_at IS NULL), 0), COUNT(*) FROM " +
            from);
    filters.bind(query);
    LiveSyncTaskCounts counts;
    if (!query.executeStep()) return counts;
    counts.queued = query.getColumn(0).getInt64();
    counts.failed = query.getColumn(1).getInt64();
    counts.reviewRequired = query.getColumn(2).getInt64();
    counts.awaitingAdoption = query.getColumn(3).getInt64();
    counts.all = query.getColumn(4).getInt64();
    return counts;
}

}  // namespace

LiveSyncTaskCounts readLiveSyncTaskCounts(SQLite::Database& db, const ScopeFilter& scope) {
    const sql::Filters filters = liveScope(scope);
    return countsOver(db, "sync_tasks" + filters.where(), filters);
}

LiveSyncTaskCounts readFirstLiveSyncTaskCounts(SQLite::Database& db, const ScopeFilter& scope, std::int64_t limit) {
    const sql::Filters filters = liveScope(scope);
    // The scope filter sits inside the subquery, so the limit counts only rows of the scope. A
    // column used by a new count has to be selected here too.
    return countsOver(db,
                      "(SELECT state, requires_manager_review, review_adopted_at FROM sync_tasks" + filters.where() +
                          " LIMIT " + std::to_string(limit) + ")",
                      filters);
}

bool liveSyncTasksExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count) {
    const sql::Filters filters = liveScope(scope);
    // For a count of 500 the inner query stops at 501 rows: 501 means more, while exactly 500
    // gives false.
    SQLite::Statement query(db, "SELECT COUNT(*) FROM (SELECT 1 FROM sync_tasks" + filters.where() + " LIMIT " +
                                    std::to_string(count + 1) + ")");
    filters.bind(query);
    query.executeStep();
    return query.getColumn(0).getInt64() > count;
}

std::vector<std::int64_t> readHeldSyncSequenceNumbersBetween(SQLite::Database& db, std::int64_t low,
                                                             std::int64_t high) {
    // The numbers come table by table, not sorted overall, and one held in two tables is listed
    // twice.
    std::vector<std::int64_t> held;
    // No whole number lies strictly between neighbours such as 7 and 8; from a difference of 2, as
    // with 7 and 9, there is one.
    if (high - low < 2) return held;
    // Each table's partial unique index on the number serves the range.
    for (const char* table : {"sync_tasks", "synced_sync_tasks", "resolved_sync_tasks"}) {
        // A table name cannot be a bound parameter, so it is joined into the text from the fixed
        // list above.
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
