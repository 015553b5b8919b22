/*
 * Carries one acknowledged task as plain data: the task's own fields, then its optional cloud ids,
 * lease, remote answer and review adoption. Nothing in the type ties these groups together, so
 * whoever fills a record keeps them consistent.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/enums/sync_operation.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// A sync task the remote side acknowledged, as kept in the append-only acknowledgement history.
struct SyncedSyncTaskRecord {
    std::string syncReceiptId{};
    std::string taskId{};
    std::string entityType{};
    std::string entityId{};
    SyncOperation operation = SyncOperation::create;
    // Held as text; the struct neither parses nor checks it.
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
    DateTime createdAt{};
    DateTime syncedAt{};
    // The three lease members are separate optionals, so one can be set while the others are
    // absent.
    std::optional<DateTime> leaseClaimedAt{};
    std::optional<DateTime> leaseExpiresAt{};
    std::optional<std::string> leaseAttemptId{};
    std::optional<std::string> responseBody{};
    std::optional<std::int64_t> remoteStatusCode{};
    std::optional<std::string> remoteOutcome{};
    std::optional<std::string> remoteErrorCode{};
    std::optional<DateTime> reviewAdoptedAt{};
    std::optional<std::string> reviewAdoptedByUserId{};
    std::optional<std::string> reviewAdoptedByRole{};

    // 30 keys named and ordered as the fields.
    JsonMap toMap() const;

    // Compares all fields, so an absent optional differs from one holding an empty string, and two
    // records that differ only in syncedAt are unequal.
    bool operator==(const SyncedSyncTaskRecord&) const = default;
};

}  // namespace pos
