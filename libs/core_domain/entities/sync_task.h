/*
 * Holds one outbound change waiting to be synced, along with the set of edits that may be made to
 * it. The payload is kept as text, next to the scope ids and delivery state that go with it.
 * Progress is recorded by passing a Changes to copyWith, which returns a new task and leaves the
 * old one alone. Fields left out of Changes, such as the entity and the operation, stay fixed for
 * the life of a task when it is altered this way.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/enums/sync_conflict_status.h"
#include "core_domain/enums/sync_operation.h"
#include "core_domain/enums/sync_state.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/clearable.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One queued outbound mutation of one entity, with its scope, cloud ids, outbox position and delivery state.
// The defaults are those of a task made for a new local change.
struct SyncTask {
    std::string id{};
    std::string entityType{};
    std::string entityId{};
    SyncOperation operation = SyncOperation::create;
    // The entity's data as JSON text; nothing here parses or checks it.
    std::string payloadJson{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> localRecordId{};
    std::optional<std::string> cloudRecordId{};
    // When a local scope id is unset, toMap writes the matching general id in its place, while the
    // field itself stays null. The cloud ids have no such fallback.
    std::optional<std::string> localTenantId{};
    std::optional<std::string> cloudTenantId{};
    std::optional<std::string> localStoreId{};
    std::optional<std::string> cloudStoreId{};
    std::optional<std::string> localBranchId{};
    std::optional<std::string> cloudBranchId{};
    std::optional<std::string> localDeviceId{};
    std::optional<std::string> cloudDeviceId{};
    std::optional<std::string> createdByDeviceId{};
    // Separate from createdAt below: this one can be altered through Changes, createdAt cannot.
    DateTime createdAtLocal{};
    SyncConflictStatus conflictStatus = SyncConflictStatus::none;
    std::optional<std::string> idempotencyKey{};
    // Null until a number is assigned, so an unnumbered task can be told from one numbered 0.
    std::optional<std::int64_t> sequenceNumber{};
    std::int64_t retryCount = 0;
    SyncState state = SyncState::pending;
    DateTime createdAt{};
    std::optional<std::string> lastError{};
    // Null by default, as are the lease fields that follow, so a new task carries no retry time
    // and no claim.
    std::optional<DateTime> nextAttemptAt{};
    std::optional<DateTime> leaseClaimedAt{};
    std::optional<std::string> leaseAttemptId{};
    bool requiresManagerReview = false;
    std::optional<DateTime> reviewAdoptedAt{};
    std::optional<std::string> reviewAdoptedByUserId{};
    std::optional<std::string> reviewAdoptedByRole{};

    // id, entityType, entityId, operation and createdAt never change.
    struct Changes {
        std::optional<std::string> payloadJson{};
        // A plain optional: null means keep, so a scope id can be changed but not cleared.
        std::optional<std::string> tenantId{};
        std::optional<std::string> storeId{};
        std::optional<std::string> branchId{};
        std::optional<std::string> deviceId{};
        // Clearable, because null in a plain optional already means keep and could not also ask
        // for removal.
        Clearable<std::string> localRecordId{};
        Clearable<std::string> cloudRecordId{};
        Clearable<std::string> localTenantId{};
        Clearable<std::string> cloudTenantId{};
        Clearable<std::string> localStoreId{};
        Clearable<std::string> cloudStoreId{};
        Clearable<std::string> localBranchId{};
        Clearable<std::string> cloudBranchId{};
        Clearable<std::string> localDeviceId{};
        Clearable<std::string> cloudDeviceId{};
        Clearable<std::string> createdByDeviceId{};
        std::optional<DateTime> createdAtLocal{};
        std::optional<SyncConflictStatus> conflictStatus{};
        // Can be set or replaced but not cleared, and so can the sequence number.
        std::optional<std::string> idempotencyKey{};
        std::optional<std::int64_t> sequenceNumber{};
        // Takes the new total, not an increment: to go from 2 to 3 the caller passes 3.
        std::optional<std::int64_t> retryCount{};
        std::optional<SyncState> state{};
        Clearable<std::string> lastError{};
        // Clearable so that a retry time or a lease can be taken off a task again.
        Clearable<DateTime> nextAttemptAt{};
        Clearable<DateTime> leaseClaimedAt{};
        Clearable<std::string> leaseAttemptId{};
        // An optional bool has three cases: null keeps the flag, while true and false both set it.
        std::optional<bool> requiresManagerReview{};
        Clearable<DateTime> reviewAdoptedAt{};
        Clearable<std::string> reviewAdoptedByUserId{};
        Clearable<std::string> reviewAdoptedByRole{};
    };

    // Changes the returned copy only; the result must be stored by the caller to take effect.
    SyncTask copyWith(const Changes& changes) const;
    // 37 keys; the local scope ids fall back to the scope ids and createdByDeviceId to localDeviceId, then deviceId.
    JsonMap toMap() const;

    // Compares every field, delivery state included, so two copies of one task differ once their
    // retry counts do.
    bool operator==(const SyncTask&) const = default;
};

}  // namespace pos
