/*
 * Makes changed copies of a queued sync task and writes a task as a JSON object. Delivery code
 * moves a task on by building a Changes and calling copyWith, which leaves the original as it was.
 * toMap fills gaps in the local scope ids from the general ones while writing, without storing the
 * result in the task. A new field has to be added to both methods to be changeable and written
 * out.
 */
#include "core_domain/entities/sync_task.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

SyncTask SyncTask::copyWith(const Changes& c) const {
    SyncTask t = *this;
    t.payloadJson = keepOr(c.payloadJson, payloadJson);
    // The scope ids can be replaced but not emptied: a null change keeps the current value, even
    // though the fields are optional.
    if (c.tenantId) t.tenantId = c.tenantId;
    if (c.storeId) t.storeId = c.storeId;
    if (c.branchId) t.branchId = c.branchId;
    if (c.deviceId) t.deviceId = c.deviceId;
    // Record ids, and the local and cloud scope ids below, are Clearable, so a copy can also drop
    // one that no longer applies.
    t.localRecordId = c.localRecordId.apply(localRecordId);
    t.cloudRecordId = c.cloudRecordId.apply(cloudRecordId);
    t.localTenantId = c.localTenantId.apply(localTenantId);
    t.cloudTenantId = c.cloudTenantId.apply(cloudTenantId);
    t.localStoreId = c.localStoreId.apply(localStoreId);
    t.cloudStoreId = c.cloudStoreId.apply(cloudStoreId);
    t.localBranchId = c.localBranchId.apply(localBranchId);
    t.cloudBranchId = c.cloudBranchId.apply(cloudBranchId);
    t.localDeviceId = c.localDeviceId.apply(localDeviceId);
    t.cloudDeviceId = c.cloudDeviceId.apply(cloudDeviceId);
    t.createdByDeviceId = c.createdByDeviceId.apply(createdByDeviceId);
    t.createdAtLocal = keepOr(c.createdAtLocal, createdAtLocal);
    t.conflictStatus = keepOr(c.conflictStatus, conflictStatus);
    // A key or sequence number, once given, can be replaced but never removed through a copy,
    // unlike the error, retry time and lease fields below.
    if (c.idempotencyKey) t.idempotencyKey = c.idempotencyKey;
    if (c.sequenceNumber) t.sequenceNumber = c.sequenceNumber;
    t.retryCount = keepOr(c.retryCount, retryCount);
    t.state = keepOr(c.state, state);
    // State, error, retry time and lease are independent here: changing the state does not clear
    // the others, so a caller that wants them gone must clear each one in the same Changes.
    t.lastError = c.lastError.apply(lastError);
    t.nextAttemptAt = c.nextAttemptAt.apply(nextAttemptAt);
    t.leaseClaimedAt = c.leaseClaimedAt.apply(leaseClaimedAt);
    t.leaseAttemptId = c.leaseAttemptId.apply(leaseAttemptId);
    t.requiresManagerReview = keepOr(c.requiresManagerReview, requiresManagerReview);
    t.reviewAdoptedAt = c.reviewAdoptedAt.apply(reviewAdoptedAt);
    t.reviewAdoptedByUserId = c.reviewAdoptedByUserId.apply(reviewAdoptedByUserId);
    t.reviewAdoptedByRole = c.reviewAdoptedByRole.apply(reviewAdoptedByRole);
    return t;
}

JsonMap SyncTask::toMap() const {
    using fields::nullable;
    // Falls back only when the first value is absent; an empty string counts as present and is
    // kept.
    auto orElse = [](const std::optional<std::string>& a, const std::optional<std::string>& b) { return a ? a : b; };
    const std::string stateName(name(state));
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["entityType"] = entityType;
    m["entityId"] = entityId;
    // The entity type is written a second time under this key, so both keys always agree.
    m["recordType"] = entityType;
    m["localRecordId"] = nullable(localRecordId);
    m["cloudRecordId"] = nullable(cloudRecordId);
    m["operation"] = std::string(name(operation));
    // Already JSON text, and written as a string, so it is escaped and not nested as an object.
    m["payloadJson"] = payloadJson;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    // With tenantId "t1" and no localTenantId, both keys come out as "t1"; with localTenantId
    // "t2", this one is "t2" and tenantId stays "t1".
    m["localTenantId"] = nullable(orElse(localTenantId, tenantId));
    m["cloudTenantId"] = nullable(cloudTenantId);
    m["localStoreId"] = nullable(orElse(localStoreId, storeId));
    m["cloudStoreId"] = nullable(cloudStoreId);
    m["localBranchId"] = nullable(orElse(localBranchId, branchId));
    m["cloudBranchId"] = nullable(cloudBranchId);
    m["localDeviceId"] = nullable(orElse(localDeviceId, deviceId));
    m["cloudDeviceId"] = nullable(cloudDeviceId);
    // The inner fallback runs first: with no creator and no local device, a deviceId of "d1" is
    // written here; with none of the three, the value is null.
    m["createdByDeviceId"] = nullable(orElse(createdByDeviceId, orElse(localDeviceId, deviceId)));
    m["createdAtLocal"] = createdAtLocal.toIso8601();
    // The same text goes under "state" below; taking both from stateName keeps them equal.
    m["syncStatus"] = stateName;
    m["conflictStatus"] = std::string(name(conflictStatus));
    m["idempotencyKey"] = nullable(idempotencyKey);
    m["sequenceNumber"] = nullable(sequenceNumber);
    m["retryCount"] = retryCount;
    m["state"] = stateName;
    m["createdAt"] = createdAt.toIso8601();
    m["lastError"] = nullable(lastError);
    m["nextAttemptAt"] = nullable(nextAttemptAt);
    m["leaseClaimedAt"] = nullable(leaseClaimedAt);
    m["leaseAttemptId"] = nullable(leaseAttemptId);
    m["requiresManagerReview"] = requiresManagerReview;
    m["reviewAdoptedAt"] = nullable(reviewAdoptedAt);
    m["reviewAdoptedByUserId"] = nullable(reviewAdoptedByUserId);
    m["reviewAdoptedByRole"] = nullable(reviewAdoptedByRole);
    return m;
}

}  // namespace pos
