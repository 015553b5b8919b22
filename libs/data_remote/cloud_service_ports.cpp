/*
 * Assembles the cloud clients from the URLs, key and token callback it is given, and returns them
 * in one struct that owns them through unique pointers. Only the backup client takes the backup
 * service URL; the others share the backend URL. For the plain CloudHttpClient members a missing
 * URL does not stop the build: it surfaces as a StateError when requestFor is called.
 */
#include "data_remote/cloud_service_ports.h"

namespace pos {

namespace {

using std::chrono::seconds;

const std::vector<std::pair<std::string, std::string>> kAcceptJson = {{"accept", "application/json"}};

std::unique_ptr<CloudHttpClient> client(std::string name, const std::optional<QUrl>& baseUrl, seconds timeout,
                                        bool acceptJson) {
    return std::make_unique<CloudHttpClient>(
        std::move(name), CloudClientSettings{.baseUrl = baseUrl,
                                             .timeout = timeout,
                                             .headers = acceptJson ? kAcceptJson : decltype(kAcceptJson){}});
}

}  // namespace

CloudServicePorts CloudServicePorts::build(const Inputs& in) {
    CloudServicePorts ports;
    ports.tenantProvisioning =
        std::make_unique<HttpTenantProvisioningBackend>(in.backendBaseUrl, in.tenantProvisioningKey);
    ports.shopRecovery = std::make_unique<HttpCloudShopRecoveryPort>(in.backendBaseUrl);
    // The controller configures no service token: every backup call uses the register's device routes.
    ports.cloudBackup = std::make_unique<HttpCloudBackupPort>(in.backupServiceBaseUrl);
    ports.duplicateOnlineResolution =
        std::make_unique<HttpDuplicateOnlineResolutionPort>(in.backendBaseUrl, in.tenantProvisioningKey);
    ports.supportSessionRedeemer = client("Support session redeemer", in.backendBaseUrl, seconds(15), false);
    ports.supportSessionStatus = client("Support session status", in.backendBaseUrl, seconds(10), false);
    // Built directly because client() passes on neither a token callback nor a byte limit; the
    // limit is 4 * 1024 * 1024 bytes. The callback is copied and runs at each request, so whatever
    // it captures must outlive this client.
    ports.hotelDesktop = std::make_unique<CloudHttpClient>(
        "Hotel desktop service", CloudClientSettings{.baseUrl = in.backendBaseUrl,
                                                     .timeout = seconds(12),
                                                     .accessToken = in.syncAccessToken,
                                                     .responseByteLimit = kHotelResponseByteLimit});
    return ports;
}

}  // namespace pos
