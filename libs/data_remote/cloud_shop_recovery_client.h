#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/cloud_http_client.h"

namespace pos {

// The owner's or admin's signed-in cloud account. The access token is a secret: never logged or shown.
struct CloudShopRecoverySession {
    std::string email{};
    std::string accessToken{};
    std::string tenantId{};
    std::optional<std::string> organizationId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
};

// One branch the account may recover; id is "<tenant>:<store>:<branch>".
struct CloudShopRecoveryOption {
    std::string id{};
    std::string tenantId{};
    std::optional<std::string> organizationId{};
    std::string storeId{};
    std::string branchId{};
    std::string storeName{};
    std::string branchName{};
};

struct CloudShopRecoveryLoginResult {
    CloudShopRecoverySession session{};
    // At least one.
    std::vector<CloudShopRecoveryOption> options{};
};

struct CloudShopRecoveryApplyResult {
    std::string deviceId{};
    DateTime registeredAt{};
    // The branch's whole baseline, in page order.
    std::vector<JsonMap> items{};
    std::string nextRevision{};
    bool hasMore = false;
    int baselinePages = 0;
    std::string deviceSyncToken{};
    std::optional<DateTime> deviceSyncTokenIssuedAt{};
    std::optional<DateTime> deviceSyncTokenExpiresAt{};
};

namespace cloud_json {
struct Answer;
}

// The readers of the recovery answers (named, not anonymous: the coroutines hold their types in their frames).
namespace recovery_wire {
// A success answer as an object (a list answer under "items"); HttpFailure for a refusal.
JsonMap decodeRecoveryAnswer(const cloud_json::Answer& answer);
// The signed-in account's token and scope; FormatException when either is missing.
CloudShopRecoverySession readSession(const JsonMap& login, const std::string& email);
// The list under "items", "records" or "data"; FormatException for an element that is not an object.
std::vector<JsonMap> readRecoveryList(const JsonMap& answer);
// The store and branch pairs the account may recover, inside its session's scope; FormatException for none.
std::vector<CloudShopRecoveryOption> readOptions(const CloudShopRecoverySession& session,
                                                 const std::vector<JsonMap>& stores,
                                                 const std::vector<JsonMap>& branches);
struct PageOutcome {
    std::string nextRevision{};
    bool hasMore = false;
    std::optional<std::string> cursor{};
};
// One baseline page checked whole: every item inside the option's scope and the device, revisions that never move
// backwards, a cursor that advances. FormatException otherwise.
PageOutcome checkBaselinePage(const JsonMap& page, const CloudShopRecoveryOption& option, const std::string& deviceId,
                              const std::string& sinceRevision, const std::optional<std::string>& previousCursor);
}  // namespace recovery_wire

class CloudShopRecoveryPort {
public:
    virtual ~CloudShopRecoveryPort() = default;
    virtual QCoro::Task<CloudShopRecoveryLoginResult> loadRecoveryOptions(std::string email, std::string password) = 0;
    virtual QCoro::Task<CloudShopRecoveryApplyResult> approveRegisterAndDownloadBaseline(
        std::string label, std::string deviceId, CloudShopRecoveryOption option, CloudShopRecoverySession session) = 0;
};

// A new PC taking over a shop: sign in, list the recoverable branches, then register this PC, get its device
// sync token and download the branch's baseline. Writes nothing locally and retries nothing; a registration made
// before a later step failed stays made.
class HttpCloudShopRecoveryPort : public CloudShopRecoveryPort {
public:
    static constexpr std::chrono::milliseconds kTimeout{std::chrono::seconds(12)};
    static constexpr int kPageLimit = 500;
    static constexpr int kMaxPages = 100;

    explicit HttpCloudShopRecoveryPort(std::optional<QUrl> baseUri, std::chrono::milliseconds timeout = kTimeout);

    QCoro::Task<CloudShopRecoveryLoginResult> loadRecoveryOptions(std::string email, std::string password) override;
    QCoro::Task<CloudShopRecoveryApplyResult> approveRegisterAndDownloadBaseline(
        std::string label, std::string deviceId, CloudShopRecoveryOption option,
        CloudShopRecoverySession session) override;

    const CloudHttpClient& client() const { return _client; }

private:
    struct Baseline {
        std::vector<JsonMap> items{};
        std::string nextRevision{};
        int pages = 0;
    };

    QCoro::Task<JsonMap> _call(QByteArray method, std::string route, std::optional<JsonMap> body,
                               std::string token);
    QCoro::Task<Baseline> _downloadBaseline(const CloudShopRecoveryOption& option, const std::string& deviceId,
                                            const std::string& deviceSyncToken);

    CloudHttpClient _client;
};

}  // namespace pos
