/*
 * Commits a scoped mutation batch in one transaction and decides whether a live sync task may be
 * superseded by it. ScopedBatchWrite calls the two checks below: the evidence is first validated
 * against the caller's copy of the task, then _preflightScopedMutationResolution repeats that
 * against the stored row.
 */
#include <set>
#include <string>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

// The record mirrors the attempt as it stands, and names the local supersession as its reason.
bool evidenceMirrorsTask(const SyncTask& task, const ResolvedSyncTaskRecord& record) {
    // A record made at retryCount 2 no longer matches once the task stands at 3, so evidence of an
    // earlier attempt is refused.
    return outbox::sameTaskAndResolvedRecord(task, record) && record.retryCount == task.retryCount &&
           record.state == task.state && outbox::sameNullableDateTime(record.nextAttemptAt, task.nextAttemptAt) &&
           record.lastError == task.lastError && record.resolutionReason == schema::outbox_sql::kSupersededReason;
}

}  // namespace

void SqliteLocalStore::commitScopedMutationBatch(const ScopedMutationBatch& batch) {
    // Constructed outside the transaction: this only queues the parts and compares list lengths.
    // The parts refer to the batch's own lists, so the batch must outlive the write.
    ScopedBatchWrite write(*this, batch);
    // The callback never ends a step, so a single writeStep call runs through all the parts.
    const auto whole = [&] { write.writeStep([] { return false; }); };
    if (isBulkBatch(batch)) return runInBulkImmediateTransaction(whole);
    runInImmediateTransaction(whole);
}

SyncTask SqliteLocalStore::_preflightScopedMutationResolution(const SyncTask& expectedTask,
                                                              const ResolvedSyncTaskRecord& record) {
    std::optional<SyncTask> live = _readLiveSyncTask(expectedTask.id);
    if (!live) throw StateError("Scoped mutation supersession task " + expectedTask.id + " no longer exists");
    if (!outbox::sameSyncTaskAttempt(expectedTask, *live)) {
        throw StateError("Scoped mutation supersession does not match the current durable task attempt");
    }
    _validateScopedMutationSupersessionEvidence(*live, record);
    // Hands back the stored row, not the caller's copy; the later removal uses its id.
    return std::move(*live);
}

void SqliteLocalStore::_validateScopedMutationSupersessionEvidence(const SyncTask& task,
                                                                   const ResolvedSyncTaskRecord& record) {
    outbox::validateSyncTaskForPersistence(task);
    outbox::validateResolvedSyncTaskRecord(record);
    if (task.state != SyncState::pending && task.state != SyncState::failed) {
        throw StateError("Only pending or failed sync tasks can be superseded by a local mutation");
    }
    if (!evidenceMirrorsTask(task, record)) {
        throw StateError("Scoped mutation supersession evidence does not match the selected durable task attempt");
    }
    if (record.resolvedByUserId.has_value() != record.resolvedByRole.has_value()) {
        throw StateError("Scoped mutation supersession user and role provenance must be supplied together");
    }
}

}  // namespace pos
