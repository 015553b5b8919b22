/*
 * Decides whether a task rejected for its scope may go back into the queue, and writes the payload
 * its replacement must carry. The transition check runs the persistence rules on both tasks, then
 * the eligibility check on the expected one, and last compares the replacement with values derived
 * from the expected task. Eligibility rests on two shared tests, the parked state and the
 * rejection evidence; the yes-or-no query and the throwing check both use them and differ only in
 * the adoption scope. The functions keep no state and change no task.
 */
#include "data_local/outbox/scope_repair_rules.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/outbox/sync_task_persistence_rules.h"

namespace pos::outbox {

namespace {

// Part of the payload text that the transition check compares byte for byte, so replacements built
// with another value are refused.
constexpr std::string_view kScopeRepairReason = "scope_mismatch_cloud_boundary_adoption";

// A missing key, a null or a number counts as not set, so keepLocal may overwrite it. The type
// test must come first because get<std::string> throws on other JSON types.
bool isNonBlankMember(const JsonMap& map, const char* key) {
    const auto found = map.find(key);
    return found != map.end() && found->is_string() && !text::isBlank(found->get<std::string>());
}

// Looser than isNonBlankMember: a string of spaces counts as present. A restoredFromDeviceId of
// spaces is therefore kept as it stands and also counts as evidence.
bool isNonEmptyTextMember(const JsonMap& map, const char* key) {
    const auto found = map.find(key);
    return found != map.end() && found->is_string() && !found->get<std::string>().empty();
}

// An existing non-blank local id stays; otherwise the task's own id, else the payload's scope id, trimmed.
void keepLocal(JsonMap& map, const char* scopeKey, const char* localKey, const std::optional<std::string>& fallback) {
    if (isNonBlankMember(map, localKey)) return;
    // A fallback that is set but blank falls through to the payload's scope id. A fallback of " t1
    // " is stored as "t1"; when neither source has text, the key stays as it was, possibly
    // missing.
    if (fallback && !text::isBlank(*fallback)) {
        map[localKey] = text::trim(*fallback);
    } else if (isNonBlankMember(map, scopeKey)) {
        map[localKey] = text::trim(map[scopeKey].get<std::string>());
    }
}

// Chooses by presence, not content: a local id that is set but blank still wins over the task's
// scope id, and keepLocal then turns to the payload. The result refers to one of the arguments,
// which must outlive its use.
const std::optional<std::string>& localOrScope(const std::optional<std::string>& local,
                                               const std::optional<std::string>& scope) {
    return local ? local : scope;
}

// Two unset times agree, and a set one never agrees with an unset one.
bool sameOptionalInstant(const std::optional<DateTime>& a, const std::optional<DateTime>& b) {
    return a ? (b && a->isAtSameMomentAs(*b)) : !b;
}

// Either source is enough: one of the phrases anywhere in the last error, or a
// restoredFromDeviceId in the payload. "HTTP 409: Scope_Mismatch" matches the first phrase. The
// payload is decoded only when no phrase matches, and its evidence outlasts the clearing of the
// error text.
bool hasScopeRejectionEvidence(const SyncTask& task) {
    const std::string error = task.lastError.value_or("");
    for (std::string_view needle : {"scope_mismatch", "sync scope is outside", "outside tenant"}) {
        if (text::containsIgnoreAsciiCase(error, needle)) return true;
    }
    return isNonEmptyTextMember(safeSyncTaskPayloadMap(task.payloadJson), "restoredFromDeviceId");
}

}  // namespace

// Broken text and valid JSON of another type, such as [1], both end as the empty object, so
// callers can look up keys without a type check. Only FormatException is swallowed; other
// exceptions reach the caller.
JsonMap safeSyncTaskPayloadMap(std::string_view payloadJson) {
    try {
        JsonMap decoded = json::parse(payloadJson);
        if (decoded.is_object()) return decoded;
    } catch (const FormatException&) {
    }
    return JsonMap::object();
}

// Depends on the task alone, not on time or actor, which lets the transition check derive the same
// text again. A payload that is no JSON object is replaced by one holding just the recovery keys.
std::string scopeRepairPayloadWithLocalRecoveryMetadata(const SyncTask& task) {
    JsonMap map = safeSyncTaskPayloadMap(task.payloadJson);
    // The order of these calls sets the order of newly added keys, so swapping them changes the
    // payload text.
    keepLocal(map, "tenantId", "localTenantId", localOrScope(task.localTenantId, task.tenantId));
    keepLocal(map, "storeId", "localStoreId", localOrScope(task.localStoreId, task.storeId));
    keepLocal(map, "branchId", "localBranchId", localOrScope(task.localBranchId, task.branchId));
    keepLocal(map, "deviceId", "localDeviceId", localOrScope(task.localDeviceId, task.deviceId));
    // An origin already recorded is kept, so a second repair does not overwrite the first device.
    // The blank-or-null test also guards the dereference below.
    if (!isNonEmptyTextMember(map, "restoredFromDeviceId") && !text::isBlankOrNull(task.createdByDeviceId)) {
        map["restoredFromDeviceId"] = text::trim(*task.createdByDeviceId);
    }
    map["syncRepairReason"] = kScopeRepairReason;
    return json::compact(map);
}

// Leaves out what a repair changes: payload, state, retry count, last error, next attempt, review
// flag and adoption fields, which the transition check compares by itself. A field added to
// SyncTask goes unnoticed until it is added here.
bool sameScopeRepairIdentity(const SyncTask& a, const SyncTask& b) {
    return a.id == b.id && a.entityType == b.entityType && a.entityId == b.entityId && a.operation == b.operation &&
           a.tenantId == b.tenantId && a.storeId == b.storeId && a.branchId == b.branchId && a.deviceId == b.deviceId &&
           a.localRecordId == b.localRecordId && a.cloudRecordId == b.cloudRecordId &&
           a.localTenantId == b.localTenantId && a.cloudTenantId == b.cloudTenantId &&
           a.localStoreId == b.localStoreId && a.cloudStoreId == b.cloudStoreId && a.localBranchId == b.localBranchId &&
           a.cloudBranchId == b.cloudBranchId && a.localDeviceId == b.localDeviceId &&
           a.cloudDeviceId == b.cloudDeviceId && a.createdByDeviceId == b.createdByDeviceId &&
           a.createdAtLocal.isAtSameMomentAs(b.createdAtLocal) && a.conflictStatus == b.conflictStatus &&
           a.idempotencyKey == b.idempotencyKey && a.sequenceNumber == b.sequenceNumber &&
           a.createdAt.isAtSameMomentAs(b.createdAt);
}

// cloudRecordId is not asked for, so a task whose record has no cloud id still passes.
bool hasCompleteCloudSyncScope(const SyncTask& task) {
    return !text::isBlankOrNull(task.cloudTenantId) && !text::isBlankOrNull(task.cloudStoreId) &&
           !text::isBlankOrNull(task.cloudBranchId) && !text::isBlankOrNull(task.cloudDeviceId);
}

// An unset branch or device fits whichever one the scope names. For scope s1/b1, a task in store
// s1 without a branch passes, while one with branch b2 throws.
void validateSyncTaskAdoptionScope(const SyncTask& task, const ScopeRepairScope& scope) {
    const bool inScope = task.tenantId == scope.tenantId && task.storeId == scope.storeId &&
                         (!task.branchId || *task.branchId == scope.branchId) &&
                         (!task.deviceId || *task.deviceId == scope.deviceId);
    if (!inScope)
        throw StateError("Sync task " + task.id + " is outside the current tenant/store/branch/device scope.");
}

namespace {

// A task in state syncing is refused, so an attempt still under way is not taken for a parked one.
bool isParkedForScopeReview(const SyncTask& task) {
    return task.requiresManagerReview && task.conflictStatus == SyncConflictStatus::none &&
           (task.state == SyncState::pending || task.state == SyncState::failed) && hasCompleteCloudSyncScope(task);
}

}  // namespace

// Does not look at the adoption scope, so a task accepted here can still be refused by
// validateScopeRejectedSyncTaskForRepair.
bool isScopeRejectedReviewTask(const SyncTask& task) {
    return isParkedForScopeReview(task) && hasScopeRejectionEvidence(task);
}

// The scope is tested first, so a task from another store is reported as outside the scope
// whatever its state.
void validateScopeRejectedSyncTaskForRepair(const SyncTask& task, const ScopeRepairScope& scope) {
    validateSyncTaskAdoptionScope(task, scope);
    if (!isParkedForScopeReview(task)) {
        throw StateError("Sync task " + task.id + " is not an eligible scope-rejected review attempt");
    }
    if (!hasScopeRejectionEvidence(task)) {
        throw StateError("Sync task " + task.id + " does not contain durable scope-rejection evidence");
    }
}

void validateScopeRejectedSyncRepairTransition(const SyncTask& expected, const SyncTask& replacement,
                                               const std::optional<std::string>& actorUserId,
                                               const std::optional<std::string>& actorRole,
                                               const ScopeRepairScope& scope, const DateTime& now) {
    // Runs before the comparison, so a malformed task fails with its own rule's error instead of
    // the general mismatch below.
    validateSyncTaskForPersistence(expected);
    validateSyncTaskForPersistence(replacement);
    validateScopeRejectedSyncTaskForRepair(expected, scope);
    // The payload is derived again from the expected task and compared as text, so even one extra
    // space is refused. `now` becomes a set optional in the instant comparison, so a missing
    // reviewAdoptedAt fails. An unset actor matches only an unset adopter.
    const bool approved = sameScopeRepairIdentity(expected, replacement) &&
                          replacement.payloadJson == scopeRepairPayloadWithLocalRecoveryMetadata(expected) &&
                          replacement.state == SyncState::pending && replacement.retryCount == 0 &&
                          !replacement.lastError && !replacement.nextAttemptAt && !replacement.requiresManagerReview &&
                          sameOptionalInstant(replacement.reviewAdoptedAt, now) &&
                          replacement.reviewAdoptedByUserId == actorUserId &&
                          replacement.reviewAdoptedByRole == actorRole;
    if (!approved) throw StateError("Scope-repair replacement does not match the exact approved recovery transition");
    // A repair at the very moment of creation passes; only an earlier clock reading is refused.
    if (now.isBefore(expected.createdAt)) throw StateError("Scope repair cannot precede task creation");
}

}  // namespace pos::outbox
