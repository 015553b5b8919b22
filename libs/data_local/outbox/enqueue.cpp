/*
 * Puts tasks into the live sync queue and reads that queue back. An enqueue settles the sequence
 * number, validates the task, looks for its id and idempotency key among live, synced and resolved
 * rows, and inserts only when nothing clashes; an identical repeat returns without a second row.
 * New numbers follow the largest one in those three tables, so choosing a number and inserting the
 * row belong in one transaction. The readers below narrow the queue by scope, page or entity, and
 * the live counts are kept until the store's change stamp moves.
 */
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <iterator>
#include <limits>

#include "core_domain/errors.h"
#include "data_local/outbox/live_sync_task_reads.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/outbox/sync_history_rows.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/outbox/sync_task_row.h"
#include "data_local/outbox/sync_task_row_rules.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/store/statement_cache.h"
#include "data_local/store/store_change_stamp.h"

namespace pos {

using outbox::HistoricalSyncTaskDisposition;

namespace {

// A pending task is due at once, even if it carries a later attempt time. A syncing or failed one
// waits for that time, and is due when it has none or when it equals now, so a task left in
// syncing is offered again. Tasks held for a manager are not due in any state.
bool isDueAt(const SyncTask& task, const DateTime& now) {
    if (task.requiresManagerReview) return false;
    if (task.state == SyncState::pending) return true;
    if (task.state != SyncState::syncing && task.state != SyncState::failed) return false;
    return !task.nextAttemptAt || !task.nextAttemptAt->isAfter(now);
}

// The task's own number while it is still ahead of every stored one, else the next free number.
std::int64_t ownOrNext(const SyncTask& task, std::int64_t next) {
    // With next at 8, a carried 10 stays 10, while a carried 5 or no number becomes 8.
    return task.sequenceNumber && *task.sequenceNumber >= next ? *task.sequenceNumber : next;
}

std::optional<std::string> firstTextOf(SQLite::Statement& query) {
    if (!query.executeStep()) return std::nullopt;
    return query.getColumn(0).getString();
}

}  // namespace

const std::string& SqliteLocalStore::_requireCanonicalMutationId(const std::optional<std::string>& value,
                                                                 std::string_view label, std::size_t maxLength) {
    return outbox::requireCanonicalMutationId(value, label, maxLength);
}

// --- Enqueue ----------------------------------------------------------------------------------------------------

SyncTask SqliteLocalStore::enqueue(const SyncTask& task, outbox::SyncSequenceAssignment sequence) {
    SyncTask queued;
    // The identity probe, the choice of number and the insert share one transaction; run apart,
    // another writer could add a row between them.
    _runInJoinedOrImmediateTransaction([&] { queued = _enqueueSyncTaskInternal(task, sequence); });
    return queued;
}

// Needs an open transaction. A batch passes the same nextFree for every task, so the three-table
// maximum is not read each time: if the first new task gets 8, nextFree becomes 9 and the next new
// task can take 9 without a query. Returns the task with the number settled here, which may differ
// from the one it came with.
SyncTask SqliteLocalStore::_enqueueSyncTaskInternal(const SyncTask& task, outbox::SyncSequenceAssignment sequence,
                                                    std::optional<std::int64_t>* nextFree) {
    SyncTask offered = task;
    bool known = false;
    if (sequence == outbox::SyncSequenceAssignment::nextFree) {
        // Only the id is checked this early, because the probe needs it; full validation waits for
        // the number, so that it sees the task as it will be stored.
        outbox::requireCanonicalMutationId(task.id, "Sync task ID");
        // The probe covers the id in every table, so a task it does not know has no stored number to keep.
        known = _syncTaskIdentityKnown(offered, true);
        if (known) {
            // Reusing the stored number matters for the comparisons below: a fresh one would make
            // a plain repeat look like a different task.
            offered.sequenceNumber = _sequenceNumberInsideTransaction(task);
            // It may have taken a new number the carried one does not know of.
            if (nextFree) nextFree->reset();
        } else {
            offered.sequenceNumber =
                ownOrNext(task, nextFree && *nextFree ? **nextFree : nextSyncSequenceNumber());
            // Known once this row is in: nothing else numbers a task inside the caller's transaction.
            if (nextFree) *nextFree = *offered.sequenceNumber + 1;
        }
        outbox::validateSyncTaskForPersistence(offered);
    } else {
        outbox::validateSyncTaskForPersistence(offered);
        known = _syncTaskIdentityKnown(offered, true);
    }
    // A new task (every task of a sale or an import) needs one probe; only a known identity goes through the
    // look-ups that tell a replay from a clash.
    if (known) {
        const std::optional<SyncTask> live = _readLiveSyncTask(offered.id);
        _assertIdempotencyKeyFreeAmongLiveTasks(offered);
        switch (_historicalSyncTaskDisposition(offered)) {
            case HistoricalSyncTaskDisposition::exactReplay:
                // History already holds this very task, so it is finished and must not be queued
                // again.
                if (!live) return offered;
                throw StateError("Sync task identity cannot exist in both the live queue and sync history");
            case HistoricalSyncTaskDisposition::conflict:
                throw StateError("Sync task or idempotency identity is already owned by different history");
            case HistoricalSyncTaskDisposition::none: break;
        }
        if (live) {
            // The id is live and history does not know it. The same attempt offered again counts
            // as success without an insert; any difference under that id is refused.
            if (outbox::sameSyncTaskAttempt(offered, *live)) return offered;
            throw StateError("Sync task ID is already owned by a different queued mutation");
        }
    }
    // This stands after the replay checks, so repeating a task that is already stored still
    // returns normally and only an additional one is refused.
    if (offered.entityType == "stock_movement" && _isVerifiedAdjustedStockConflictMovementId(offered.entityId)) {
        throw StateError("Verified stock conflict adjustment cannot accept an additional live delivery task");
    }
    _assertLiveSyncLeaseAttemptIdentityExclusive(offered);
    _insertSyncTaskRow(offered);
    return offered;
}

// A task already known by its id keeps the number it was stored with, so an enqueue repeated after an
// interrupted commit is still recognised; a new task keeps its own number only while no other row has passed it.
std::int64_t SqliteLocalStore::_sequenceNumberInsideTransaction(const SyncTask& task) {
    for (const char* sql : {"SELECT sequence_number FROM sync_tasks WHERE id = ? LIMIT 1",
                            "SELECT sequence_number FROM synced_sync_tasks WHERE task_id = ? LIMIT 1",
                            "SELECT sequence_number FROM resolved_sync_tasks WHERE task_id = ? LIMIT 1"}) {
        CachedStatement known = _statement(sql);
        known.bind(1, task.id);
        if (known.executeStep()) {
            // A row stored without a number does not end the search; the next table is tried.
            if (const auto stored = sql::optionalInt64(known.getColumn(0))) return *stored;
        }
    }
    // Also reached when the task was known only by its idempotency key, which may belong to
    // another id. The number is then provisional, and the identity checks in the enqueue decide
    // whether the task gets in.
    return ownOrNext(task, nextSyncSequenceNumber());
}

void SqliteLocalStore::_insertSyncTaskRow(const SyncTask& task) {
    CachedStatement insert = _statement(outbox::insertSyncTaskSql());
    sql::bindValues(insert, outbox::syncTaskSqlValues(task));
    insert.exec();
}

// Maxima of 4, 9 and 7 give 10, and three empty tables give 1. History counts too, so a number is
// not handed out again once its task has left the live queue. Each COALESCE is needed because
// SQLite's MAX over several arguments is NULL as soon as one of them is.
std::int64_t SqliteLocalStore::nextSyncSequenceNumber() {
    // The NOT NULL term lets each maximum come from the end of its table's partial unique index on the number;
    // without it the history tables are read whole, once per sale. One statement: a batch asks once per task.
    static const std::string kLargest =
        "SELECT MAX((SELECT COALESCE(MAX(sequence_number), 0) FROM sync_tasks WHERE sequence_number IS NOT NULL), "
        "(SELECT COALESCE(MAX(sequence_number), 0) FROM synced_sync_tasks WHERE sequence_number IS NOT NULL), "
        "(SELECT COALESCE(MAX(sequence_number), 0) FROM resolved_sync_tasks WHERE sequence_number IS NOT NULL)) "
        "AS max_sequence";
    CachedStatement query = _statement(kLargest);
    query.executeStep();
    return sql::requiredInt64(query.getColumn("max_sequence")) + 1;
}

std::vector<std::int64_t> SqliteLocalStore::heldSyncSequenceNumbersBetween(std::int64_t low, std::int64_t high) {
    return readHeldSyncSequenceNumbersBetween(connection(), low, high);
}

// --- Live lists -------------------------------------------------------------------------------------------------

std::vector<SyncTask> SqliteLocalStore::getAllSyncTasks(const ScopeFilter& scope) {
    return readLiveSyncTasks(connection(), scope);
}

std::vector<SyncTask> SqliteLocalStore::getFailedSyncTasks(const ScopeFilter& scope) {
    // The count may come from the cache, so the usual case of no failures can be answered without
    // reading any task.
    if (countLiveSyncTasks(scope).failed == 0) return {};
    return readFailedSyncTasks(connection(), scope);
}

LiveSyncTaskCounts SqliteLocalStore::countLiveSyncTasks(const ScopeFilter& scope) {
    // The status bar asks on every page change, and a shop offline for weeks holds a hundred thousand live tasks:
    // counted again only once something was written. Inside a transaction a rollback could undo a counted write
    // without moving the stamp, so nothing is kept there.
    const bool keep = _inAutocommit();
    // The stamp is taken before the count. A write landing between the two leaves the result filed
    // under the older stamp, so the next call counts again rather than trusting it.
    const std::optional<StoreChangeStamp> stamp = keep ? std::optional(changeStampOf(*this)) : std::nullopt;
    if (stamp && _liveCounts && _liveCounts->stamp == *stamp && _liveCounts->scope == scope) {
        return _liveCounts->counts;
    }
    const LiveSyncTaskCounts counts = readLiveSyncTaskCounts(connection(), scope);
    // A single entry is kept, so calls that alternate between two scopes replace each other's
    // result and count every time.
    if (stamp) _liveCounts = LiveCounts{.stamp = *stamp, .scope = scope, .counts = counts};
    return counts;
}

std::set<std::string> SqliteLocalStore::failedSyncEntityIds(std::string_view entityType, const ScopeFilter& scope) {
    return readFailedSyncEntityIds(connection(), entityType, scope);
}

bool SqliteLocalStore::hasLiveSyncTasks(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, {.branch = true, .device = true});
    // EXISTS lets SQLite stop at the first matching row, which is cheaper than counting when only
    // presence matters.
    CachedStatement query = _statement("SELECT EXISTS (SELECT 1 FROM sync_tasks" + filters.where() + ")");
    filters.bind(query);
    return query.executeStep() && query.getColumn(0).getInt64() != 0;
}

// Gathers every page into one list. The loop follows page.next and not the number of tasks,
// because a page can come back empty after the due filter while later pages still hold due tasks.
std::vector<SyncTask> SqliteLocalStore::getRetryableTasks(const ScopeFilter& scope) {
    std::vector<SyncTask> tasks;
    std::optional<std::int64_t> after;
    do {
        RetryableTaskPage page = getRetryableTaskPage(scope, after, std::numeric_limits<std::int64_t>::max(), 1'000);
        tasks.insert(tasks.end(), std::make_move_iterator(page.tasks.begin()),
                     std::make_move_iterator(page.tasks.end()));
        after = page.next;
    } while (after);
    return tasks;
}

// The first call, without after, returns the unnumbered tasks; limit and upTo do not apply to it.
// Later calls walk the numbered ones until next comes back empty. The limit must be at least 1,
// since the last task of a full page supplies the next position.
SqliteLocalStore::RetryableTaskPage SqliteLocalStore::getRetryableTaskPage(const ScopeFilter& scope,
                                                                           std::optional<std::int64_t> after,
                                                                           std::int64_t upTo, int limit) {
    RetryableTaskPage page;
    if (after) {
        page.tasks = readNumberedSyncTasksAfter(connection(), scope, *after, upTo, limit);
        // Taken before the due filter, which may remove the last row or shrink the page. With a
        // limit of 1000, a page of 1000 rows of which 40 are due still continues after row 1000; a
        // read of 999 rows ends the walk.
        if (static_cast<int>(page.tasks.size()) == limit) page.next = page.tasks.back().sequenceNumber;
    } else {
        page.tasks = readUnnumberedSyncTasks(connection(), scope);
        // The smallest 64-bit value starts the numbered walk below any real sequence number.
        page.next = std::numeric_limits<std::int64_t>::min();
    }
    // One clock reading judges the whole page, so two tasks with the same attempt time cannot be
    // treated differently.
    const DateTime now = _clock->nowUtc();
    std::erase_if(page.tasks, [&](const SyncTask& task) { return !isDueAt(task, now); });
    return page;
}

// A missing branch or device imposes nothing. A given device also matches rows that name none,
// while a given branch does not. Tenant and store are compared with a plain equals sign, so a null
// there matches no row. SQLite sorts NULL first, so unnumbered tasks lead, and the creation time
// settles their order.
std::vector<SyncTask> SqliteLocalStore::getLiveSyncTasksForEntity(const outbox::LiveSyncEntityQuery& q) {
    CachedStatement query = _statement(
        "SELECT * FROM sync_tasks WHERE entity_type = ? AND entity_id = ? AND tenant_id = ? "
        "AND store_id = ? AND (? IS NULL OR branch_id = ?) "
        "AND (? IS NULL OR device_id = ? OR device_id IS NULL) "
        "ORDER BY sequence_number ASC, " +
        sql::chronologicalOrder("created_at", false));
    query.bind(1, q.entityType);
    query.bind(2, q.entityId);
    sql::bindOptionalText(query, 3, q.tenantId);
    sql::bindOptionalText(query, 4, q.storeId);
    // Branch and device are each bound twice, once for the IS NULL test and once for the
    // comparison.
    sql::bindOptionalText(query, 5, q.branchId);
    sql::bindOptionalText(query, 6, q.branchId);
    sql::bindOptionalText(query, 7, q.deviceId);
    sql::bindOptionalText(query, 8, q.deviceId);
    return sql::readEveryRow(query, outbox::hydrateTask);
}

// --- Rows and history look-ups -----------------------------------------------------------------------------------

std::optional<SyncTask> SqliteLocalStore::_readLiveSyncTask(const std::string& taskId) {
    CachedStatement query = _statement("SELECT * FROM sync_tasks WHERE id = ? LIMIT 1");
    query.bind(1, taskId);
    if (!query.executeStep()) return std::nullopt;
    return outbox::hydrateTask(query);
}

std::vector<SyncedSyncTaskRecord> SqliteLocalStore::_syncedRecordsOfTask(const std::string& taskId) {
    CachedStatement query = _statement("SELECT * FROM synced_sync_tasks WHERE task_id = ?");
    query.bind(1, taskId);
    return sql::readEveryRow(query, outbox::hydrateSyncedSyncTask);
}

std::vector<ResolvedSyncTaskRecord> SqliteLocalStore::_resolvedRecordsOfTask(const std::string& taskId) {
    CachedStatement query = _statement("SELECT * FROM resolved_sync_tasks WHERE task_id = ?");
    query.bind(1, taskId);
    return sql::readEveryRow(query, outbox::hydrateResolvedSyncTask);
}

// Matches history by id or by idempotency key. A row matching on both counts once, but an id found
// in one row and the key in another make two, which is a conflict whatever they contain. A single
// match is a replay only if the whole record agrees with the task, so a key reused under a new id
// is judged by that comparison.
HistoricalSyncTaskDisposition SqliteLocalStore::_historicalSyncTaskDisposition(const SyncTask& task) {
    const auto bindIdentity = [&](SQLite::Statement& query) {
        query.bind(1, task.id);
        sql::bindOptionalText(query, 2, task.idempotencyKey);
        // The key fills two places; when it is null the first switches that half of the condition
        // off and only the id decides.
        sql::bindOptionalText(query, 3, task.idempotencyKey);
    };
    CachedStatement synced = _statement(
        "SELECT * FROM synced_sync_tasks WHERE task_id = ? OR "
        "(? IS NOT NULL AND idempotency_key = ?)");
    bindIdentity(synced);
    const auto acknowledgements = sql::readEveryRow(synced, outbox::hydrateSyncedSyncTask);
    CachedStatement resolved = _statement(
        "SELECT * FROM resolved_sync_tasks WHERE task_id = ? OR "
        "(? IS NOT NULL AND idempotency_key = ?)");
    bindIdentity(resolved);
    const auto resolutions = sql::readEveryRow(resolved, outbox::hydrateResolvedSyncTask);

    const std::size_t total = acknowledgements.size() + resolutions.size();
    if (total == 0) return HistoricalSyncTaskDisposition::none;
    if (total > 1) return HistoricalSyncTaskDisposition::conflict;
    const bool exact = acknowledgements.empty() ? outbox::sameTaskAndResolvedRecord(task, resolutions.front())
                                                : outbox::sameTaskAndSyncedRecord(task, acknowledgements.front());
    return exact ? HistoricalSyncTaskDisposition::exactReplay : HistoricalSyncTaskDisposition::conflict;
}

// With orLiveId false, the task's own live row does not count, so the answer tells whether its id
// or key is in use anywhere else. With it true, a live row of that id is enough. The numbered
// parameters let two bound values serve every EXISTS.
bool SqliteLocalStore::_syncTaskIdentityKnown(const SyncTask& task, bool orLiveId) {
    // Each EXISTS seeks its own index; a NULL key matches nothing.
    static const std::string kElsewhere =
        "EXISTS (SELECT 1 FROM sync_tasks WHERE idempotency_key = ?2 AND id <> ?1) "
        "OR EXISTS (SELECT 1 FROM synced_sync_tasks WHERE task_id = ?1) "
        "OR EXISTS (SELECT 1 FROM synced_sync_tasks WHERE idempotency_key = ?2) "
        "OR EXISTS (SELECT 1 FROM resolved_sync_tasks WHERE task_id = ?1) "
        "OR EXISTS (SELECT 1 FROM resolved_sync_tasks WHERE idempotency_key = ?2)";
    static const std::string kElsewhereOrLive = "SELECT EXISTS (SELECT 1 FROM sync_tasks WHERE id = ?1) OR " + kElsewhere;
    static const std::string kElsewhereOnly = "SELECT " + kElsewhere;
    CachedStatement query = _statement(orLiveId ? kElsewhereOrLive : kElsewhereOnly);
    query.bind(1, task.id);
    sql::bindOptionalText(query, 2, task.idempotencyKey);
    query.executeStep();
    return query.getColumn(0).getInt() != 0;
}

void SqliteLocalStore::_assertIdempotencyKeyFreeAmongLiveTasks(const SyncTask& task) {
    if (!task.idempotencyKey) return;
    // The task's own row is left out, otherwise a repeated enqueue would clash with itself.
    CachedStatement owner = _statement("SELECT id FROM sync_tasks WHERE idempotency_key = ? AND id <> ?");
    owner.bind(1, *task.idempotencyKey);
    owner.bind(2, task.id);
    if (const auto other = firstTextOf(owner)) {
        throw StateError("Sync idempotency key is already owned by task " + *other);
    }
}

bool SqliteLocalStore::_isVerifiedAdjustedStockConflictMovementId(const std::string& movementId) {
    // The very test the stock-movement and outbox guards run, so the store and its triggers cannot disagree.
    CachedStatement query = _statement("SELECT " + schema::outbox_sql::verifiedAdjustmentMovementExists("?"));
    query.bind(1, movementId);
    query.executeStep();
    return query.getColumn(0).getInt() != 0;
}

bool SqliteLocalStore::_isVerifiedAdjustmentDeliveryTask(const std::string& entityType, const std::string& entityId) {
    return entityType == "stock_movement" && _isVerifiedAdjustedStockConflictMovementId(entityId);
}

// A lease attempt id may belong to one task only, so it is sought among other live tasks, then in
// the synced archive, then among the reservations. A task without one has nothing to check.
void SqliteLocalStore::_assertLiveSyncLeaseAttemptIdentityExclusive(const SyncTask& task) {
    if (!task.leaseAttemptId) return;
    const std::string& attemptId = *task.leaseAttemptId;
    CachedStatement live = _statement("SELECT id FROM sync_tasks WHERE lease_attempt_id = ? AND id != ? LIMIT 1");
    live.bind(1, attemptId);
    live.bind(2, task.id);
    if (const auto owner = firstTextOf(live)) {
        throw StateError("Sync lease-attempt identity is already owned by live task " + *owner);
    }
    // Unlike the live query, this one does not exempt the task's own id: an attempt that has been
    // archived stays used, even for the same task.
    CachedStatement archived = _statement("SELECT task_id FROM synced_sync_tasks WHERE lease_attempt_id = ? LIMIT 1");
    archived.bind(1, attemptId);
    if (const auto owner = firstTextOf(archived)) {
        throw StateError("Sync lease-attempt identity is already owned by archived task " + *owner);
    }
    CachedStatement reserved = _statement(
        "SELECT task_id, lease_claimed_at FROM sync_lease_attempt_reservations "
        "WHERE lease_attempt_id = ? LIMIT 1");
    reserved.bind(1, attemptId);
    const auto reservedFor = firstTextOf(reserved);
    if (!reservedFor) return;
    // A reserved attempt is accepted only if this task's live row already carries it with the same
    // claim time. A task not yet queued has no such row, so any reservation of its attempt id
    // refuses it. IS is used because two missing claim times must count as equal, which an equals
    // sign would not give.
    CachedStatement held = _statement(
        "SELECT 1 FROM sync_tasks WHERE id = ? AND lease_attempt_id = ? AND "
        "lease_claimed_at IS ? LIMIT 1");
    held.bind(1, task.id);
    held.bind(2, attemptId);
    sql::bindOptionalDateTime(held, 3, task.leaseClaimedAt);
    if (!held.executeStep()) {
        throw StateError("Sync lease-attempt identity has already been issued to task " + *reservedFor +
                         " and cannot be rebound");
    }
}

}  // namespace pos
