#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <QUrl>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/cloud_http_client.h"

namespace pos {

// One of "create_new_online", "link_existing" or "merge_records", with what the chosen way out needs.
struct DuplicateOnlineResolutionRequest {
    std::string action{};
    std::string localTenantId{};
    std::string localStoreId{};
    std::string localBranchId{};
    std::string localDeviceId{};
    std::string storeName{};
    std::optional<std::string> storePhone{};
    std::optional<std::string> storeEmail{};
    std::optional<std::string> storeAddress{};
    std::string deviceLabel{};
    std::optional<JsonMap> ownerAdmin{};
    std::optional<std::string> targetCloudTenantId{};
    std::optional<std::string> targetCloudStoreId{};
    std::optional<std::string> targetCloudBranchId{};
    std::optional<std::string> targetCloudDeviceId{};
    std::string resolutionNote = kResolutionNote;
    std::optional<JsonMap> mergePlan{};

    static constexpr const char* kResolutionNote = "Resolved from desktop Backup & Sync duplicate workflow.";

    // The request body; the note sent is always kResolutionNote.
    JsonMap toMap() const;
};

struct DuplicateOnlineResolutionResult {
    std::string status = "linked";
    std::string cloudTenantId{};
    std::string cloudStoreId{};
    std::string cloudBranchId{};
    std::string cloudDeviceId{};
    DateTime linkedAt{};
    // The answer with its token members redacted: it is archived with the onboarding task.
    std::string responseBody{};
    std::optional<std::string> deviceSyncToken{};
    std::optional<DateTime> deviceSyncTokenIssuedAt{};
    std::optional<DateTime> deviceSyncTokenExpiresAt{};
    bool mergeRequired = false;
    std::optional<std::string> mergeSessionId{};
    std::optional<DateTime> mergeAcceptedAt{};
    std::optional<JsonMap> mergeWorkflow{};
};

// The cloud refused the resolution; the controller reads the status and code to explain why.
class DuplicateOnlineResolutionException : public std::runtime_error {
public:
    DuplicateOnlineResolutionException(std::int64_t statusCode, std::string message, std::optional<std::string> code);
    std::int64_t statusCode() const noexcept { return _statusCode; }
    const std::string& message() const noexcept { return _message; }
    const std::optional<std::string>& code() const noexcept { return _code; }

private:
    std::int64_t _statusCode;
    std::string _message;
    std::optional<std::string> _code;
};

namespace cloud_json {
struct Answer;
}

namespace resolution_wire {
// The result a resolution answer holds: DuplicateOnlineResolutionException for a refusal, FormatException for an
// answer without the four cloud ids.
DuplicateOnlineResolutionResult readResolutionAnswer(const cloud_json::Answer& answer, DateTime calledAt);
}  // namespace resolution_wire

class DuplicateOnlineResolutionPort {
public:
    virtual ~DuplicateOnlineResolutionPort() = default;
    virtual QCoro::Task<DuplicateOnlineResolutionResult> resolveDuplicate(DuplicateOnlineResolutionRequest request) = 0;
};

// POST /offline-onboarding/resolve-duplicate with the deployment's provisioning key; nothing is retried.
class HttpDuplicateOnlineResolutionPort : public DuplicateOnlineResolutionPort {
public:
    static constexpr std::chrono::milliseconds kTimeout{std::chrono::seconds(15)};

    HttpDuplicateOnlineResolutionPort(std::optional<QUrl> baseUri, std::string provisioningKey,
                                      std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<DuplicateOnlineResolutionResult> resolveDuplicate(DuplicateOnlineResolutionRequest request) override;

    const CloudHttpClient& client() const { return _client; }

private:
    CloudHttpClient _client;
    std::string _provisioningKey;
};

}  // namespace pos
