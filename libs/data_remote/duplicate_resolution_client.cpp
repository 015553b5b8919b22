/*
 * Sends the chosen way out of a duplicate online shop to the cloud and turns the answer into one
 * result. resolveDuplicate builds the body with toMap, posts it once and hands the answer to
 * readResolutionAnswer, which throws for a refusal or a missing cloud id. The values may sit in a
 * nested "mapping" object or at the top level, so the reader first settles where to look and then
 * reads from there.
 */
#include "data_remote/duplicate_resolution_client.h"

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/sync_response_readers.h"

namespace pos {

namespace resolution_wire {

std::string requiredResolutionText(const JsonMap& mapping, std::string_view field) {
    std::optional<std::string> value = cloud_json::readText(&mapping, field);
    if (!value) throw FormatException("Duplicate resolution response is missing " + std::string(field) + ".");
    return *value;
}

DuplicateOnlineResolutionResult readResolutionAnswer(const cloud_json::Answer& answer, DateTime calledAt) {
    const std::optional<JsonMap> decoded = sync_wire::decodeResponseObject(answer.body);
    const JsonMap* body = decoded ? &*decoded : nullptr;
    // Refusals are handled before the ids are looked for, so they keep their own status and code.
    // Without a string "message", a 502 reads "Duplicate online resolution failed (502)."; a
    // "code" that is not a string is dropped.
    if (!answer.isSuccess()) {
        auto rawText = [&](const char* key) -> std::optional<std::string> {
            if (!body || !body->contains(key) || !(*body)[key].is_string()) return std::nullopt;
            return (*body)[key].get<std::string>();
        };
        throw DuplicateOnlineResolutionException(
            answer.status,
            rawText("message").value_or("Duplicate online resolution failed (" + std::to_string(answer.status) + ")."),
            rawText("code"));
    }
    // Without a "mapping" member the top-level object stands in for it; with no object at all the
    // empty one does, so the id checks below have something to read. These pointers and references
    // look into decoded or empty, which must outlive them.
    const JsonMap empty = JsonMap::object();
    const JsonMap* mappingObject = cloud_json::objectMember(body, "mapping");
    const JsonMap& mapping = mappingObject ? *mappingObject : (body ? *body : empty);
    const JsonMap* workflow = cloud_json::objectMember(body, "mergeWorkflow");
    if (!workflow) workflow = cloud_json::objectMember(&mapping, "mergeWorkflow");

    DuplicateOnlineResolutionResult result;
    // The top-level status wins over the mapping's, and "linked" is used when neither has one.
    result.status = cloud_json::readText(body, "status").value_or(cloud_json::readText(&mapping, "status").value_or("linked"));
    result.cloudTenantId = requiredResolutionText(mapping, "cloudTenantId");
    result.cloudStoreId = requiredResolutionText(mapping, "cloudStoreId");
    result.cloudBranchId = requiredResolutionText(mapping, "cloudBranchId");
    result.cloudDeviceId = requiredResolutionText(mapping, "cloudDeviceId");
    // An answer without a link time takes the moment just before the request was sent.
    result.linkedAt = cloud_json::readUtc(&mapping, "linkedAt").value_or(calledAt);
    result.responseBody = cloud_json::redactTokens(answer.body);
    result.deviceSyncToken = cloud_json::readText(&mapping, "deviceSyncToken");
    result.deviceSyncTokenIssuedAt = cloud_json::readUtc(&mapping, "deviceSyncTokenIssuedAt");
    result.deviceSyncTokenExpiresAt = cloud_json::readUtc(&mapping, "deviceSyncTokenExpiresAt");
    auto isTrue = [](const JsonMap* object) {
        return object && object->contains("mergeRequired") && (*object)["mergeRequired"].is_boolean() &&
               (*object)["mergeRequired"].get<bool>();
    };
    // Only a JSON true counts, in either place; the text "true" or the number 1 does not.
    result.mergeRequired = isTrue(body) || isTrue(&mapping);
    // The assignment is also the test: the first source with an id ends the search, in the order
    // top level, mapping, workflow.
    for (const JsonMap* source : {body, &mapping, workflow}) {
        if ((result.mergeSessionId = cloud_json::readText(source, "mergeSessionId"))) break;
    }
    // The first source with any text here ends the search even if that text does not parse as a
    // date; mergeAcceptedAt then stays empty.
    for (const JsonMap* source : {body, &mapping, workflow}) {
        if (const std::optional<std::string> accepted = cloud_json::readText(source, "mergeAcceptedAt")) {
            if (const std::optional<DateTime> parsed = DateTime::tryParse(*accepted)) result.mergeAcceptedAt = parsed->toUtc();
            break;
        }
    }
    if (workflow) result.mergeWorkflow = *workflow;
    return result;
}

}  // namespace resolution_wire

using namespace resolution_wire;

// The base class is initialised before the members, so it copies message before _message takes it
// by move.
DuplicateOnlineResolutionException::DuplicateOnlineResolutionException(std::int64_t statusCode, std::string message,
                                                                       std::optional<std::string> code)
    : std::runtime_error(message), _statusCode(statusCode), _message(std::move(message)), _code(std::move(code)) {}

JsonMap DuplicateOnlineResolutionRequest::toMap() const {
    JsonMap body = JsonMap::object();
    body["action"] = action;
    body["localTenantId"] = localTenantId;
    body["localStoreId"] = localStoreId;
    body["localBranchId"] = localBranchId;
    body["localDeviceId"] = localDeviceId;
    JsonMap store = JsonMap::object();
    store["name"] = storeName;
    // A missing or blank value leaves its key out, so a phone of "  " is not sent, while the store
    // name goes out as given even when empty.
    auto putTrimmed = [](JsonMap& object, const char* key, const std::optional<std::string>& value) {
        const std::string trimmed = text::trim(value.value_or(""));
        if (!trimmed.empty()) object[key] = trimmed;
    };
    putTrimmed(store, "phone", storePhone);
    putTrimmed(store, "email", storeEmail);
    putTrimmed(store, "address", storeAddress);
    body["store"] = std::move(store);
    if (const std::string label = text::trim(deviceLabel); !label.empty()) {
        body["terminal"] = JsonMap{{"deviceLabel", label}};
    }
    if (ownerAdmin) body["ownerAdmin"] = *ownerAdmin;
    if (targetCloudTenantId) body["targetCloudTenantId"] = *targetCloudTenantId;
    if (targetCloudStoreId) body["targetCloudStoreId"] = *targetCloudStoreId;
    if (targetCloudBranchId) body["targetCloudBranchId"] = *targetCloudBranchId;
    if (targetCloudDeviceId) body["targetCloudDeviceId"] = *targetCloudDeviceId;
    body["resolutionNote"] = kResolutionNote;
    if (mergePlan) body["mergePlan"] = *mergePlan;
    return body;
}

HttpDuplicateOnlineResolutionPort::HttpDuplicateOnlineResolutionPort(std::optional<QUrl> baseUri,
                                                                     std::string provisioningKey,
                                                                     std::chrono::milliseconds timeout)
    : _client("Duplicate online resolution",
              CloudClientSettings{.baseUrl = std::move(baseUri),
                                  .timeout = timeout,
                                  .headers = {{"accept", "application/json"}}}),
      _provisioningKey(std::move(provisioningKey)) {}

QCoro::Task<DuplicateOnlineResolutionResult> HttpDuplicateOnlineResolutionPort::resolveDuplicate(
    DuplicateOnlineResolutionRequest request) {
    const DateTime calledAt = DateTime::nowUtc();
    cloud_json::Headers headers;
    const std::string key = text::trim(_provisioningKey);
    // A blank provisioning key sends no header at all, not an empty one.
    if (!key.empty()) headers.emplace_back("x-corvanstel-provisioning-key", key);
    const cloud_json::Answer answer = co_await cloud_json::exchange(
        _client, "POST", "/offline-onboarding/resolve-duplicate", json::compact(request.toMap()), std::move(headers));
    co_return readResolutionAnswer(answer, calledAt);
}

}  // namespace pos
