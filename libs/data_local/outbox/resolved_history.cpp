/*
 * Takes tasks out of the live outbox and keeps the history of those that ended in a rejection. A
 * rejected task is finalized in one transaction that first archives its resolution and then
 * deletes the live row. The order matters, because the deletion looks in the history for exactly
 * one matching record and throws without it. Removal after an acknowledgement uses the same path,
 * with the record just archived handed in instead of read again.
 */
#include "data_local/store/sqlite_local_store.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/outbox/sync_history_rows.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/outbox/sync_task_row_rules.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

[[noreturn]] void throwDispositionMissing(const std::string& taskId) {
    throw StateError("Sync task " + taskId + " cannot be deleted before one exact terminal disposition is recorded");
}

}  // namespace

// --- Finalisation -----------------------------------------------------------------------------------------------

bool SqliteLocalStore::finalizeResolvedSyncTask(const SyncTask& task, const ResolvedSyncTaskRecord& record) {
    outbox::requireCanonicalMutationId(task.id, "Resolved sync task ID");
    // The record has to describe the outcome of this very attempt: a task with 2 retries needs a
    // record with 3, in the failed state, with an error text and no further attempt planned.
    const bool mirrorsRejection = outbox::sameTaskAndResolvedRecord(task, record) &&
                                  record.retryCount == task.retryCount + 1 && record.state == SyncState::failed &&
                                  !record.nextAttemptAt && !text::isBlankOrNull(record.lastError);
    if (!mirrorsRejection) throw StateError("Resolved sync evidence does not match the rejected durable task attempt");
    // A resolution at the very instant of creation is accepted.
    if (!record.resolvedAt.isUtc() || record.resolvedAt.isBefore(record.createdAt)) {
        throw StateError("Resolved sync timestamp must use valid UTC chronology");
    }
    bool resolved = false;
    _runInUncountedImmediateTransaction([&] {
        const std::optional<SyncTask> stored = _readLiveSyncTask(task.id);
        // The caller's copy is out of date or the row is already gone: nothing is archived or
        // deleted, and the result is false.
        if (!stored || !outbox::sameSyncTaskAttempt(task, *stored)) return;
        // Must come before the removal, which reads this record back as the proof that the task
        // may go. The removal compares it with the stored row, not with the caller's copy checked
        // above.
        archiveResolvedSyncTask(record);
        _removeLiveTask(*stored);
        resolved = true;
    });
    return resolved;
}

// --- Resolution history -----------------------------------------------------------------------------------------

void SqliteLocalStore::archiveResolvedSyncTask(const ResolvedSyncTaskRecord& record) {
    outbox::validateResolvedSyncTaskRecord(record);
    // The record is looked up both by its own id and by its task, because either can already be
    // taken: the id by other evidence, the task by another resolution.
    CachedStatement byId = _statement("SELECT * FROM resolved_sync_tasks WHERE resolution_id = ? LIMIT 1");
    byId.bind(1, record.resolutionId);
    const bool idStored = byId.executeStep();
    const std::vector<ResolvedSyncTaskRecord> ofTask = _resolvedRecordsOfTask(record.taskId);
    if (idStored) {
        // Archiving the same record again does nothing, so a repeated call succeeds. The same id
        // with any difference in the evidence, or for another task, throws instead of replacing
        // what is stored.
        if (ofTask.size() == 1 && ofTask.front().resolutionId == record.resolutionId &&
            outbox::sameResolvedSyncTaskRecord(ofTask.front(), record)) {
            return;
        }
        throw StateError("Sync resolution ID is already owned by different evidence");
    }
    // A task is resolved at most once; a second resolution under a new id is refused even if the
    // rest of it agrees.
    if (!ofTask.empty()) throw StateError("Sync task is already resolved under a different resolution ID");
    CachedStatement insert = _statement(outbox::insertResolvedSyncTaskSql());
    sql::bindValues(insert, outbox::resolvedSyncTaskSqlValues(record));
    insert.exec();
}

std::vector<ResolvedSyncTaskRecord> SqliteLocalStore::getResolvedSyncTasks(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, {.branch = true});
    // The id settles equal times, so repeated reads list the records in the same order.
    CachedStatement query = _statement("SELECT * FROM resolved_sync_tasks" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("resolved_at", true) + ", resolution_id DESC");
    filters.bind(query);
    return sql::readEveryRow(query, outbox::hydrateResolvedSyncTask);
}

// --- Deletion of live rows --------------------------------------------------------------------------------------

void SqliteLocalStore::removeTask(const std::string& taskId) {
    // Removing a task that is not in the live outbox does nothing.
    if (const std::optional<SyncTask> stored = _readLiveSyncTask(taskId)) _removeLiveTask(*stored);
}

void SqliteLocalStore::_removeLiveTask(const SyncTask& stored, const SyncedSyncTaskRecord* archivedNow) {
    if (archivedNow) {
        // Archived in this transaction as the task's only acknowledgement; the history triggers keep resolved
        // history free of a task with an acknowledgement. So the one disposition is this record, if it matches,
        // which is all a verified stock adjustment's delivery task needs too: no second read of either.
        if (!outbox::sameTaskAndSyncedRecord(stored, *archivedNow)) throwDispositionMissing(stored.id);
    } else {
        // With no record handed in, the evidence has to come from the stored history. Both checks
        // run before the delete and throw if it is lacking, so the row stays.
        _assertSyncTaskDeletionDispositionRecorded(stored);
        _assertBoundStockConflictAdjustmentDeliveryTaskDeletionAllowed(stored);
    }
    CachedStatement remove = _statement("DELETE FROM sync_tasks WHERE id = ?");
    remove.bind(1, stored.id);
    remove.exec();
}

// A terminal profile task may leave the queue without any history row.
void SqliteLocalStore::_assertSyncTaskDeletionDispositionRecorded(const SyncTask& task) {
    if (task.entityType == "terminalProfile") return;
    // Counts matches rather than stopping at the first. None means the outcome was never recorded;
    // two, such as a matching acknowledgement beside a matching resolution, contradict each other.
    // Both block the deletion, while records that do not match the task are not counted.
    int dispositions = 0;
    for (const auto& record : _syncedRecordsOfTask(task.id)) {
        if (outbox::sameTaskAndSyncedRecord(task, record)) ++dispositions;
    }
    for (const auto& record : _resolvedRecordsOfTask(task.id)) {
        if (outbox::resolvedSyncTaskDispositionMatchesLiveTask(task, record)) ++dispositions;
    }
    if (dispositions != 1) throwDispositionMissing(task.id);
}

void SqliteLocalStore::_assertBoundStockConflictAdjustmentDeliveryTaskDeletionAllowed(const SyncTask& task) {
    // Other tasks need only the single disposition checked before this.
    if (!_isVerifiedAdjustmentDeliveryTask(task.entityType, task.entityId)) return;
    const auto acknowledgements = _syncedRecordsOfTask(task.id);
    // A resolution is not enough here: a task of this kind with only a resolution passes the
    // general check and is still refused, which also makes its finalization throw. A second
    // acknowledgement blocks the deletion even if it does not match the task.
    if (acknowledgements.size() != 1 || !outbox::sameTaskAndSyncedRecord(task, acknowledgements.front())) {
        throw StateError("Verified stock conflict adjustment delivery task requires an exact synced acknowledgement "
                         "before deletion");
    }
}

}  // namespace pos
