#include "data_remote/tenant_provisioning_client.h"

#include <algorithm>
#include <array>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/status_text.h"
#include "core_domain/text.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/sync_response_readers.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

namespace provisioning_wire {

bool isOwnerOrAdmin(const std::optional<UserAccount>& account) {
    return account && (account->role == UserRole::owner || account->role == UserRole::admin);
}

// The first of the keys whose value is not null decides; a later valid time does not rescue an invalid one.
std::optional<DateTime> firstProvisioningDate(const JsonMap& mapping, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        const auto it = mapping.find(key);
        if (it == mapping.end() || it->is_null()) continue;
        return cloud_json::readUtc(&mapping, key);
    }
    return std::nullopt;
}

TenantProvisioningResult readProvisioningAnswer(const cloud_json::Answer& answer, DateTime calledAt) {
    const std::optional<JsonMap> decoded = sync_wire::decodeResponseObject(answer.body);
    if (!answer.isSuccess()) {
        const std::optional<std::string> message =
            decoded && decoded->contains("message") && (*decoded)["message"].is_string()
                ? std::optional<std::string>((*decoded)["message"].get<std::string>())
                : std::nullopt;
        throw HttpFailure(message.value_or("Cloud tenant provisioning failed (" + std::to_string(answer.status) + ")."),
                          answer.uri);
    }
    if (!decoded) throw HttpFailure("Cloud tenant provisioning returned an invalid response.", answer.uri);
    const JsonMap* mappingObject = cloud_json::objectMember(&*decoded, "mapping");
    const JsonMap& mapping = mappingObject ? *mappingObject : *decoded;
    auto require = [&](std::string_view field) {
        std::optional<std::string> value = cloud_json::readText(&mapping, field);
        if (!value) {
            throw HttpFailure("Cloud tenant provisioning response omitted " + std::string(field) + ".", answer.uri);
        }
        return *value;
    };
    TenantProvisioningResult result;
    result.cloudTenantId = require("cloudTenantId");
    result.cloudStoreId = require("cloudStoreId");
    result.cloudBranchId = require("cloudBranchId");
    result.cloudDeviceId = require("cloudDeviceId");
    if (const auto it = mapping.find("cloudOwnerAdminId"); it != mapping.end() && it->is_string()) {
        result.cloudOwnerAdminId = text::trim(it->get<std::string>());
    }
    result.linkedAt = cloud_json::readUtc(&mapping, "linkedAt").value_or(calledAt);
    for (const std::string_view tokenKey : {"deviceSyncToken", "syncToken", "terminalSyncToken", "accessToken"}) {
        if ((result.deviceSyncToken = cloud_json::readText(&mapping, tokenKey))) break;
    }
    result.deviceSyncTokenIssuedAt =
        firstProvisioningDate(mapping, {"syncTokenIssuedAt", "deviceSyncTokenIssuedAt", "issuedAt"});
    result.deviceSyncTokenExpiresAt =
        firstProvisioningDate(mapping, {"syncTokenExpiresAt", "deviceSyncTokenExpiresAt", "expiresAt"});
    result.responseBody = cloud_json::redactTokens(answer.body);
    return result;
}

}  // namespace provisioning_wire

using namespace provisioning_wire;

JsonMap ownerAdminMap(const UserAccount& owner, const std::string& email) {
    JsonMap admin = JsonMap::object();
    admin["id"] = owner.id;
    admin["localOwnerAdminId"] = owner.id;
    admin["username"] = owner.username;
    admin["displayName"] = owner.displayName;
    admin["role"] = std::string(name(owner.role));
    admin["email"] = email;
    auto optionalText = [](const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(); };
    admin["tenantId"] = optionalText(owner.tenantId);
    admin["storeId"] = optionalText(owner.storeId);
    admin["branchId"] = optionalText(owner.branchId);
    admin["deviceId"] = optionalText(owner.deviceId);
    return admin;
}

JsonMap TenantProvisioningRequest::toMap() const {
    const std::string email = text::trim(store.email.value_or(""));
    const bool joining = setupMode == DeviceSetupMode::joinExistingShop;
    if (!joining) {
        if (!text::isEmailForm(email)) {
            throw StateError("Owner/admin email is required before cloud web portal setup can run.");
        }
        if (!isOwnerOrAdmin(ownerAdmin)) {
            throw StateError(
                "Cloud tenant provisioning owner must be an owner/admin user, not a cashier or staff-only user.");
        }
    }
    JsonMap body = JsonMap::object();
    body["setupMode"] = std::string(name(setupMode));
    body["localTenantId"] = localTenantId;
    body["localStoreId"] = localStoreId;
    body["localBranchId"] = localBranchId;
    body["localDeviceId"] = localDeviceId;
    body["store"] = store.toMap();
    body["terminal"] = terminal.toMap();
    if (joining) return body;
    if (!selectedModules.empty()) {
        // Only the hotel module is provisioned online; the others are the shop's default.
        const bool hotel = std::find(selectedModules.begin(), selectedModules.end(), "hotel") != selectedModules.end();
        body["selectedModules"] = hotel ? JsonMap::array({"hotel"}) : JsonMap::array();
    }
    body["ownerAdmin"] = ownerAdminMap(*ownerAdmin, email);
    return body;
}

HttpTenantProvisioningBackend::HttpTenantProvisioningBackend(std::optional<QUrl> baseUri, std::string provisioningKey,
                                                             std::chrono::milliseconds timeout)
    : _client("Cloud tenant provisioning",
              CloudClientSettings{.baseUrl = std::move(baseUri),
                                  .timeout = timeout,
                                  .headers = {{"accept", "application/json"}}}),
      _provisioningKey(std::move(provisioningKey)) {}

QCoro::Task<TenantProvisioningResult> HttpTenantProvisioningBackend::createTenantFromLocalOnboarding(
    TenantProvisioningRequest request) {
    // The link's time when the answer gives none or one that does not parse: the tenant exists by then.
    const DateTime calledAt = DateTime::nowUtc();
    cloud_json::Headers headers;
    const std::string key = text::trim(_provisioningKey);
    if (!key.empty()) headers.emplace_back("x-corvanstel-provisioning-key", key);
    const std::string body = json::compact(request.toMap());
    const cloud_json::Answer answer =
        co_await cloud_json::exchange(_client, "POST", "/offline-onboarding/provision", body, std::move(headers));
    co_return readProvisioningAnswer(answer, calledAt);
}

}  // namespace pos
