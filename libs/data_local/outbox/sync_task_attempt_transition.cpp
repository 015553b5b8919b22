/*
 * Decides from two copies of one task, the stored row and the proposed one, whether the change of
 * state and retry count is on a fixed list of moves, and throws StateError for the rest, such as
 * syncing back to pending.
 */
#include "data_local/outbox/sync_task_attempt_transition.h"

#include "core_domain/errors.h"

namespace pos::outbox {

namespace {

bool leaseCleared(const SyncTask& t) {
    return !t.lastError && !t.nextAttemptAt && !t.leaseClaimedAt && !t.leaseAttemptId;
}

bool isSupportedAttemptTransition(const SyncTask& stored, const SyncTask& next) {
    const bool sameRetry = next.retryCount == stored.retryCount;
    const bool oneMoreRetry = next.retryCount == stored.retryCount + 1;
    const SyncState from = stored.state;
    const SyncState to = next.state;
    // An unchanged state needs the same retry count; only failed may also add one, so failed at 2
    // may go to 3, while syncing at 2 must stay at 2.
    if (from == to && (sameRetry || (from == SyncState::failed && oneMoreRetry))) return true;
    if ((from == SyncState::pending || from == SyncState::failed) && to == SyncState::syncing) {
        return sameRetry && next.leaseClaimedAt && next.leaseAttemptId && next.nextAttemptAt;
    }
    if ((from == SyncState::pending || from == SyncState::syncing) && to == SyncState::failed) return oneMoreRetry;
    if ((from == SyncState::pending || from == SyncState::syncing || from == SyncState::failed) &&
        to == SyncState::conflict) {
        return sameRetry;
    }
    if (from == SyncState::conflict && to == SyncState::pending) {
        return sameRetry && next.conflictStatus == SyncConflictStatus::resolved && leaseCleared(next) &&
               !next.requiresManagerReview;
    }
    // Adoption restarts the count: a failed task under review at 5 retries must return as pending
    // at 0, with time, user and role of the adopter set.
    if (from == SyncState::failed && stored.requiresManagerReview && to == SyncState::pending) {
        return !next.requiresManagerReview && next.retryCount == 0 && leaseCleared(next) && next.reviewAdoptedAt &&
               next.reviewAdoptedByUserId && next.reviewAdoptedByRole;
    }
    return false;
}

}  // namespace

void assertSyncTaskAttemptTransition(const SyncTask& stored, const SyncTask& next) {
    if (!isSupportedAttemptTransition(stored, next)) {
        throw StateError(
            "Sync task retry lineage or state transition does not match a supported durable attempt transition");
    }
}

}  // namespace pos::outbox
