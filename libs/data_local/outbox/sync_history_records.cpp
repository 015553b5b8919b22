#include "data_local/outbox/sync_history_records.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/outbox/sync_task_row_rules.h"
#include "data_local/schema/outbox_guard_sql.h"

namespace pos::outbox {

namespace {

constexpr std::size_t kHistoryEntityTypeMaxLength = 120;
constexpr std::size_t kLegacyArchivedIdentityMaxLength = 4096;
constexpr std::int64_t kMaxHistoryLeaseMicros = std::int64_t{30} * 60 * 1'000'000;

bool isEmptyText(const std::optional<std::string>& value) { return !value || value->empty(); }

bool isTrimmedNonEmpty(const std::string& value) { return !value.empty() && text::trim(value) == value; }

bool isRemoteErrorCode(const std::optional<std::string>& code) {
    if (!code || !isTrimmedNonEmpty(*code) || code->size() > 120) return false;
    for (char c : *code) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

bool isRemoteOperationId(const std::string& id) {
    const auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!isTrimmedNonEmpty(id) || id.size() > 128 || !alnum(id.front())) return false;
    for (char c : id) {
        if (!(alnum(c) || c == '.' || c == '_' || c == ':' || c == '-')) return false;
    }
    return true;
}

// The fields a task and either kind of history record share.
template <class Record>
bool sameSharedTaskFields(const SyncTask& task, const Record& record) {
    return record.taskId == task.id && record.entityType == task.entityType && record.entityId == task.entityId &&
           record.operation == task.operation && record.payloadJson == task.payloadJson &&
           record.tenantId == task.tenantId && record.storeId == task.storeId && record.branchId == task.branchId &&
           record.deviceId == task.deviceId && record.cloudRecordId == task.cloudRecordId &&
           record.cloudTenantId == task.cloudTenantId && record.cloudStoreId == task.cloudStoreId &&
           record.cloudBranchId == task.cloudBranchId && record.cloudDeviceId == task.cloudDeviceId &&
           record.idempotencyKey == task.idempotencyKey && record.sequenceNumber == task.sequenceNumber &&
           record.createdAt.isAtSameMomentAs(task.createdAt) &&
           sameNullableDateTime(record.reviewAdoptedAt, task.reviewAdoptedAt) &&
           record.reviewAdoptedByUserId == task.reviewAdoptedByUserId &&
           record.reviewAdoptedByRole == task.reviewAdoptedByRole;
}

void validateSyncedRemoteOutcome(const SyncedSyncTaskRecord& r) {
    if (!r.remoteStatusCode && isEmptyText(r.remoteOutcome) && isEmptyText(r.remoteErrorCode)) return;
    const bool complete = r.remoteStatusCode && *r.remoteStatusCode >= 200 && *r.remoteStatusCode <= 299 &&
                          (r.remoteOutcome == "APPLIED" || r.remoteOutcome == "DUPLICATE") &&
                          isEmptyText(r.remoteErrorCode);
    if (!complete) throw StateError("Sync acknowledgement remote outcome must be a complete successful transport tuple");
}

void validateSyncedLeaseEvidence(const SyncedSyncTaskRecord& r) {
    if (r.leaseClaimedAt.has_value() != r.leaseExpiresAt.has_value()) {
        throw StateError("Sync acknowledgement lease start and expiry evidence must be supplied together");
    }
    if (r.leaseAttemptId && !r.leaseClaimedAt) {
        throw StateError("Sync acknowledgement lease attempt identity requires the complete lease window");
    }
    if (r.leaseAttemptId && !isCanonicalSyncLeaseAttemptId(*r.leaseAttemptId)) {
        throw StateError("Sync acknowledgement lease attempt identity must use the canonical random token format");
    }
    if (!r.leaseClaimedAt) return;
    const DateTime& claim = *r.leaseClaimedAt;
    const DateTime& expiry = *r.leaseExpiresAt;
    const bool bounded = claim.isUtc() && expiry.isUtc() && !claim.isBefore(r.createdAt) &&
                         !r.syncedAt.isBefore(claim) && expiry.isAfter(r.syncedAt) &&
                         expiry.microsecondsSinceEpoch() - claim.microsecondsSinceEpoch() <= kMaxHistoryLeaseMicros;
    if (!bounded) throw StateError("Sync acknowledgement lease window must use valid bounded UTC chronology");
}

void validateResolvedRemoteOutcome(const ResolvedSyncTaskRecord& r, bool allowLegacyMissingRemoteOperationId) {
    if (!r.remoteStatusCode && !r.remoteOutcome && !r.remoteErrorCode && !r.remoteOperationId) return;
    const bool complete = r.remoteStatusCode && *r.remoteStatusCode >= 300 && *r.remoteStatusCode <= 599 &&
                          r.remoteOutcome == "REJECTED" && isRemoteErrorCode(r.remoteErrorCode);
    if (!complete) throw StateError("Resolved sync remote outcome must be a complete canonical rejection tuple");
    if (isEmptyText(r.remoteOperationId)) {
        if (allowLegacyMissingRemoteOperationId) return;
        throw StateError("Resolved sync remote rejection requires a canonical operation identity");
    }
    if (!isRemoteOperationId(*r.remoteOperationId)) {
        throw StateError("Resolved sync remote operation identity must be canonical");
    }
}

}  // namespace

SyncedSyncTaskRecord buildSyncedSyncTaskRecord(const SuccessfulSyncAcknowledgement& ack, const SyncTask& task) {
    return {.syncReceiptId = ack.syncReceiptId,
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
            .createdAt = task.createdAt,
            .syncedAt = ack.syncedAt,
            .leaseClaimedAt = task.leaseClaimedAt,
            .leaseExpiresAt = task.nextAttemptAt,
            .leaseAttemptId = task.leaseAttemptId,
            .responseBody = ack.responseBody,
            .remoteStatusCode = ack.remoteStatusCode,
            .remoteOutcome = ack.remoteOutcome,
            .remoteErrorCode = std::nullopt,
            .reviewAdoptedAt = task.reviewAdoptedAt,
            .reviewAdoptedByUserId = task.reviewAdoptedByUserId,
            .reviewAdoptedByRole = task.reviewAdoptedByRole};
}

void validateSyncedSyncTaskRecord(const SyncedSyncTaskRecord& r, bool allowLegacyArchivedIdentityLength) {
    const std::size_t limit = allowLegacyArchivedIdentityLength ? kLegacyArchivedIdentityMaxLength
                                                                : kCanonicalIdentityMaxLength;
    requireCanonicalMutationId(r.syncReceiptId, "Sync acknowledgement receipt ID");
    requireCanonicalMutationId(r.taskId, "Synced task ID", limit);
    requireCanonicalMutationId(r.entityType, "Synced entity type", kHistoryEntityTypeMaxLength);
    requireCanonicalMutationId(r.entityId, "Synced entity ID", limit);
    validateSyncTaskCloudMappingFields(
        {r.cloudRecordId, r.cloudTenantId, r.cloudStoreId, r.cloudBranchId, r.cloudDeviceId}, "Synced acknowledgement");
    validateSyncedRemoteOutcome(r);
    if (!r.createdAt.isUtc() || !r.syncedAt.isUtc()) throw StateError("Sync acknowledgement timestamps must use UTC");
    if (r.syncedAt.isBefore(r.createdAt)) throw StateError("Sync acknowledgement timestamp cannot precede task creation");
    validateSyncedLeaseEvidence(r);
    if (r.retryCount < 0) throw StateError("Sync acknowledgement retry count cannot be negative");
    if (r.reviewAdoptedAt && !r.reviewAdoptedAt->isUtc()) {
        throw StateError("Sync review adoption timestamp must use UTC");
    }
}

void validateResolvedSyncTaskRecord(const ResolvedSyncTaskRecord& r, bool allowLegacyMissingRemoteOperationId) {
    requireCanonicalMutationId(r.resolutionId, "Sync resolution ID");
    requireCanonicalMutationId(r.taskId, "Resolved task ID");
    requireCanonicalMutationId(r.entityType, "Resolved entity type", kHistoryEntityTypeMaxLength);
    requireCanonicalMutationId(r.entityId, "Resolved entity ID");
    nlohmann::json payload;
    try {
        payload = nlohmann::json::parse(r.payloadJson);
    } catch (const nlohmann::json::parse_error& error) {
        throw FormatException(error.what());
    }
    if (!payload.is_object()) throw StateError("Resolved sync payload must contain a JSON object");
    if (r.sequenceNumber && *r.sequenceNumber < 1) throw StateError("Resolved sync sequence number must be positive");
    for (const auto* value : {&r.tenantId, &r.storeId, &r.branchId, &r.deviceId, &r.idempotencyKey,
                              &r.remoteOperationId, &r.resolvedByUserId, &r.resolvedByRole, &r.reviewAdoptedByUserId,
                              &r.reviewAdoptedByRole}) {
        if (*value) requireCanonicalMutationId(*value, "Resolved sync metadata");
    }
    validateSyncTaskCloudMappingFields(
        {r.cloudRecordId, r.cloudTenantId, r.cloudStoreId, r.cloudBranchId, r.cloudDeviceId}, "Resolved sync evidence");
    validateResolvedRemoteOutcome(r, allowLegacyMissingRemoteOperationId);
    if (r.resolvedByUserId.has_value() != r.resolvedByRole.has_value()) {
        throw StateError("Resolved sync actor user and role must be supplied together");
    }
    if (r.reviewAdoptedByUserId.has_value() != r.reviewAdoptedByRole.has_value()) {
        throw StateError("Resolved sync review adopter user and role must be supplied together");
    }
    if (!r.createdAt.isUtc() || !r.resolvedAt.isUtc()) throw StateError("Sync resolution timestamps must use UTC");
    if (r.resolvedAt.isBefore(r.createdAt)) throw StateError("Sync resolution cannot precede task creation");
    if (r.nextAttemptAt && !r.nextAttemptAt->isUtc()) throw StateError("Resolved task retry timestamp must use UTC");
    if (r.reviewAdoptedAt && !r.reviewAdoptedAt->isUtc()) {
        throw StateError("Sync resolution review timestamp must use UTC");
    }
    if (r.retryCount < 0) throw StateError("Sync resolution retry count cannot be negative");
    if (text::isBlank(r.resolutionReason) || text::trim(r.resolutionReason) != r.resolutionReason) {
        throw StateError("Sync resolution reason must be canonical and non-empty");
    }
}

bool sameSyncedSyncTaskRecord(const SyncedSyncTaskRecord& a, const SyncedSyncTaskRecord& b) {
    return a.syncReceiptId == b.syncReceiptId && a.taskId == b.taskId && a.entityType == b.entityType &&
           a.entityId == b.entityId && a.operation == b.operation && a.payloadJson == b.payloadJson &&
           a.tenantId == b.tenantId && a.storeId == b.storeId && a.branchId == b.branchId &&
           a.deviceId == b.deviceId && a.cloudRecordId == b.cloudRecordId && a.cloudTenantId == b.cloudTenantId &&
           a.cloudStoreId == b.cloudStoreId && a.cloudBranchId == b.cloudBranchId &&
           a.cloudDeviceId == b.cloudDeviceId && a.idempotencyKey == b.idempotencyKey &&
           a.sequenceNumber == b.sequenceNumber && a.retryCount == b.retryCount &&
           a.createdAt.isAtSameMomentAs(b.createdAt) && a.syncedAt.isAtSameMomentAs(b.syncedAt) &&
           sameNullableDateTime(a.leaseClaimedAt, b.leaseClaimedAt) &&
           sameNullableDateTime(a.leaseExpiresAt, b.leaseExpiresAt) && a.leaseAttemptId == b.leaseAttemptId &&
           a.responseBody == b.responseBody && a.remoteStatusCode == b.remoteStatusCode &&
           a.remoteOutcome == b.remoteOutcome && a.remoteErrorCode == b.remoteErrorCode &&
           sameNullableDateTime(a.reviewAdoptedAt, b.reviewAdoptedAt) &&
           a.reviewAdoptedByUserId == b.reviewAdoptedByUserId && a.reviewAdoptedByRole == b.reviewAdoptedByRole;
}

bool sameResolvedSyncTaskRecord(const ResolvedSyncTaskRecord& a, const ResolvedSyncTaskRecord& b) {
    return a.resolutionId == b.resolutionId && a.taskId == b.taskId && a.entityType == b.entityType &&
           a.entityId == b.entityId && a.operation == b.operation && a.payloadJson == b.payloadJson &&
           a.tenantId == b.tenantId && a.storeId == b.storeId && a.branchId == b.branchId &&
           a.deviceId == b.deviceId && a.cloudRecordId == b.cloudRecordId && a.cloudTenantId == b.cloudTenantId &&
           a.cloudStoreId == b.cloudStoreId && a.cloudBranchId == b.cloudBranchId &&
           a.cloudDeviceId == b.cloudDeviceId && a.idempotencyKey == b.idempotencyKey &&
           a.sequenceNumber == b.sequenceNumber && a.retryCount == b.retryCount && a.state == b.state &&
           a.createdAt.isAtSameMomentAs(b.createdAt) && sameNullableDateTime(a.nextAttemptAt, b.nextAttemptAt) &&
           a.lastError == b.lastError && a.resolvedAt.isAtSameMomentAs(b.resolvedAt) &&
           a.resolutionReason == b.resolutionReason && a.remoteStatusCode == b.remoteStatusCode &&
           a.remoteOutcome == b.remoteOutcome && a.remoteErrorCode == b.remoteErrorCode &&
           a.remoteOperationId == b.remoteOperationId && a.resolvedByUserId == b.resolvedByUserId &&
           a.resolvedByRole == b.resolvedByRole && sameNullableDateTime(a.reviewAdoptedAt, b.reviewAdoptedAt) &&
           a.reviewAdoptedByUserId == b.reviewAdoptedByUserId && a.reviewAdoptedByRole == b.reviewAdoptedByRole;
}

bool sameTaskAndSyncedRecord(const SyncTask& task, const SyncedSyncTaskRecord& record) {
    return sameSharedTaskFields(task, record) && record.retryCount == task.retryCount &&
           sameNullableDateTime(record.leaseClaimedAt, task.leaseClaimedAt) &&
           sameNullableDateTime(record.leaseExpiresAt, task.nextAttemptAt) &&
           record.leaseAttemptId == task.leaseAttemptId;
}

bool sameTaskAndResolvedRecord(const SyncTask& task, const ResolvedSyncTaskRecord& record) {
    return sameSharedTaskFields(task, record);
}

bool resolvedSyncTaskDispositionMatchesLiveTask(const SyncTask& task, const ResolvedSyncTaskRecord& record) {
    if (!sameTaskAndResolvedRecord(task, record)) return false;
    const bool unchanged = record.retryCount == task.retryCount &&
                           sameNullableDateTime(record.nextAttemptAt, task.nextAttemptAt) &&
                           record.lastError == task.lastError;
    switch (task.state) {
        case SyncState::failed: return record.state == SyncState::failed && unchanged;
        case SyncState::pending:
            return record.state == SyncState::pending && unchanged &&
                   record.resolutionReason == schema::outbox_sql::kSupersededReason;
        case SyncState::syncing:
            return record.state == SyncState::failed && record.retryCount == task.retryCount + 1 &&
                   !record.nextAttemptAt && !text::isBlankOrNull(record.lastError) &&
                   (!task.leaseClaimedAt || !record.resolvedAt.isBefore(*task.leaseClaimedAt)) &&
                   (!task.nextAttemptAt || record.resolvedAt.isBefore(*task.nextAttemptAt));
        case SyncState::synced:
        case SyncState::conflict: return false;
    }
    return false;
}

}  // namespace pos::outbox
