/*
 * Builds sync tasks, a resolution record and an identity mapping with fixed values that agree with
 * each other. The product edit starts from the pending sale task, and the resolution is derived
 * from whichever task is passed in, so a changed default carries through to them.
 */
#include "test_support/sync_task_builders.h"

#include "sync_engine/queue_resolution_service.h"

namespace pos::test {

SyncTask pendingSyncTask(const std::string& id, std::int64_t sequenceNumber, DateTime createdAt) {
    SyncTask task;
    task.id = id;
    task.entityType = "sale";
    task.entityId = "sale_" + id;
    // Id "7" gives entity "sale_7" and payload {"id":"sale_7"}, so the payload always names the
    // task's own entity.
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

SyncTask cloudProductEditTask(const std::string& idempotencyKey) {
    // Scope, device and sequence number 1 stay from the base task; the sale's entity, payload and
    // key are replaced below.
    SyncTask task = pendingSyncTask("task_1", 1, DateTime::utc(2024, 3, 1, 8, 30));
    task.entityType = "product";
    task.entityId = "p1";
    task.operation = SyncOperation::update;
    // Kept as raw text because 12.50 and 2.0 could lose their trailing zeros if written out again
    // from parsed numbers.
    task.payloadJson = R"({"id":"p1","unitPrice":12.50,"qty":3,"ratio":2.0})";
    task.cloudTenantId = "ct";
    task.idempotencyKey = idempotencyKey;
    return task;
}

ResolvedSyncTaskRecord supersessionRecord(const SyncTask& task, DateTime resolvedAt) {
    ResolvedSyncTaskRecord record =
        QueueResolutionService::buildSupersededRecord(resolvedAt, "manager", "user_manager", kShopSyncContext, task);
    // Set after the build so the id is predictable: "task_1" gives "resolved_task_1".
    record.resolutionId = "resolved_" + task.id;
    return record;
}

LocalCloudIdentityMapping linkedIdentityMapping(DateTime createdAt) {
    LocalCloudIdentityMapping mapping;
    mapping.id = "primary";
    mapping.localTenantId = "t1";
    mapping.localStoreId = "s1";
    mapping.localBranchId = "b1";
    mapping.localDeviceId = "d1";
    mapping.localOwnerAdminId = "owner";
    mapping.cloudTenantId = "ct";
    mapping.cloudStoreId = "cs";
    mapping.cloudBranchId = "cb";
    mapping.cloudDeviceId = "cd";
    mapping.createdAt = mapping.updatedAt = createdAt;
    return mapping;
}

}  // namespace pos::test
