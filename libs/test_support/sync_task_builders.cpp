#include "test_support/sync_task_builders.h"

namespace pos::test {

SyncTask pendingSyncTask(const std::string& id, std::int64_t sequenceNumber, DateTime createdAt) {
    SyncTask task;
    task.id = id;
    task.entityType = "sale";
    task.entityId = "sale_" + id;
    task.payloadJson = "{\"id\":\"sale_" + id + "\"}";
    task.tenantId = "t1";
    task.storeId = "s1";
    task.branchId = "b1";
    task.deviceId = "d1";
    task.createdAt = createdAt;
    task.createdAtLocal = createdAt;
    task.idempotencyKey = id;
    task.sequenceNumber = sequenceNumber;
    return task;
}

ResolvedSyncTaskRecord supersessionRecord(const SyncTask& task, DateTime resolvedAt) {
    return {.resolutionId = "resolved_" + task.id,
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
            .state = task.state,
            .createdAt = task.createdAt,
            .nextAttemptAt = task.nextAttemptAt,
            .lastError = task.lastError,
            .resolvedAt = resolvedAt,
            .resolutionReason = "superseded by newer local mutation before remote replay",
            .resolvedByUserId = "user_manager",
            .resolvedByRole = "manager",
            .reviewAdoptedAt = task.reviewAdoptedAt,
            .reviewAdoptedByUserId = task.reviewAdoptedByUserId,
            .reviewAdoptedByRole = task.reviewAdoptedByRole};
}

}  // namespace pos::test
