#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/enums/sync_operation.h"
#include "core_domain/enums/sync_state.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// A sync task that left the live queue rejected, closed or superseded, as kept in the resolution history.
struct ResolvedSyncTaskRecord {
    std::string resolutionId{};
    std::string taskId{};
    std::string entityType{};
    std::string entityId{};
    SyncOperation operation = SyncOperation::create;
    std::string payloadJson{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> cloudRecordId{};
    std::optional<std::string> cloudTenantId{};
    std::optional<std::string> cloudStoreId{};
    std::optional<std::string> cloudBranchId{};
    std::optional<std::string> cloudDeviceId{};
    std::optional<std::string> idempotencyKey{};
    std::optional<std::int64_t> sequenceNumber{};
    std::int64_t retryCount = 0;
    // The state the task had when it was resolved.
    SyncState state = SyncState::pending;
    DateTime createdAt{};
    std::optional<DateTime> nextAttemptAt{};
    std::optional<std::string> lastError{};
    DateTime resolvedAt{};
    std::string resolutionReason{};
    std::optional<std::int64_t> remoteStatusCode{};
    std::optional<std::string> remoteOutcome{};
    std::optional<std::string> remoteErrorCode{};
    std::optional<std::string> remoteOperationId{};
    std::optional<std::string> resolvedByUserId{};
    std::optional<std::string> resolvedByRole{};
    std::optional<DateTime> reviewAdoptedAt{};
    std::optional<std::string> reviewAdoptedByUserId{};
    std::optional<std::string> reviewAdoptedByRole{};

    // 33 keys named and ordered as the fields.
    JsonMap toMap() const;

    bool operator==(const ResolvedSyncTaskRecord&) const = default;
};

}  // namespace pos
