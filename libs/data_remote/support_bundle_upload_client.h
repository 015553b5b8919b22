#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <QUrl>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "data_remote/cloud_http_client.h"

namespace pos {

// Staff credentials for the support upload sign-in; the password is a secret, never logged.
struct RemoteAuthCredentials {
    std::string tenantId{};
    std::string email{};
    std::string password{};
    std::string deviceId{};
};

struct SupportBundleUploadRequest {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    // A bundle folder, or an archive file sent as it is.
    std::string bundlePath{};
    std::string supportCaseId{};
    std::string notifyEmail{};
    std::string note{};
    JsonMap manifest = JsonMap::object();
};

struct SupportBundleUploadResult {
    std::string supportBundleId{};
    std::string supportCaseId{};
    std::string storageKey{};
    std::string checksumSha256{};
    std::int64_t sizeBytes = 0;
    bool emailQueued = false;
};

namespace support_upload_wire {
// The stored bundle an upload answer names; what it leaves out is the request's own.
SupportBundleUploadResult readResult(const JsonMap* answer, const SupportBundleUploadRequest& request,
                                     const std::string& bundleId, const std::string& checksum, std::int64_t size);
}  // namespace support_upload_wire

class SupportBundleUploadPort {
public:
    virtual ~SupportBundleUploadPort() = default;
    virtual QCoro::Task<SupportBundleUploadResult> uploadSupportBundle(SupportBundleUploadRequest request) = 0;
};

// One JSON POST of the bundle, packed and base64-encoded, to the support upload endpoint. Nothing is retried and
// the local bundle is never changed.
class HttpSupportBundleUploadPort : public SupportBundleUploadPort {
public:
    static constexpr std::chrono::milliseconds kTimeout{std::chrono::seconds(30)};

    struct Settings {
        // The absolute upload endpoint: HTTPS, or plain HTTP on loopback only.
        std::optional<QUrl> uploadUri{};
        // The configured support upload token, sent to any upload endpoint.
        std::string accessToken{};
        // The register's device sync token, used when no upload token is configured, and sent only to an upload
        // endpoint on the cloud API's own scheme, host and port: it must never reach another host.
        std::string deviceSyncToken{};
        // The cloud API base, for the sign-in and the origin check.
        std::optional<QUrl> apiBaseUri{};
        std::optional<RemoteAuthCredentials> credentials{};
        std::chrono::milliseconds timeout = kTimeout;
    };

    explicit HttpSupportBundleUploadPort(Settings settings);

    QCoro::Task<SupportBundleUploadResult> uploadSupportBundle(SupportBundleUploadRequest request) override;

    // "support_<yyyyMMddHHmmss>_<12 hex of the scope's hash>_<12 hex of the checksum>".
    static std::string supportBundleId(const SupportBundleUploadRequest& request, const std::string& checksum);

private:
    // None when the upload goes without authorisation.
    QCoro::Task<std::optional<std::string>> _resolveAccessToken();
    bool _deviceTokenMayGoTo(const QUrl& uploadUri) const;

    Settings _settings;
    CloudHttpClient _client;
    std::optional<std::string> _signedInToken{};
};

}  // namespace pos
