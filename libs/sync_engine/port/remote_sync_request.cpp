/*
 * Builds the push request for a queued task, with the fingerprint that ties the request to its
 * content. A task becomes a request with two scopes, the ids used on the wire and the local ones,
 * and scopedPayload writes both into the task's payload. Entity id and fingerprint come from that
 * scoped payload, not from the stored text, so a change in what scopedPayload writes also changes
 * the fingerprint.
 */
#include "sync_engine/port/remote_sync_request.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"

namespace pos {

namespace {

// Only presence is tested, so a blank first value still wins. The result refers to one of the
// arguments and must not outlive them.
const std::optional<std::string>& either(const std::optional<std::string>& first,
                                         const std::optional<std::string>& second) {
    return first ? first : second;
}

std::optional<std::string> restoredFromDeviceIdOf(const std::string& payloadJson) {
    const JsonMap payload = json::parse(payloadJson);
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find("restoredFromDeviceId");
    if (it == payload.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

bool holdsText(const JsonMap& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() && !text::isBlank(it->get<std::string>());
}

JsonMap optionalText(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(); }

void setWhenPresent(JsonMap& map, const char* key, const std::optional<std::string>& value) {
    if (value && !text::isBlank(*value)) map[key] = text::trim(*value);
}

}  // namespace

RemoteSyncRequest RemoteSyncRequest::fromTask(const SyncTask& task) {
    return RemoteSyncRequest{
        .entityType = task.entityType,
        .payloadJson = task.payloadJson,
        .operation = std::string(name(task.operation)),
        .tenantId = either(task.cloudTenantId, task.tenantId),
        .storeId = either(task.cloudStoreId, task.storeId),
        .branchId = either(task.cloudBranchId, task.branchId),
        .deviceId = either(task.cloudDeviceId, task.deviceId),
        .localTenantId = either(task.localTenantId, task.tenantId),
        .localStoreId = either(task.localStoreId, task.storeId),
        .localBranchId = either(task.localBranchId, task.branchId),
        .localDeviceId = either(task.localDeviceId, task.deviceId),
        .restoredFromDeviceId = restoredFromDeviceIdOf(task.payloadJson),
        .reviewAdoptedAt = task.reviewAdoptedAt ? std::optional(task.reviewAdoptedAt->toIso8601()) : std::nullopt,
        .reviewAdoptedByUserId = task.reviewAdoptedByUserId,
        .reviewAdoptedByRole = task.reviewAdoptedByRole,
        .idempotencyKey = task.idempotencyKey.value_or(task.id),
        .createdAtLocal = task.createdAtLocal.toIso8601(),
    };
}

RemoteSyncRequest RemoteSyncRequest::fromTaskLocalScope(const SyncTask& task) {
    // fromTask has already let the local ids fall back to the task's plain ids. With cloudTenantId
    // "c1", tenantId "t1" and no localTenantId, the wire id changes here from "c1" to "t1".
    RemoteSyncRequest request = fromTask(task);
    request.tenantId = request.localTenantId;
    request.storeId = request.localStoreId;
    request.branchId = request.localBranchId;
    request.deviceId = request.localDeviceId;
    request.restoredFromDeviceId = std::nullopt;
    return request;
}

std::string RemoteSyncRequest::mutationId() const {
    if (!canonical_id::isCanonical(idempotencyKey)) {
        throw FormatException("Remote sync mutation id must be a canonical idempotency key.");
    }
    return idempotencyKey;
}

std::string RemoteSyncRequest::_entityIdOf(const JsonMap& scoped) const {
    // The mutation id is asked for only when the payload has no usable id, so a key that is not
    // canonical makes this throw in that case alone.
    const auto it = scoped.find("id");
    if (it != scoped.end() && it->is_string() && !text::isBlank(it->get<std::string>())) {
        return it->get<std::string>();
    }
    return mutationId();
}

std::string RemoteSyncRequest::mutationEntityId() const { return _entityIdOf(scopedPayload()); }

// All operations other than delete go out as upsert, so two of them with the same payload share
// one fingerprint.
std::string RemoteSyncRequest::_wireOperation() const { return operation == "delete" ? "delete" : "upsert"; }

std::string RemoteSyncRequest::_fingerprintOf(const JsonMap& scoped) const {
    // For type "sale" and id "s1" this gives "sale|s1|upsert|" followed by the compact payload
    // JSON.
    return entityType + "|" + _entityIdOf(scoped) + "|" + _wireOperation() + "|" + json::compact(scoped);
}

std::string RemoteSyncRequest::requestFingerprint() const { return _fingerprintOf(scopedPayload()); }

JsonMap RemoteSyncRequest::scopedPayload() const {
    const JsonMap decoded = json::parse(payloadJson);
    // A payload that is not an object is replaced by an empty one, which then holds only the scope
    // and review fields.
    JsonMap payload = decoded.is_object() ? decoded : JsonMap::object();
    const struct {
        const char* remoteKey;
        const char* localKey;
        const std::optional<std::string>& localId;
    } pairs[] = {{"tenantId", "localTenantId", localTenantId},
                 {"storeId", "localStoreId", localStoreId},
                 {"branchId", "localBranchId", localBranchId},
                 {"deviceId", "localDeviceId", localDeviceId}};
    // This must run before the wire ids are written below. With payload tenantId "t1", request
    // tenantId "c1" and no local id, localTenantId becomes "t1" and tenantId then "c1"; in the
    // other order "t1" would be lost.
    for (const auto& pair : pairs) {
        // A local id already in the payload is kept, even when the request holds a different one.
        if (holdsText(payload, pair.localKey)) continue;
        if (pair.localId && !text::isBlank(*pair.localId)) {
            payload[pair.localKey] = text::trim(*pair.localId);
        } else if (holdsText(payload, pair.remoteKey)) {
            payload[pair.localKey] = text::trim(payload[pair.remoteKey].get<std::string>());
        }
    }
    // An absent or blank request value leaves the payload's own entry as it was.
    setWhenPresent(payload, "tenantId", tenantId);
    setWhenPresent(payload, "storeId", storeId);
    setWhenPresent(payload, "branchId", branchId);
    setWhenPresent(payload, "deviceId", deviceId);
    setWhenPresent(payload, "restoredFromDeviceId", restoredFromDeviceId);
    setWhenPresent(payload, "reviewAdoptedAt", reviewAdoptedAt);
    setWhenPresent(payload, "reviewAdoptedByUserId", reviewAdoptedByUserId);
    setWhenPresent(payload, "reviewAdoptedByRole", reviewAdoptedByRole);
    return payload;
}

JsonMap RemoteSyncRequest::pushBody() const {
    // Asked for first, so a key that is not canonical throws here even when the payload has an id
    // of its own.
    const std::string mutation = mutationId();
    const JsonMap payload = scopedPayload();
    const std::string entityId = _entityIdOf(payload);
    // Made from the very payload that is sent, so the two cannot differ.
    const std::string fingerprint = _fingerprintOf(payload);
    JsonMap item = JsonMap::object();
    // A missing id is sent as JSON null here, whereas scopedPayload adds no key for it.
    item["tenantId"] = optionalText(tenantId);
    item["storeId"] = optionalText(storeId);
    item["branchId"] = optionalText(branchId);
    item["deviceId"] = optionalText(deviceId);
    item["mutationId"] = mutation;
    item["entityType"] = entityType;
    item["entityId"] = entityId;
    item["operation"] = _wireOperation();
    item["createdAtLocal"] = createdAtLocal;
    item["payload"] = payload;
    JsonMap body = JsonMap::object();
    body["tenantId"] = optionalText(tenantId);
    body["storeId"] = optionalText(storeId);
    body["branchId"] = optionalText(branchId);
    body["deviceId"] = optionalText(deviceId);
    body["idempotencyKey"] = idempotencyKey;
    body["requestFingerprint"] = fingerprint;
    // One body carries exactly one mutation, so the single key and fingerprint above cover all of
    // it.
    body["mutations"] = JsonMap::array({std::move(item)});
    return body;
}

}  // namespace pos
