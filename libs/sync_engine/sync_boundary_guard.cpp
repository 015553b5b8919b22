/*
 * Brings a queued task and its JSON payload into line with the active scope. normalizeTask
 * compares the task's own scope ids first, then parses the payload text and hands it to
 * normalizePayload. That works on a copy: the id rule runs first, then the rules of the entity
 * type, then one pass over the four scope members for all types. The first broken rule throws, so
 * a caller gets a complete result or none.
 */
#include "sync_engine/sync_boundary_guard.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"

namespace pos {

namespace {

// Absent and null are the same to the guard: the sender left the member out.
bool isAbsent(const JsonMap& payload, const std::string& key) {
    const auto member = payload.find(key);
    return member == payload.end() || member->is_null();
}

// Text only, with no conversion: for the value "7" the JSON number 7 gives false and so counts as
// a mismatch. The type test must come before get_ref, which throws on other types.
bool holdsText(const JsonMap& payload, const std::string& key, const std::string& value) {
    const auto member = payload.find(key);
    return member != payload.end() && member->is_string() && member->get_ref<const std::string&>() == value;
}

// Must run before the first write by key: nlohmann turns a null value into an object on such a
// write, so a null payload would otherwise pass as an empty one.
void requireObject(const JsonMap& payload, const std::string& entityId, const std::string& entityType) {
    if (!payload.is_object()) {
        throw StateError("Sync payload for " + entityType + ":" + entityId + " must be a JSON object.");
    }
}

// The coordinator sorts failures by words in their text, so rewording this message or a label can
// change how a failed task is filed.
[[noreturn]] void mismatch(const std::string& name) {
    throw StateError("Sync payload " + name + " does not match the active sync context.");
}

}  // namespace

SyncTask SyncBoundaryGuard::normalizeTask(const SyncContext& syncContext, const SyncTask& task) {
    _enforceTaskMetadata(syncContext, task);
    const JsonMap payload = json::parse(task.payloadJson);
    requireObject(payload, task.entityId, task.entityType);
    const JsonMap normalized = normalizePayload(task.entityId, task.entityType, payload, syncContext);
    // A task "t1" without a key gets "t1", so its repeated attempts carry the same key.
    return task.copyWith({.payloadJson = json::compact(normalized),
                          .tenantId = syncContext.tenantId,
                          .storeId = syncContext.storeId,
                          .branchId = syncContext.branchId,
                          .deviceId = syncContext.deviceId,
                          .idempotencyKey = task.idempotencyKey.value_or(task.id)});
}

JsonMap SyncBoundaryGuard::normalizePayload(const std::string& entityId, const std::string& entityType,
                                            const JsonMap& payload, const SyncContext& syncContext) {
    requireObject(payload, entityId, entityType);
    JsonMap normalized = payload;
    _enforceEntityId(normalized, entityId, entityType);
    // A sale {"total":5} with entity id "s1" in store "A", branch "B" becomes
    // {"total":5,"id":"s1","storeId":"A","branchId":"B"}.
    if (entityType == "sale") {
        _injectIfMissing(normalized, "storeId", syncContext.storeId);
        _injectIfMissing(normalized, "branchId", syncContext.branchId);
    } else if (entityType == "store") {
        // The id was filled or checked against the entity id above, so this also ties the task's
        // entity id to the active store.
        _enforceMatch(normalized, "id", syncContext.storeId, "store id");
        _injectIfMissing(normalized, "tenantId", syncContext.tenantId);
        _injectIfMissing(normalized, "branchId", syncContext.branchId);
        _injectIfMissing(normalized, "deviceId", syncContext.deviceId);
    } else if (entityType == "terminalProfile") {
        // Demanded, not filled in: a profile that does not name its device is refused.
        _enforceMatch(normalized, "deviceId", syncContext.deviceId, "terminal device");
        _injectIfMissing(normalized, "branchId", syncContext.branchId);
    }
    // Members injected above pass here; the checks matter for the others, such as a tenantId on a
    // sale. An absent member stays absent.
    _enforceOptionalMatch(normalized, "tenantId", syncContext.tenantId, "tenant");
    _enforceOptionalMatch(normalized, "storeId", syncContext.storeId, "store");
    _enforceOptionalMatch(normalized, "branchId", syncContext.branchId, "branch");
    _enforceOptionalMatch(normalized, "deviceId", syncContext.deviceId, "device");
    return normalized;
}

void SyncBoundaryGuard::_enforceTaskMetadata(const SyncContext& syncContext, const SyncTask& task) {
    // An empty optional is unequal to every string, so a task without a tenant or store is
    // refused, unlike one without a branch or device.
    if (task.tenantId != syncContext.tenantId) {
        throw StateError("Sync task tenant does not match the active sync context.");
    }
    if (task.storeId != syncContext.storeId) {
        throw StateError("Sync task store does not match the active sync context.");
    }
    // A task without a branch or device belongs to the whole store; it takes the context's below.
    if (task.branchId && *task.branchId != syncContext.branchId) {
        throw StateError("Sync task branch does not match the active sync context.");
    }
    if (task.deviceId && *task.deviceId != syncContext.deviceId) {
        throw StateError("Sync task device does not match the active sync context.");
    }
}

void SyncBoundaryGuard::_enforceEntityId(JsonMap& payload, const std::string& entityId, const std::string& entityType) {
    if (isAbsent(payload, "id")) {
        payload["id"] = entityId;
    } else if (!holdsText(payload, "id", entityId)) {
        throw StateError("Sync payload id does not match the queued " + entityType + " entity id.");
    }
}

// Never overwrites a value that is present: with "B" expected, null becomes "B", "B" stays and "C"
// throws.
void SyncBoundaryGuard::_injectIfMissing(JsonMap& payload, const std::string& key, const std::string& value) {
    if (isAbsent(payload, key)) {
        payload[key] = value;
    } else if (!holdsText(payload, key, value)) {
        mismatch(key);
    }
}

void SyncBoundaryGuard::_enforceMatch(const JsonMap& payload, const std::string& key, const std::string& value,
                                      const std::string& label) {
    const auto member = payload.find(key);
    // Missing, null, non-text and empty values share this error; only a different, non-empty text
    // is reported as a mismatch.
    if (member == payload.end() || !member->is_string() || member->get_ref<const std::string&>().empty()) {
        throw StateError("Sync payload is missing the required " + label + " boundary.");
    }
    if (member->get_ref<const std::string&>() != value) mismatch(label);
}

void SyncBoundaryGuard::_enforceOptionalMatch(const JsonMap& payload, const std::string& key, const std::string& value,
                                              const std::string& label) {
    if (!isAbsent(payload, key) && !holdsText(payload, key, value)) mismatch(label);
}

}  // namespace pos
