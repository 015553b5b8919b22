/*
 * Builds the record that takes a task out of the live sync queue, either because it was superseded
 * or because a rejected task was resolved. Each public builder first validates the task against
 * the active sync context and throws StateError on a mismatch, then copies the task through one
 * shared helper and adds the fields of its own case. The two validators differ on purpose in which
 * states and device ids they accept. Nothing is stored here: the caller receives the finished
 * record.
 */
#include "sync_engine/queue_resolution_service.h"

#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "data_local/schema/outbox_guard_sql.h"

namespace pos {

namespace {

// The resolved row keeps the task as it stood: its identity, scope, payload and attempt history, with the active
// branch filled in when the task had none.
ResolvedSyncTaskRecord resolvedFromTask(const SyncContext& syncContext, const SyncTask& task,
                                        std::vector<std::string> idParts, const DateTime& resolvedAt,
                                        std::string resolutionReason) {
    // A task's own branch wins. A task without one takes the active branch, for example "b1", and
    // if that is empty too the record stays without a branch.
    std::optional<std::string> branchId = task.branchId;
    if (!branchId && !syncContext.branchId.empty()) branchId = syncContext.branchId;
    // The new id is scoped by the context, while the copied columns come from the task. Validation
    // has already matched tenant and store, so the callers must run it before this helper.
    return {.resolutionId = ScopedIdFactory::create("resolved", {.tenantId = syncContext.tenantId,
                                                                 .storeId = syncContext.storeId,
                                                                 .deviceId = syncContext.deviceId,
                                                                 .parts = std::move(idParts),
                                                                 .now = resolvedAt}),
            .taskId = task.id,
            .entityType = task.entityType,
            .entityId = task.entityId,
            .operation = task.operation,
            .payloadJson = task.payloadJson,
            .tenantId = task.tenantId,
            .storeId = task.storeId,
            .branchId = branchId,
            .deviceId = task.deviceId,
            .cloudRecordId = task.cloudRecordId,
            .cloudTenantId = task.cloudTenantId,
            .cloudStoreId = task.cloudStoreId,
            .cloudBranchId = task.cloudBranchId,
            .cloudDeviceId = task.cloudDeviceId,
            .idempotencyKey = task.idempotencyKey,
            .sequenceNumber = task.sequenceNumber,
            .retryCount = task.retryCount,
            .state = task.state,
            .createdAt = task.createdAt,
            .nextAttemptAt = task.nextAttemptAt,
            .lastError = task.lastError,
            .resolvedAt = resolvedAt,
            .resolutionReason = std::move(resolutionReason),
            .reviewAdoptedAt = task.reviewAdoptedAt,
            .reviewAdoptedByUserId = task.reviewAdoptedByUserId,
            .reviewAdoptedByRole = task.reviewAdoptedByRole};
}

}  // namespace

// Records who superseded the task, and leaves the remote fields at their defaults because no
// server answer is involved.
ResolvedSyncTaskRecord QueueResolutionService::buildSupersededRecord(const DateTime& resolvedAt,
                                                                     const std::optional<std::string>& resolvedByRole,
                                                                     const std::optional<std::string>& resolvedByUserId,
                                                                     const SyncContext& syncContext,
                                                                     const SyncTask& task) {
    _validateSupersededTask(syncContext, task);
    // The extra "superseded" part gives the id factory different input from a plain resolution of
    // the same task. The reason comes from the schema constant, so it should not be spelled out
    // here.
    ResolvedSyncTaskRecord record = resolvedFromTask(syncContext, task, {"superseded", task.id}, resolvedAt,
                                                     std::string(schema::outbox_sql::kSupersededReason));
    record.resolvedByUserId = resolvedByUserId;
    record.resolvedByRole = resolvedByRole;
    return record;
}

// Records a server rejection. The first two parameters are both strings, and swapping error code
// and operation id would compile unnoticed.
ResolvedSyncTaskRecord QueueResolutionService::buildResolutionRecord(
    const std::string& remoteErrorCode, const std::string& remoteOperationId, std::int64_t remoteStatusCode,
    const std::string& resolutionReason, const DateTime& resolvedAt, const SyncContext& syncContext,
    const SyncTask& task) {
    _validateTask(syncContext, task);
    ResolvedSyncTaskRecord record = resolvedFromTask(syncContext, task, {task.id}, resolvedAt, resolutionReason);
    record.remoteStatusCode = remoteStatusCode;
    // Fixed text, so this builder fits only operations the server has turned down. The resolving
    // user and role are not set here.
    record.remoteOutcome = "REJECTED";
    record.remoteErrorCode = remoteErrorCode;
    record.remoteOperationId = remoteOperationId;
    return record;
}

// Checks state first, then tenant, store, branch and device, and the first mismatch decides the
// message.
void QueueResolutionService::_validateTask(const SyncContext& syncContext, const SyncTask& task) {
    if (task.state != SyncState::failed) {
        throw StateError("Only failed sync tasks can be resolved from the live queue.");
    }
    if (task.tenantId != syncContext.tenantId) {
        throw StateError("Resolved sync task tenant does not match the active sync context.");
    }
    if (task.storeId != syncContext.storeId) {
        throw StateError("Resolved sync task store does not match the active sync context.");
    }
    // A task without a branch passes, and the helper then fills in the active one. A task with a
    // branch must match exactly.
    if (task.branchId && *task.branchId != syncContext.branchId) {
        throw StateError("Resolved sync task branch does not match the active sync context.");
    }
    // Stricter than the superseded check: a task without a device id does not equal a context that
    // has one, so it is refused.
    if (task.deviceId != syncContext.deviceId) {
        throw StateError("Resolved sync task device does not match the active sync context.");
    }
}

void QueueResolutionService::_validateSupersededTask(const SyncContext& syncContext, const SyncTask& task) {
    // Every other state is accepted, including tasks that never failed. A syncing task is excluded
    // because its remote outcome is still open.
    if (task.state == SyncState::syncing) {
        throw StateError("A syncing task cannot be superseded while remote replay is in progress.");
    }
    if (task.tenantId != syncContext.tenantId) {
        throw StateError("Superseded sync task tenant does not match the active sync context.");
    }
    if (task.storeId != syncContext.storeId) {
        throw StateError("Superseded sync task store does not match the active sync context.");
    }
    if (task.branchId && *task.branchId != syncContext.branchId) {
        throw StateError("Superseded sync task branch does not match the active sync context.");
    }
    // A missing or empty device id is let through here, so a task that names no device can still
    // be superseded. One that names another device cannot.
    if (task.deviceId && !task.deviceId->empty() && *task.deviceId != syncContext.deviceId) {
        throw StateError("Superseded sync task device does not match the active sync context.");
    }
}

}  // namespace pos
