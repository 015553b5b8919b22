#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/device_setup_mode.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/cloud_http_client.h"

namespace pos {

// The owner/admin account the cloud creates its web account for: id (twice), username, display name, role name,
// the shop's e-mail and the account's scope, in that order.
JsonMap ownerAdminMap(const UserAccount& owner, const std::string& email);

// A shop set up offline, linking itself to a cloud tenant; a joining till sends no owner account.
struct TenantProvisioningRequest {
    DeviceSetupMode setupMode = DeviceSetupMode::createNewShop;
    std::string localTenantId{};
    std::string localStoreId{};
    std::string localBranchId{};
    std::string localDeviceId{};
    StoreProfile store{};
    TerminalProfile terminal{};
    std::optional<UserAccount> ownerAdmin{};
    std::vector<std::string> selectedModules{};

    // The request body. StateError when a new shop has no owner e-mail or no owner/admin account.
    JsonMap toMap() const;
};

struct TenantProvisioningResult {
    std::string cloudTenantId{};
    std::string cloudStoreId{};
    std::string cloudBranchId{};
    std::string cloudDeviceId{};
    std::optional<std::string> cloudOwnerAdminId{};
    DateTime linkedAt{};
    // The answer with its token members redacted: it is archived with the onboarding task.
    std::string responseBody{};
    std::optional<std::string> deviceSyncToken{};
    std::optional<DateTime> deviceSyncTokenIssuedAt{};
    std::optional<DateTime> deviceSyncTokenExpiresAt{};
};

namespace cloud_json {
struct Answer;
}

namespace provisioning_wire {
// The result a provisioning answer holds: HttpFailure for a refusal (with the server's message) or an answer
// without the four cloud ids; the link's time when the answer gives none that parses.
TenantProvisioningResult readProvisioningAnswer(const cloud_json::Answer& answer, DateTime calledAt);
}  // namespace provisioning_wire

class TenantProvisioningPort {
public:
    virtual ~TenantProvisioningPort() = default;
    virtual QCoro::Task<TenantProvisioningResult> createTenantFromLocalOnboarding(TenantProvisioningRequest request) = 0;
};

// POST /offline-onboarding/provision with the deployment's provisioning key. Nothing is retried: the controller
// tries again on its next sync run.
class HttpTenantProvisioningBackend : public TenantProvisioningPort {
public:
    static constexpr std::chrono::milliseconds kTimeout{std::chrono::seconds(12)};

    // The key is a deployment secret: sent only as its header, never logged.
    HttpTenantProvisioningBackend(std::optional<QUrl> baseUri, std::string provisioningKey,
                                  std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<TenantProvisioningResult> createTenantFromLocalOnboarding(TenantProvisioningRequest request) override;

    const CloudHttpClient& client() const { return _client; }

private:
    CloudHttpClient _client;
    std::string _provisioningKey;
};

}  // namespace pos
