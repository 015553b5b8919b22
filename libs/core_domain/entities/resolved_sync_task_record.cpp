/*
 * Flattens a resolved sync task into a JSON map with a fixed set of keys. No assignment depends on
 * a condition, so an unset optional still has its key. Both enums are written by name, and
 * createdAt and resolvedAt, which cannot be null, go straight to ISO 8601 text.
 */
#include "core_domain/entities/resolved_sync_task_record.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

// A new field needs its key at the matching place here, and the key count stated in the header
// must change with it.
JsonMap ResolvedSyncTaskRecord::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["resolutionId"] = resolutionId;
    m["taskId"] = taskId;
    m["entityType"] = entityType;
    m["entityId"] = entityId;
    m["operation"] = std::string(name(operation));
    // Stays a string inside the map rather than a nested object, so a reader has to parse it
    // separately.
    m["payloadJson"] = payloadJson;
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
    m["state"] = std::string(name(state));
    m["createdAt"] = createdAt.toIso8601();
    m["nextAttemptAt"] = nullable(nextAttemptAt);
    m["lastError"] = nullable(lastError);
    m["resolvedAt"] = resolvedAt.toIso8601();
    m["resolutionReason"] = resolutionReason;
    m["remoteStatusCode"] = nullable(remoteStatusCode);
    m["remoteOutcome"] = nullable(remoteOutcome);
    m["remoteErrorCode"] = nullable(remoteErrorCode);
    m["remoteOperationId"] = nullable(remoteOperationId);
    m["resolvedByUserId"] = nullable(resolvedByUserId);
    m["resolvedByRole"] = nullable(resolvedByRole);
    m["reviewAdoptedAt"] = nullable(reviewAdoptedAt);
    m["reviewAdoptedByUserId"] = nullable(reviewAdoptedByUserId);
    m["reviewAdoptedByRole"] = nullable(reviewAdoptedByRole);
    return m;
}

}  // namespace pos
