/*
 * Puts outbox tasks that were rejected for their scope back in line for sending. The coordinator
 * reads its own tasks, picks out the rejected ones and builds a pending replacement for each. It
 * then hands the old and new versions to the store in a single call, whose result is the return
 * value. Nothing is written before that call.
 */
#include "data_local/outbox/scope_repair_rules.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

std::vector<SyncTask> SyncCoordinator::allTasks() {
    return _store.getAllSyncTasks({.branchId = _presentId(_syncContext.branchId),
                                   .deviceId = _presentId(_syncContext.deviceId),
                                   .storeId = _syncContext.storeId,
                                   .tenantId = _syncContext.tenantId});
}

int SyncCoordinator::repairScopeRejectedTasksForRetry(const std::optional<std::string>& actorRole,
                                                      const std::optional<std::string>& actorUserId) {
    const std::vector<SyncTask> tasks = allTasks();
    // One instant serves the whole batch: the reviewAdoptedAt of each replacement equals the
    // repairedAt passed to the store.
    const DateTime repairedAt = _clock.nowUtc();
    std::vector<SyncTask> expected;
    std::vector<SyncTask> replacements;
    for (const SyncTask& task : tasks) {
        if (!outbox::isScopeRejectedReviewTask(task)) continue;
        // Both lists grow in the same pass, so index i in one belongs to index i in the other. Of
        // five tasks with two rejected, each list ends with two entries.
        expected.push_back(task);
        // The store rebuilds the payload with the same writer and refuses any other text.
        replacements.push_back(task.copyWith({.payloadJson = outbox::scopeRepairPayloadWithLocalRecoveryMetadata(task),
                                              .retryCount = 0,
                                              .state = SyncState::pending,
                                              .lastError = std::nullopt,
                                              .nextAttemptAt = std::nullopt,
                                              .leaseClaimedAt = std::nullopt,
                                              .leaseAttemptId = std::nullopt,
                                              .requiresManagerReview = false,
                                              .reviewAdoptedAt = repairedAt,
                                              .reviewAdoptedByUserId = actorUserId,
                                              .reviewAdoptedByRole = actorRole}));
    }
    // Runs even when nothing matched, with two empty lists.
    return _store.repairScopeRejectedSyncTaskAttempts(actorRole, actorUserId, _syncContext.branchId,
                                                      _syncContext.deviceId, expected, repairedAt, replacements,
                                                      _syncContext.storeId, _syncContext.tenantId);
}

}  // namespace pos
