#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/cloud_http_client.h"

namespace pos {

// Device routes with the register's bearer token, or service routes with the service token.
struct BackupRequestAuthPlan {
    std::string route{};
    std::map<std::string, std::string> headers{};
};

struct CloudBackupSnapshotListRequest {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    // A secret: sent only as the authorization header.
    std::string deviceAccessToken{};
};

struct CloudBackupSnapshotListItem {
    std::string backupSnapshotId{};
    std::string storageKey{};
    std::string checksumSha256{};
    std::int64_t sizeBytes = 0;
    DateTime exportedAt{};
    DateTime uploadedAt{};
    JsonMap manifest = JsonMap::object();
};

namespace backup_wire {
// The snapshots of a list answer that name an id; other elements are skipped.
std::vector<CloudBackupSnapshotListItem> readBackupList(const JsonMap& answer);
}  // namespace backup_wire

struct CloudBackupSnapshotUploadRequest {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    std::string backupFilePath{};
    std::string backupSnapshotId{};
    JsonMap manifest = JsonMap::object();
    std::string backupType{};
    std::string note{};
    std::string deviceAccessToken{};
};

struct CloudBackupSnapshotUploadResult {
    std::string backupSnapshotId{};
    std::string storageKey{};
    std::string checksumSha256{};
    std::int64_t sizeBytes = 0;
    DateTime uploadedAt{};
};

struct CloudBackupSnapshotDownloadRequest {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    std::string backupSnapshotId{};
    std::string destinationPath{};
    std::string deviceAccessToken{};
};

struct CloudBackupSnapshotDownloadResult {
    std::string fileName{};
    std::string checksumSha256{};
    std::int64_t fileSizeBytes = 0;
    std::string destinationPath{};
    JsonMap manifest = JsonMap::object();
};

class CloudBackupPort {
public:
    virtual ~CloudBackupPort() = default;
    virtual QCoro::Task<CloudBackupSnapshotUploadResult> uploadBackupSnapshot(CloudBackupSnapshotUploadRequest request) = 0;
    virtual QCoro::Task<std::vector<CloudBackupSnapshotListItem>> listBackupSnapshots(
        CloudBackupSnapshotListRequest request) = 0;
    virtual QCoro::Task<CloudBackupSnapshotDownloadResult> downloadBackupSnapshot(
        CloudBackupSnapshotDownloadRequest request) = 0;
};

// Verified local backups as online snapshots. The upload streams the database file from disk in one framed
// body; the download is written to disk as it arrives and checked against the service's own list. Nothing is
// retried, and a failed download leaves no file.
class HttpCloudBackupPort : public CloudBackupPort {
public:
    static constexpr std::chrono::milliseconds kTimeout{std::chrono::seconds(45)};
    static constexpr const char* kFramedContentType = "application/vnd.nelbar.backup-framed";

    // chunkTimeout bounds the wait for each downloaded chunk.
    HttpCloudBackupPort(std::optional<QUrl> baseUri, std::string serviceToken = {},
                        std::chrono::milliseconds timeout = kTimeout,
                        std::chrono::milliseconds chunkTimeout = kTimeout);

    QCoro::Task<CloudBackupSnapshotUploadResult> uploadBackupSnapshot(CloudBackupSnapshotUploadRequest request) override;
    QCoro::Task<std::vector<CloudBackupSnapshotListItem>> listBackupSnapshots(
        CloudBackupSnapshotListRequest request) override;
    QCoro::Task<CloudBackupSnapshotDownloadResult> downloadBackupSnapshot(
        CloudBackupSnapshotDownloadRequest request) override;

    // StateError "Cloud backup authentication is not available." when neither token is set.
    BackupRequestAuthPlan resolveBackupRequestAuth(const std::string& deviceAccessToken, const std::string& deviceRoute,
                                                   const std::string& serviceRoute) const;

    const CloudHttpClient& client() const { return _client; }

private:
    QCoro::Task<JsonMap> _postJson(BackupRequestAuthPlan plan, JsonMap body);

    CloudHttpClient _client;
    std::string _serviceToken;
    std::chrono::milliseconds _chunkTimeout;
};

}  // namespace pos
