#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QUrl>

#include "data_remote/cloud_backup_client.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/cloud_shop_recovery_client.h"
#include "data_remote/duplicate_resolution_client.h"
#include "data_remote/tenant_provisioning_client.h"

namespace pos {

// The cloud clients the controller builds once, each with its own pool and time-out. Those still without typed
// operations are configured clients that send nothing on their own.
struct CloudServicePorts {
    struct Inputs {
        std::optional<QUrl> backendBaseUrl{};
        std::optional<QUrl> backupServiceBaseUrl{};
        // Sent by the provisioning and duplicate-resolution clients; a secret, never logged.
        std::string tenantProvisioningKey{};
        // The current sync access token, asked at each hotel request.
        std::function<std::string()> syncAccessToken{};
    };

    static constexpr std::int64_t kHotelResponseByteLimit = 4'194'304;

    std::unique_ptr<HttpTenantProvisioningBackend> tenantProvisioning;
    std::unique_ptr<HttpCloudShopRecoveryPort> shopRecovery;
    std::unique_ptr<HttpCloudBackupPort> cloudBackup;
    std::unique_ptr<HttpDuplicateOnlineResolutionPort> duplicateOnlineResolution;
    std::unique_ptr<CloudHttpClient> supportSessionRedeemer;
    std::unique_ptr<CloudHttpClient> supportSessionStatus;
    std::unique_ptr<CloudHttpClient> hotelDesktop;

    static CloudServicePorts build(const Inputs& inputs);
};

}  // namespace pos
