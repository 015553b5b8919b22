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

}  // namespace pos::test
