/*
 * Writes the record of a delivered sync task as a JSON object, joining what was sent with what the
 * remote side answered. The receipt has its own id beside the id of the task. Optional values go
 * through nullable, so their keys are present even when there is nothing to report.
 */
#include "core_domain/entities/synced_sync_task_record.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap SyncedSyncTaskRecord::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["syncReceiptId"] = syncReceiptId;
    m["taskId"] = taskId;
    m["entityType"] = entityType;
    m["entityId"] = entityId;
    m["operation"] = std::string(name(operation));
    m["payloadJson"] = payloadJson;
    // Scope ids are written as stored; unlike SyncTask::toMap, there are no separate local ids and
    // no fallback between fields.
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["cloudRecordId"] = nullable(cloudRecordId);
    m["cloudTenantId"] = nullable(cloudTenantId);
    m["cloudStoreId"] = nullable(cloudStoreId);
    m["cloudBranchId"] = nullable(cloudBranchId);
    m["cloudDeviceId"] = nullable(cloudDeviceId);
    m["idempotencyKey"] = nullable(idempotencyKey);
    m["sequenceNumber"] = nullable(sequenceNumber);
    m["retryCount"] = retryCount;
    m["createdAt"] = createdAt.toIso8601();
    m["syncedAt"] = syncedAt.toIso8601();
    m["leaseClaimedAt"] = nullable(leaseClaimedAt);
    m["leaseExpiresAt"] = nullable(leaseExpiresAt);
    m["leaseAttemptId"] = nullable(leaseAttemptId);
    // The response fields are optional one by one, so a status code can be written without a body
    // or an error code.
    m["responseBody"] = nullable(responseBody);
    m["remoteStatusCode"] = nullable(remoteStatusCode);
    m["remoteOutcome"] = nullable(remoteOutcome);
    m["remoteErrorCode"] = nullable(remoteErrorCode);
    m["reviewAdoptedAt"] = nullable(reviewAdoptedAt);
    m["reviewAdoptedByUserId"] = nullable(reviewAdoptedByUserId);
    m["reviewAdoptedByRole"] = nullable(reviewAdoptedByRole);
    return m;
}

}  // namespace pos
