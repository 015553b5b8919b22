/*
 * Checks finished-task records rule by rule and throws at the first one broken, so an early
 * failure hides later ones. Both checks go from identities to cloud mapping, remote outcome and
 * times, sharing the small helpers. An acknowledgement may carry a 2xx outcome and a lease window,
 * a resolution a rejection with status 300 to 599. Values are refused, not corrected. Each check
 * has a flag that relaxes one requirement for older rows: the length of task and entity ids, or
 * the presence of the remote operation id.
 */
#include "data_local/outbox/sync_history_record_rules.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/outbox/sync_task_row_rules.h"

namespace pos::outbox {

namespace {

// Thirty minutes, or 1,800,000,000 microseconds; a lease of exactly this length is still accepted.
constexpr std::int64_t kMaxAcknowledgedLeaseMicros = std::int64_t{30} * 60 * 1'000'000;

// The condition is evaluated before the call, so each optional must be guarded within the same
// expression or by an earlier rule that has already thrown.
void requireRule(bool holds, const char* message) {
    if (!holds) throw StateError(message);
}

// Treats "" like an unset value. An acknowledgement with an error code of "" can pass, but the set
// optional still calls for the status and outcome beside it.
bool isEmptyText(const std::optional<std::string>& value) { return !value || value->empty(); }

bool isOptionalUtc(const std::optional<DateTime>& value) { return !value || value->isUtc(); }

// Accepts 1 to 120 characters of lower-case ASCII letters, digits and underscores:
// "scope_mismatch" passes, "Scope-Mismatch" fails at its first letter. The empty test comes first
// because the rest dereferences the code.
bool isRemoteRejectionCode(const std::optional<std::string>& code) {
    if (isEmptyText(code) || text::trim(*code) != *code || code->size() > 120) return false;
    for (char c : *code) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Accepts 1 to 128 characters, starting with an ASCII letter or digit: "a1:b-2" passes, "-a1" does
// not. The empty test must precede front(), which is undefined on an empty string.
bool isRemoteOperationId(const std::string& id) {
    if (id.empty() || text::trim(id) != id || id.size() > 128) return false;
    const auto alphanumeric = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (!alphanumeric(id.front())) return false;
    for (char c : id) {
        if (!alphanumeric(c) && c != '.' && c != '_' && c != ':' && c != '-') return false;
    }
    return true;
}

// Works for both record types through their equal member names. The values are placed by position,
// so the order must follow SyncTaskCloudMapping; swapped ids would still compile.
SyncTaskCloudMapping cloudMappingOf(const auto& record) {
    return {record.cloudRecordId, record.cloudTenantId, record.cloudStoreId, record.cloudBranchId,
            record.cloudDeviceId};
}

// A record without any lease data passes, and so does a window without an attempt id; an attempt
// id without a window does not.
void requireSyncedLeaseWindow(const SyncedSyncTaskRecord& r) {
    requireRule(r.leaseClaimedAt.has_value() == r.leaseExpiresAt.has_value(),
                "Sync acknowledgement lease start and expiry evidence must be supplied together");
    // Testing the start alone is enough, because the rule above has already tied it to the expiry.
    requireRule(!r.leaseAttemptId || r.leaseClaimedAt,
                "Sync acknowledgement lease attempt identity requires the complete lease window");
    requireRule(!r.leaseAttemptId || isCanonicalSyncLeaseAttemptId(*r.leaseAttemptId),
                "Sync acknowledgement lease attempt identity must use the canonical random token format");
    // Past this line both ends are set, which the two dereferences below rely on.
    if (!r.leaseClaimedAt) return;
    const DateTime& claim = *r.leaseClaimedAt;
    const DateTime& expiry = *r.leaseExpiresAt;
    // Requires createdAt <= claim <= syncedAt < expiry and a window of at most 30 minutes. With a
    // claim at 10:00 and expiry at 10:30, a sync at 10:29 passes and one at 10:30 fails; an expiry
    // at 10:31 fails for any sync time.
    requireRule(claim.isUtc() && expiry.isUtc() && !claim.isBefore(r.createdAt) && !r.syncedAt.isBefore(claim) &&
                    expiry.isAfter(r.syncedAt) &&
                    expiry.microsecondsSinceEpoch() - claim.microsecondsSinceEpoch() <= kMaxAcknowledgedLeaseMicros,
                "Sync acknowledgement lease window must use valid bounded UTC chronology");
}

}  // namespace

void validateSyncedSyncTaskRecord(const SyncedSyncTaskRecord& r, bool allowLegacyArchivedIdentityLength) {
    // The wider limit reaches only the task and entity ids; the receipt id and entity type are
    // held to their usual lengths.
    const std::size_t limit =
        allowLegacyArchivedIdentityLength ? kLegacyArchivedIdentityMaxLength : kCanonicalIdentityMaxLength;
    requireCanonicalMutationId(r.syncReceiptId, "Sync acknowledgement receipt ID");
    requireCanonicalMutationId(r.taskId, "Synced task ID", limit);
    requireCanonicalMutationId(r.entityType, "Synced entity type", 120);
    requireCanonicalMutationId(r.entityId, "Synced entity ID", limit);
    validateSyncTaskCloudMappingFields(cloudMappingOf(r), "Synced acknowledgement");
    // One set field makes the whole tuple necessary, while three unset fields pass. Status 204
    // with "DUPLICATE" is accepted, 302 is not.
    if (r.remoteStatusCode || r.remoteOutcome || r.remoteErrorCode) {
        requireRule(r.remoteStatusCode && *r.remoteStatusCode >= 200 && *r.remoteStatusCode <= 299 &&
                        (r.remoteOutcome == "APPLIED" || r.remoteOutcome == "DUPLICATE") &&
                        isEmptyText(r.remoteErrorCode),
                    "Sync acknowledgement remote outcome must be a complete successful transport tuple");
    }
    requireRule(r.createdAt.isUtc() && r.syncedAt.isUtc(), "Sync acknowledgement timestamps must use UTC");
    requireRule(!r.syncedAt.isBefore(r.createdAt), "Sync acknowledgement timestamp cannot precede task creation");
    // Comes after the UTC and order rules because the window is measured against createdAt and
    // syncedAt.
    requireSyncedLeaseWindow(r);
    requireRule(r.retryCount >= 0, "Sync acknowledgement retry count cannot be negative");
    requireRule(isOptionalUtc(r.reviewAdoptedAt), "Sync review adoption timestamp must use UTC");
}

void validateResolvedSyncTaskRecord(const ResolvedSyncTaskRecord& r, bool allowLegacyMissingRemoteOperationId) {
    requireCanonicalMutationId(r.resolutionId, "Sync resolution ID");
    requireCanonicalMutationId(r.taskId, "Resolved task ID");
    requireCanonicalMutationId(r.entityType, "Resolved entity type", 120);
    requireCanonicalMutationId(r.entityId, "Resolved entity ID");
    nlohmann::json payload;
    try {
        payload = nlohmann::json::parse(r.payloadJson);
    } catch (const nlohmann::json::parse_error& error) {
        // Callers get the project's FormatException and need not know the JSON library's exception
        // type. The parsed value serves only the object test below.
        throw FormatException(error.what());
    }
    requireRule(payload.is_object(), "Resolved sync payload must contain a JSON object");
    // Sequence numbers start at 1, so 0 is refused; an unset number passes.
    requireRule(!r.sequenceNumber || *r.sequenceNumber >= 1, "Resolved sync sequence number must be positive");
    // Pointers let the loop visit the optionals without copying them; unset ones are skipped.
    for (const auto* metadata :
         {&r.tenantId, &r.storeId, &r.branchId, &r.deviceId, &r.idempotencyKey, &r.remoteOperationId,
          &r.resolvedByUserId, &r.resolvedByRole, &r.reviewAdoptedByUserId, &r.reviewAdoptedByRole}) {
        if (*metadata) requireCanonicalMutationId(*metadata, "Resolved sync metadata");
    }
    validateSyncTaskCloudMappingFields(cloudMappingOf(r), "Resolved sync evidence");
    // The operation id also triggers the tuple rule, so it cannot stand without a rejection.
    // Status 409, "REJECTED" and "scope_mismatch" form a valid tuple.
    if (r.remoteStatusCode || r.remoteOutcome || r.remoteErrorCode || r.remoteOperationId) {
        requireRule(r.remoteStatusCode && *r.remoteStatusCode >= 300 && *r.remoteStatusCode <= 599 &&
                        r.remoteOutcome == "REJECTED" && isRemoteRejectionCode(r.remoteErrorCode),
                    "Resolved sync remote outcome must be a complete canonical rejection tuple");
        // The flag excuses only a missing id; one that is present must meet the format even for
        // older rows.
        if (isEmptyText(r.remoteOperationId)) {
            requireRule(allowLegacyMissingRemoteOperationId,
                        "Resolved sync remote rejection requires a canonical operation identity");
        } else {
            requireRule(isRemoteOperationId(*r.remoteOperationId),
                        "Resolved sync remote operation identity must be canonical");
        }
    }
    // Comparing has_value on both sides accepts both or neither, never a user without a role or
    // the reverse.
    requireRule(r.resolvedByUserId.has_value() == r.resolvedByRole.has_value(),
                "Resolved sync actor user and role must be supplied together");
    requireRule(r.reviewAdoptedByUserId.has_value() == r.reviewAdoptedByRole.has_value(),
                "Resolved sync review adopter user and role must be supplied together");
    requireRule(r.createdAt.isUtc() && r.resolvedAt.isUtc(), "Sync resolution timestamps must use UTC");
    requireRule(!r.resolvedAt.isBefore(r.createdAt), "Sync resolution cannot precede task creation");
    // Only UTC is required here; the retry time is not compared with creation or resolution.
    requireRule(isOptionalUtc(r.nextAttemptAt), "Resolved task retry timestamp must use UTC");
    requireRule(isOptionalUtc(r.reviewAdoptedAt), "Sync resolution review timestamp must use UTC");
    requireRule(r.retryCount >= 0, "Sync resolution retry count cannot be negative");
    // Outer spaces are refused rather than trimmed, so " superseded" fails the second half.
    requireRule(!text::isBlank(r.resolutionReason) && text::trim(r.resolutionReason) == r.resolutionReason,
                "Sync resolution reason must be canonical and non-empty");
}

}  // namespace pos::outbox
