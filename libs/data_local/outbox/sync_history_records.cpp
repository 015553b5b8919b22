/*
 * Turns an acknowledged task into its history record, and tells whether a record agrees with
 * another record or with a live task. The builder copies the task's fields and adds the receipt,
 * time and response of the acknowledgement; the result then matches that task until one of the
 * copied fields changes. Both task matches share one core comparison, and the disposition check
 * adds rules for each task state on top of it. While a task is leased, its nextAttemptAt serves as
 * the lease expiry, and the builder and the matches read it that way. Nothing here validates or
 * stores a record.
 */
#include "data_local/outbox/sync_history_records.h"

#include "core_domain/text.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/schema/outbox_guard_sql.h"

namespace pos::outbox {

namespace {

// The fields a task and either kind of history record share.
template <class Record>
bool sameSharedTaskFields(const SyncTask& task, const Record& record) {
    // The retry count is left to the callers because a rejected attempt is recorded with one more
    // than the live task holds. The task's local ids are not looked at. Times are compared as
    // instants, so the same moment written differently still agrees.
    return record.taskId == task.id && record.entityType == task.entityType && record.entityId == task.entityId &&
           record.operation == task.operation && record.payloadJson == task.payloadJson &&
           record.tenantId == task.tenantId && record.storeId == task.storeId && record.branchId == task.branchId &&
           record.deviceId == task.deviceId && record.cloudRecordId == task.cloudRecordId &&
           record.cloudTenantId == task.cloudTenantId && record.cloudStoreId == task.cloudStoreId &&
           record.cloudBranchId == task.cloudBranchId && record.cloudDeviceId == task.cloudDeviceId &&
           record.idempotencyKey == task.idempotencyKey && record.sequenceNumber == task.sequenceNumber &&
           record.createdAt.isAtSameMomentAs(task.createdAt) &&
           sameNullableDateTime(record.reviewAdoptedAt, task.reviewAdoptedAt) &&
           record.reviewAdoptedByUserId == task.reviewAdoptedByUserId &&
           record.reviewAdoptedByRole == task.reviewAdoptedByRole;
}

}  // namespace

// The task must be passed as it was while leased: if its claim time, attempt id or nextAttemptAt
// has been cleared beforehand, the record loses its delivery window. The result is not checked
// here; validateSyncedSyncTaskRecord does that.
SyncedSyncTaskRecord buildSyncedSyncTaskRecord(const SuccessfulSyncAcknowledgement& ack, const SyncTask& task) {
    // Designated initializers must follow the declaration order of the record, and a field left
    // out takes its default without an error, so a new record field needs a line here too.
    return {.syncReceiptId = ack.syncReceiptId,
            .taskId = task.id,
            .entityType = task.entityType,
            .entityId = task.entityId,
            .operation = task.operation,
            .payloadJson = task.payloadJson,
            .tenantId = task.tenantId,
            .storeId = task.storeId,
            .branchId = task.branchId,
            .deviceId = task.deviceId,
            .cloudRecordId = task.cloudRecordId,
            .cloudTenantId = task.cloudTenantId,
            .cloudStoreId = task.cloudStoreId,
            .cloudBranchId = task.cloudBranchId,
            .cloudDeviceId = task.cloudDeviceId,
            .idempotencyKey = task.idempotencyKey,
            .sequenceNumber = task.sequenceNumber,
            .retryCount = task.retryCount,
            .createdAt = task.createdAt,
            .syncedAt = ack.syncedAt,
            .leaseClaimedAt = task.leaseClaimedAt,
            .leaseExpiresAt = task.nextAttemptAt,
            .leaseAttemptId = task.leaseAttemptId,
            .responseBody = ack.responseBody,
            .remoteStatusCode = ack.remoteStatusCode,
            .remoteOutcome = ack.remoteOutcome,
            .remoteErrorCode = std::nullopt,
            .reviewAdoptedAt = task.reviewAdoptedAt,
            .reviewAdoptedByUserId = task.reviewAdoptedByUserId,
            .reviewAdoptedByRole = task.reviewAdoptedByRole};
}

// A single difference is enough: two records with the same receipt id but retry counts 1 and 2 are
// unequal. A field added to the record must be added here as well, or differences in it go unseen.
bool sameSyncedSyncTaskRecord(const SyncedSyncTaskRecord& a, const SyncedSyncTaskRecord& b) {
    return a.syncReceiptId == b.syncReceiptId && a.taskId == b.taskId && a.entityType == b.entityType &&
           a.entityId == b.entityId && a.operation == b.operation && a.payloadJson == b.payloadJson &&
           a.tenantId == b.tenantId && a.storeId == b.storeId && a.branchId == b.branchId &&
           a.deviceId == b.deviceId && a.cloudRecordId == b.cloudRecordId && a.cloudTenantId == b.cloudTenantId &&
           a.cloudStoreId == b.cloudStoreId && a.cloudBranchId == b.cloudBranchId &&
           a.cloudDeviceId == b.cloudDeviceId && a.idempotencyKey == b.idempotencyKey &&
           a.sequenceNumber == b.sequenceNumber && a.retryCount == b.retryCount &&
           a.createdAt.isAtSameMomentAs(b.createdAt) && a.syncedAt.isAtSameMomentAs(b.syncedAt) &&
           sameNullableDateTime(a.leaseClaimedAt, b.leaseClaimedAt) &&
           sameNullableDateTime(a.leaseExpiresAt, b.leaseExpiresAt) && a.leaseAttemptId == b.leaseAttemptId &&
           a.responseBody == b.responseBody && a.remoteStatusCode == b.remoteStatusCode &&
           a.remoteOutcome == b.remoteOutcome && a.remoteErrorCode == b.remoteErrorCode &&
           sameNullableDateTime(a.reviewAdoptedAt, b.reviewAdoptedAt) &&
           a.reviewAdoptedByUserId == b.reviewAdoptedByUserId && a.reviewAdoptedByRole == b.reviewAdoptedByRole;
}

// The resolution id takes part, so two resolutions of one task under different ids are unequal
// even when the rest agrees. State, last error, reason, operation id and resolving actor are
// compared besides the task's own fields.
bool sameResolvedSyncTaskRecord(const ResolvedSyncTaskRecord& a, const ResolvedSyncTaskRecord& b) {
    return a.resolutionId == b.resolutionId && a.taskId == b.taskId && a.entityType == b.entityType &&
           a.entityId == b.entityId && a.operation == b.operation && a.payloadJson == b.payloadJson &&
           a.tenantId == b.tenantId && a.storeId == b.storeId && a.branchId == b.branchId &&
           a.deviceId == b.deviceId && a.cloudRecordId == b.cloudRecordId && a.cloudTenantId == b.cloudTenantId &&
           a.cloudStoreId == b.cloudStoreId && a.cloudBranchId == b.cloudBranchId &&
           a.cloudDeviceId == b.cloudDeviceId && a.idempotencyKey == b.idempotencyKey &&
           a.sequenceNumber == b.sequenceNumber && a.retryCount == b.retryCount && a.state == b.state &&
           a.createdAt.isAtSameMomentAs(b.createdAt) && sameNullableDateTime(a.nextAttemptAt, b.nextAttemptAt) &&
           a.lastError == b.lastError && a.resolvedAt.isAtSameMomentAs(b.resolvedAt) &&
           a.resolutionReason == b.resolutionReason && a.remoteStatusCode == b.remoteStatusCode &&
           a.remoteOutcome == b.remoteOutcome && a.remoteErrorCode == b.remoteErrorCode &&
           a.remoteOperationId == b.remoteOperationId && a.resolvedByUserId == b.resolvedByUserId &&
           a.resolvedByRole == b.resolvedByRole && sameNullableDateTime(a.reviewAdoptedAt, b.reviewAdoptedAt) &&
           a.reviewAdoptedByUserId == b.reviewAdoptedByUserId && a.reviewAdoptedByRole == b.reviewAdoptedByRole;
}

// Ties the record to one attempt, not just to the task. If the task has been claimed again since,
// its new claim time or attempt id no longer fits the older record. The receipt id, syncedAt and
// response have no counterpart in the task and are not judged.
bool sameTaskAndSyncedRecord(const SyncTask& task, const SyncedSyncTaskRecord& record) {
    return sameSharedTaskFields(task, record) && record.retryCount == task.retryCount &&
           sameNullableDateTime(record.leaseClaimedAt, task.leaseClaimedAt) &&
           sameNullableDateTime(record.leaseExpiresAt, task.nextAttemptAt) &&
           record.leaseAttemptId == task.leaseAttemptId;
}

// True here does not mean that the record describes the task's present state;
// resolvedSyncTaskDispositionMatchesLiveTask adds that test.
bool sameTaskAndResolvedRecord(const SyncTask& task, const ResolvedSyncTaskRecord& record) {
    return sameSharedTaskFields(task, record);
}

// The answer depends on the task's current state, so it has to be asked before the task is updated
// or removed.
bool resolvedSyncTaskDispositionMatchesLiveTask(const SyncTask& task, const ResolvedSyncTaskRecord& record) {
    if (!sameTaskAndResolvedRecord(task, record)) return false;
    // Shared by the failed and pending cases, where no new attempt was made and the record must
    // repeat the task's values. A syncing task has its own rules below.
    const bool unchanged = record.retryCount == task.retryCount &&
                           sameNullableDateTime(record.nextAttemptAt, task.nextAttemptAt) &&
                           record.lastError == task.lastError;
    // Without a default label, the compiler can warn when a new state is added and not handled.
    switch (task.state) {
        // Any resolution reason is accepted for a failed task; only its values must be unchanged.
        case SyncState::failed: return record.state == SyncState::failed && unchanged;
        // A pending task may leave only as superseded, so the reason must equal the schema's
        // constant exactly.
        case SyncState::pending:
            return record.state == SyncState::pending && unchanged &&
                   record.resolutionReason == schema::outbox_sql::kSupersededReason;
        // The attempt under way counts as one more failure: a live retry count of 2 must be
        // recorded as 3, with an error text and no next attempt. The resolution must fall from the
        // claim up to, but not including, the expiry: for a lease from 10:00 to 10:05, 10:00
        // matches and 10:05 does not. An unset bound is not tested.
        case SyncState::syncing:
            return record.state == SyncState::failed && record.retryCount == task.retryCount + 1 &&
                   !record.nextAttemptAt && !text::isBlankOrNull(record.lastError) &&
                   (!task.leaseClaimedAt || !record.resolvedAt.isBefore(*task.leaseClaimedAt)) &&
                   (!task.nextAttemptAt || record.resolvedAt.isBefore(*task.nextAttemptAt));
        // No resolution record matches a task in these states, whatever its fields hold.
        case SyncState::synced:
        case SyncState::conflict: return false;
    }
    // Reached only when the state holds a value outside the cases above, which is then treated as
    // no match.
    return false;
}

}  // namespace pos::outbox
