#include "data_local/store/sqlite_local_store.h"

#include <set>
#include <string>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/schema/outbox_guard_sql.h"

namespace pos {

namespace {

// A batch of more rows than the ordinary page cache holds pages (8 MiB of 4 KiB pages): an imported list.
constexpr std::size_t kBulkBatchRows = 2048;

// The record mirrors the attempt as it stands, and names the local supersession as its reason.
bool evidenceMirrorsTask(const SyncTask& task, const ResolvedSyncTaskRecord& record) {
    return outbox::sameTaskAndResolvedRecord(task, record) && record.retryCount == task.retryCount &&
           record.state == task.state && outbox::sameNullableDateTime(record.nextAttemptAt, task.nextAttemptAt) &&
           record.lastError == task.lastError && record.resolutionReason == schema::outbox_sql::kSupersededReason;
}

}  // namespace

void SqliteLocalStore::commitScopedMutationBatch(const ScopedMutationBatch& batch) {
    _validateScopedMutationResolutionSelection(batch.expectedResolvedSyncTasks, batch.resolvedSyncTaskRecords);
    const auto write = [&] {
        const std::vector<SyncTask> superseded =
            _preflightScopedMutationResolutions(batch.expectedResolvedSyncTasks, batch.resolvedSyncTaskRecords);
        _writeScopedMutationRecords(batch);
        // The removal checks that a disposition is recorded, so the archive comes first.
        for (const ResolvedSyncTaskRecord& record : batch.resolvedSyncTaskRecords) archiveResolvedSyncTask(record);
        for (const SyncTask& task : superseded) removeTask(task.id);
        // Numbers read before this transaction may have been taken since; these are taken here.
        std::optional<std::int64_t> nextFree;
        for (const SyncTask& task : batch.syncTasks) {
            _enqueueSyncTaskInternal(task, outbox::SyncSequenceAssignment::nextFree, &nextFree);
        }
    };
    if (batch.rowCount() > kBulkBatchRows) return runInBulkImmediateTransaction(write);
    runInImmediateTransaction(write);
}

void SqliteLocalStore::_validateScopedMutationResolutionSelection(const std::vector<SyncTask>& expectedTasks,
                                                                  const std::vector<ResolvedSyncTaskRecord>& records) {
    if (expectedTasks.size() != records.size()) {
        throw StateError("Scoped mutation supersession tasks and evidence must have matching lengths");
    }
    std::set<std::string> taskIds;
    std::set<std::string> resolutionIds;
    for (std::size_t i = 0; i < expectedTasks.size(); ++i) {
        if (!taskIds.insert(expectedTasks[i].id).second) {
            throw StateError("Scoped mutation supersession cannot select the same task more than once");
        }
        if (!resolutionIds.insert(records[i].resolutionId).second) {
            throw StateError("Scoped mutation supersession evidence IDs must be unique");
        }
        _validateScopedMutationSupersessionEvidence(expectedTasks[i], records[i]);
    }
}

std::vector<SyncTask> SqliteLocalStore::_preflightScopedMutationResolutions(
    const std::vector<SyncTask>& expectedTasks, const std::vector<ResolvedSyncTaskRecord>& records) {
    std::vector<SyncTask> stored;
    for (std::size_t i = 0; i < expectedTasks.size(); ++i) {
        std::optional<SyncTask> live = _readLiveSyncTask(expectedTasks[i].id);
        if (!live) {
            throw StateError("Scoped mutation supersession task " + expectedTasks[i].id + " no longer exists");
        }
        if (!outbox::sameSyncTaskAttempt(expectedTasks[i], *live)) {
            throw StateError("Scoped mutation supersession does not match the current durable task attempt");
        }
        _validateScopedMutationSupersessionEvidence(*live, records[i]);
        stored.push_back(std::move(*live));
    }
    return stored;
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
