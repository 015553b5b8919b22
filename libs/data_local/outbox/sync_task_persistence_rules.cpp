/*
 * Checks a whole SyncTask before it is written and compares two copies of one when a row is
 * updated. Validation goes from the identity texts to the times, lease, review and counters, then
 * hands the cloud ids and the per-state shape to the field rules; the first broken rule throws.
 * The update assertions take a stored and a next copy and throw on a forbidden change, while
 * sameSyncTaskAttempt only answers true or false. Local ids are compared in effective form, so a
 * null local id equals the scope id it falls back to.
 */
#include "data_local/outbox/sync_task_persistence_rules.h"

#include <string_view>
#include <utility>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_task_row_rules.h"

namespace pos::outbox {

namespace {

constexpr std::size_t kSyncEntityTypeMaxLength = 120;

// Returns a reference to one of its arguments, so the result must be copied before a temporary
// argument dies. The callers here return by value, which copies within the same expression. A set
// but empty text still wins over b.
const std::optional<std::string>& firstSetId(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a ? a : b;
}

void requireUtcTime(const DateTime& value, const char* message) {
    if (!value.isUtc()) throw StateError(message);
}

void requireOptionalUtcTime(const std::optional<DateTime>& value, const char* message) {
    if (value) requireUtcTime(*value, message);
}

// Equal, or only filled in where the stored side had nothing.
bool keptOrFilledIn(const std::optional<std::string>& stored, const std::optional<std::string>& next) {
    return stored == next || (!stored && next);
}

// The raw scope id may go from null to a value only if that value agrees with the next local id.
// With stored null and next "T1", a next local id of "T1" or null passes and "T2" fails; clearing
// a set id fails as well.
bool scopeIdKeptOrFilledIn(const std::optional<std::string>& stored, const std::optional<std::string>& next,
                           const std::optional<std::string>& nextLocal) {
    if (stored == next) return true;
    return !stored && next && (!nextLocal || *nextLocal == *next);
}

SyncTaskCloudMapping cloudMappingOfTask(const SyncTask& task) {
    return {task.cloudRecordId, task.cloudTenantId, task.cloudStoreId, task.cloudBranchId, task.cloudDeviceId};
}

}  // namespace

bool sameNullableDateTime(const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    if (!a || !b) return !a && !b;
    return a->isAtSameMomentAs(*b);
}

std::optional<std::string> effectiveLocalRecordId(const SyncTask& t) {
    return t.localRecordId ? t.localRecordId : std::optional<std::string>(t.entityId);
}
std::optional<std::string> effectiveLocalTenantId(const SyncTask& t) { return firstSetId(t.localTenantId, t.tenantId); }
std::optional<std::string> effectiveLocalStoreId(const SyncTask& t) { return firstSetId(t.localStoreId, t.storeId); }
std::optional<std::string> effectiveLocalBranchId(const SyncTask& t) { return firstSetId(t.localBranchId, t.branchId); }
std::optional<std::string> effectiveLocalDeviceId(const SyncTask& t) { return firstSetId(t.localDeviceId, t.deviceId); }
// The chain is creator, local device id, device id: with only deviceId "D1" set, the inner call
// yields "D1" and so does this one.
std::optional<std::string> effectiveCreatedByDeviceId(const SyncTask& t) {
    return firstSetId(t.createdByDeviceId, effectiveLocalDeviceId(t));
}

void validateSyncTaskForPersistence(const SyncTask& task) {
    requireCanonicalMutationId(task.id, "Sync task ID");
    requireCanonicalMutationId(task.entityType, "Sync entity type", kSyncEntityTypeMaxLength);
    requireCanonicalMutationId(task.entityId, "Sync entity ID");
    if (task.idempotencyKey) requireCanonicalMutationId(task.idempotencyKey, "Sync idempotency key");
    const std::pair<const std::optional<std::string>*, std::string_view> optionalIds[] = {
        {&task.tenantId, "Sync tenant ID"},
        {&task.storeId, "Sync store ID"},
        {&task.branchId, "Sync branch ID"},
        {&task.deviceId, "Sync device ID"},
        {&task.localRecordId, "Sync local record ID"},
        {&task.cloudRecordId, "Sync cloud record ID"},
        {&task.localTenantId, "Sync local tenant ID"},
        {&task.cloudTenantId, "Sync cloud tenant ID"},
        {&task.localStoreId, "Sync local store ID"},
        {&task.cloudStoreId, "Sync cloud store ID"},
        {&task.localBranchId, "Sync local branch ID"},
        {&task.cloudBranchId, "Sync cloud branch ID"},
        {&task.localDeviceId, "Sync local device ID"},
        {&task.cloudDeviceId, "Sync cloud device ID"},
        {&task.createdByDeviceId, "Sync creator device ID"},
        {&task.reviewAdoptedByUserId, "Sync review adopter user ID"},
        {&task.reviewAdoptedByRole, "Sync review adopter role"},
    };
    // A null id is skipped, since requireCanonicalMutationId throws on null; an id that is set
    // must pass even though the field is optional.
    for (const auto& [value, label] : optionalIds) {
        if (*value) requireCanonicalMutationId(*value, label);
    }
    requireUtcTime(task.createdAt, "Sync task creation timestamp must use UTC");
    requireUtcTime(task.createdAtLocal, "Sync task local creation timestamp must use UTC");
    requireOptionalUtcTime(task.nextAttemptAt, "Sync task retry timestamp must use UTC");
    // Only a token without a claim time is refused here; the opposite half, a claim time without a
    // token, is caught by the pairing check in validateSyncTaskLifecycleFields at the end.
    if (task.leaseAttemptId && !task.leaseClaimedAt) {
        throw StateError("Sync task lease attempt identity requires a claim timestamp");
    }
    // A claim at the very instant of creation passes; only an earlier one fails. createdAt has
    // already been found to be UTC above, so both sides of the comparison are UTC.
    if (task.leaseClaimedAt && (!task.leaseClaimedAt->isUtc() || task.leaseClaimedAt->isBefore(task.createdAt))) {
        throw StateError("Sync task lease claim timestamp must use valid UTC chronology");
    }
    if (task.leaseAttemptId && !isCanonicalSyncLeaseAttemptId(*task.leaseAttemptId)) {
        throw StateError("Sync task lease attempt identity must use the canonical random token format");
    }
    requireOptionalUtcTime(task.reviewAdoptedAt, "Sync task review timestamp must use UTC");
    if (task.reviewAdoptedByUserId.has_value() != task.reviewAdoptedByRole.has_value()) {
        throw StateError("Sync task review user and role provenance must be supplied together");
    }
    if (task.retryCount < 0) throw StateError("Sync task retry count cannot be negative");
    if (task.sequenceNumber && *task.sequenceNumber < 1) throw StateError("Sync task sequence number must be positive");
    validateSyncTaskCloudMappingFields(cloudMappingOfTask(task), "Sync task " + task.id);
    // The shape check comes last, so a bad single field is reported with its own message before
    // the state as a whole is judged.
    validateSyncTaskLifecycleShape(task);
}

// Copies the fields the state rules need into the plain struct and passes the state by name,
// because those rules compare it as text. Called alone, it does not check the ids, createdAtLocal
// or the cloud mapping.
void validateSyncTaskLifecycleShape(const SyncTask& task) {
    validateSyncTaskLifecycleFields({.createdAt = task.createdAt,
                                     .lastError = task.lastError,
                                     .leaseAttemptId = task.leaseAttemptId,
                                     .leaseClaimedAt = task.leaseClaimedAt,
                                     .nextAttemptAt = task.nextAttemptAt,
                                     .payloadJson = task.payloadJson,
                                     .requiresManagerReview = task.requiresManagerReview,
                                     .retryCount = task.retryCount,
                                     .reviewAdoptedAt = task.reviewAdoptedAt,
                                     .reviewAdoptedByRole = task.reviewAdoptedByRole,
                                     .reviewAdoptedByUserId = task.reviewAdoptedByUserId,
                                     .sequenceNumber = task.sequenceNumber,
                                     .state = std::string(name(task.state))},
                                    "Sync task " + task.id);
}

void assertSyncTaskUpdateIdentity(const SyncTask& stored, const SyncTask& next) {
    // Times are compared as instants, so a different representation of the same moment is no
    // change. The local record id is compared in its effective form: null and a value equal to
    // entityId count as the same.
    const bool sameIdentity = stored.id == next.id && stored.entityType == next.entityType &&
                              stored.entityId == next.entityId && stored.operation == next.operation &&
                              stored.sequenceNumber == next.sequenceNumber &&
                              stored.createdAt.isAtSameMomentAs(next.createdAt) &&
                              stored.createdAtLocal.isAtSameMomentAs(next.createdAtLocal) &&
                              effectiveLocalRecordId(stored) == effectiveLocalRecordId(next);
    // A task stored without an idempotency key may gain one, but only its own id: for task "A1" a
    // null key may become "A1" and nothing else. A set key stays.
    const bool keyKept = stored.idempotencyKey == next.idempotencyKey ||
                         (!stored.idempotencyKey && next.idempotencyKey == next.id);
    // Effective values are compared, so a stored row with tenantId "T1" and no local tenant
    // already counts as "T1": writing "T1" into the local field passes, "T2" fails.
    const bool localIdsKept = keptOrFilledIn(effectiveLocalTenantId(stored), effectiveLocalTenantId(next)) &&
                              keptOrFilledIn(effectiveLocalStoreId(stored), effectiveLocalStoreId(next)) &&
                              keptOrFilledIn(effectiveLocalBranchId(stored), effectiveLocalBranchId(next)) &&
                              keptOrFilledIn(effectiveLocalDeviceId(stored), effectiveLocalDeviceId(next)) &&
                              keptOrFilledIn(effectiveCreatedByDeviceId(stored), effectiveCreatedByDeviceId(next));
    // The raw scope ids need their own check, because a set local id hides a changed scope id from
    // the effective comparison above.
    const bool scopeKept = scopeIdKeptOrFilledIn(stored.tenantId, next.tenantId, next.localTenantId) &&
                           scopeIdKeptOrFilledIn(stored.storeId, next.storeId, next.localStoreId) &&
                           scopeIdKeptOrFilledIn(stored.branchId, next.branchId, next.localBranchId) &&
                           scopeIdKeptOrFilledIn(stored.deviceId, next.deviceId, next.localDeviceId);
    if (!(sameIdentity && keyKept && localIdsKept && scopeKept)) {
        throw StateError("Sync task update cannot rewrite durable task identity or ordering");
    }
}

void assertSyncTaskCloudMappingProvenancePreserved(const SyncTask& stored, const SyncTask& next) {
    const std::pair<const std::optional<std::string>*, const std::optional<std::string>*> pairs[] = {
        {&stored.cloudRecordId, &next.cloudRecordId}, {&stored.cloudTenantId, &next.cloudTenantId},
        {&stored.cloudStoreId, &next.cloudStoreId},   {&stored.cloudBranchId, &next.cloudBranchId},
        {&stored.cloudDeviceId, &next.cloudDeviceId},
    };
    for (const auto& [before, after] : pairs) {
        // A null stored id may take a new value; once set, a different value and null both fail,
        // since an empty optional differs from a set one.
        if (*before && *before != *after) {
            throw StateError(
                "Sync task cloud record and cloud scope mappings are write-once and cannot be cleared or rebound");
        }
    }
}

// Payloads are compared as text, so JSON that differs only in spacing makes the copy stale. Retry
// count, state and lease token take part too, so a copy held from before a claim or a failed
// attempt no longer matches.
bool sameSyncTaskAttempt(const SyncTask& held, const SyncTask& stored) {
    return held.id == stored.id && held.entityType == stored.entityType && held.entityId == stored.entityId &&
           held.operation == stored.operation && held.payloadJson == stored.payloadJson &&
           held.tenantId == stored.tenantId && held.storeId == stored.storeId && held.branchId == stored.branchId &&
           held.deviceId == stored.deviceId && effectiveLocalRecordId(held) == effectiveLocalRecordId(stored) &&
           held.cloudRecordId == stored.cloudRecordId &&
           effectiveLocalTenantId(held) == effectiveLocalTenantId(stored) &&
           effectiveLocalStoreId(held) == effectiveLocalStoreId(stored) &&
           effectiveLocalBranchId(held) == effectiveLocalBranchId(stored) &&
           effectiveLocalDeviceId(held) == effectiveLocalDeviceId(stored) &&
           held.cloudTenantId == stored.cloudTenantId && held.cloudStoreId == stored.cloudStoreId &&
           held.cloudBranchId == stored.cloudBranchId && held.cloudDeviceId == stored.cloudDeviceId &&
           effectiveCreatedByDeviceId(held) == effectiveCreatedByDeviceId(stored) &&
           held.createdAtLocal.isAtSameMomentAs(stored.createdAtLocal) &&
           held.conflictStatus == stored.conflictStatus && held.idempotencyKey == stored.idempotencyKey &&
           held.sequenceNumber == stored.sequenceNumber && held.retryCount == stored.retryCount &&
           held.state == stored.state && held.createdAt.isAtSameMomentAs(stored.createdAt) &&
           held.lastError == stored.lastError && sameNullableDateTime(held.nextAttemptAt, stored.nextAttemptAt) &&
           sameNullableDateTime(held.leaseClaimedAt, stored.leaseClaimedAt) &&
           held.leaseAttemptId == stored.leaseAttemptId &&
           held.requiresManagerReview == stored.requiresManagerReview &&
           sameNullableDateTime(held.reviewAdoptedAt, stored.reviewAdoptedAt) &&
           held.reviewAdoptedByUserId == stored.reviewAdoptedByUserId &&
           held.reviewAdoptedByRole == stored.reviewAdoptedByRole;
}

}  // namespace pos::outbox
