/*
 * Lists, uploads and downloads database backups over the cloud's HTTP routes. Each operation first
 * picks a credential and its matching route, then builds a JSON scope of tenant, store, branch and
 * device. Listing is a plain JSON exchange, while upload and download use a streamed exchange of
 * their own so that the backup is never held whole in memory. A download always lists first,
 * because the listed checksum and size are what the received file is held to. Failures leave as
 * exceptions, typed by whether the file, the transport, the server or the data was at fault.
 */
#include "data_remote/cloud_backup_client.h"

#include <qcoro/qcorosignal.h>

#include <filesystem>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/backup_download_writer.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/file_system_exception.h"
#include "data_remote/framed_backup_body.h"
#include "data_remote/streamed_exchange.h"
#include "data_remote/sync_response_readers.h"
#include "platform/file_digest.h"

namespace pos {

// Named, not anonymous: the coroutines hold these types in their frames.
namespace backup_wire {

JsonMap backupScopeBody(const std::string& tenantId, const std::string& storeId, const std::string& branchId,
                  const std::string& deviceId) {
    JsonMap body = JsonMap::object();
    body["tenantId"] = tenantId;
    body["storeId"] = storeId;
    body["branchId"] = branchId;
    body["deviceId"] = deviceId;
    return body;
}

// Lenient by design of its fallbacks: an answer without a "backups" array gives an empty list and
// not an error, and elements that are not objects are skipped.
std::vector<CloudBackupSnapshotListItem> readBackupList(const JsonMap& answer) {
    std::vector<CloudBackupSnapshotListItem> items;
    const auto backups = answer.find("backups");
    if (backups == answer.end() || !backups->is_array()) return items;
    for (const JsonMap& element : *backups) {
        if (!element.is_object()) continue;
        CloudBackupSnapshotListItem item;
        if (const JsonMap* manifest = cloud_json::objectMember(&element, "manifest")) item.manifest = *manifest;
        // Tried in order: the element's own time, the manifest's, then the epoch. The manifest has
        // to be read before this line for the second step to find anything.
        item.exportedAt = cloud_json::readUtc(&element, "exportedAt")
                              .value_or(cloud_json::readUtc(&item.manifest, "exportedAt").value_or(DateTime::fromMicros(0)));
        item.backupSnapshotId = cloud_json::readText(&element, "backupSnapshotId").value_or("");
        item.storageKey = cloud_json::readText(&element, "storageKey").value_or("");
        item.checksumSha256 = cloud_json::readText(&element, "checksumSha256").value_or("");
        // An absent size becomes 0. Such an entry is still listed, but it cannot be downloaded,
        // since the download writer refuses sizes below 1.
        item.sizeBytes = cloud_json::readInteger(&element, "sizeBytes").value_or(0);
        // Falls back to the export time, so exportedAt must be settled first.
        item.uploadedAt = cloud_json::readUtc(&element, "uploadedAt").value_or(item.exportedAt);
        // Without an id an entry could not be asked for later, so it is left out.
        if (!item.backupSnapshotId.empty()) items.push_back(std::move(item));
    }
    return items;
}

// The file's SHA-256 read as a stream, never whole in memory.
std::string sha256OfFile(const QString& path) {
    try {
        return platform::sha256FileHex(path.toStdString());
    } catch (const std::filesystem::filesystem_error&) {
        // Callers get the same exception type for an unreadable file as for the other file errors
        // here, with the path attached.
        throw FileSystemException("Backup file cannot be read.", path.toStdString());
    }
}

// The fallback is a sentence that ends just before the number: "Cloud backup request failed with
// HTTP " and status 503 give "Cloud backup request failed with HTTP 503."
std::string failureMessage(const cloud_json::Answer& answer, const std::string& fallback) {
    const std::optional<JsonMap> body = sync_wire::decodeResponseObject(answer.body);
    if (body && body->contains("message") && (*body)["message"].is_string()) return (*body)["message"].get<std::string>();
    return fallback + std::to_string(answer.status) + ".";
}

// The client's own headers and the plan's, for an exchange on a connection of its own (it adds its length).
StreamedExchange::Headers streamedHeaders(const QNetworkRequest& request, const BackupRequestAuthPlan& plan) {
    StreamedExchange::Headers headers;
    for (const QByteArray& name : request.rawHeaderList()) {
        if (name.compare("content-length", Qt::CaseInsensitive) != 0) headers.emplace_back(name, request.rawHeader(name));
    }
    // Added to the list, not merged by name: a header found in both the request and the plan would
    // be listed twice.
    for (const auto& [name, value] : plan.headers) {
        headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    return headers;
}

}  // namespace backup_wire

using namespace backup_wire;

// Two time limits are kept apart: timeout goes to the client and the streamed exchanges,
// chunkTimeout to the download writer as the longest silence between pieces.
HttpCloudBackupPort::HttpCloudBackupPort(std::optional<QUrl> baseUri, std::string serviceToken,
                                         std::chrono::milliseconds timeout, std::chrono::milliseconds chunkTimeout)
    : _client("Cloud backup service", CloudClientSettings{.baseUrl = std::move(baseUri),
                                                          .timeout = timeout,
                                                          .headers = {{"accept", "application/json"}},
                                                          // A shop's whole snapshot list is one answer.
                                                          .responseByteLimit = 8 * 1024 * 1024}),
      _serviceToken(std::move(serviceToken)),
      _chunkTimeout(chunkTimeout) {}

// The device token wins over the service token, and the route follows the credential, so the two
// must be used together. Tokens are trimmed first: a device token of blanks only counts as absent,
// and a service token then selects the service route. With neither, it throws before anything is
// sent.
BackupRequestAuthPlan HttpCloudBackupPort::resolveBackupRequestAuth(const std::string& deviceAccessToken,
                                                                    const std::string& deviceRoute,
                                                                    const std::string& serviceRoute) const {
    if (const std::string token = text::trim(deviceAccessToken); !token.empty()) {
        return BackupRequestAuthPlan{.route = deviceRoute, .headers = {{"authorization", "Bearer " + token}}};
    }
    if (const std::string token = text::trim(_serviceToken); !token.empty()) {
        return BackupRequestAuthPlan{.route = serviceRoute, .headers = {{"x-backup-snapshot-token", token}}};
    }
    throw StateError("Cloud backup authentication is not available.");
}

// The plan and body are taken by value, so they live in the coroutine's frame while the exchange
// is awaited.
QCoro::Task<JsonMap> HttpCloudBackupPort::_postJson(BackupRequestAuthPlan plan, JsonMap body) {
    const cloud_json::Answer answer = co_await cloud_json::exchange(
        _client, "POST", plan.route, json::compact(body), cloud_json::Headers(plan.headers.begin(), plan.headers.end()));
    if (!answer.isSuccess()) {
        throw HttpFailure(failureMessage(answer, "Cloud backup request failed with HTTP "), answer.uri);
    }
    // A successful answer that does not decode to an object becomes an empty one, which
    // readBackupList turns into an empty list.
    co_return sync_wire::decodeResponseObject(answer.body).value_or(JsonMap::object());
}

QCoro::Task<std::vector<CloudBackupSnapshotListItem>> HttpCloudBackupPort::listBackupSnapshots(
    CloudBackupSnapshotListRequest request) {
    BackupRequestAuthPlan plan =
        resolveBackupRequestAuth(request.deviceAccessToken, "/api/domain/backup-snapshots/device-list",
                                 "/api/domain/backup-snapshots/service-list");
    const JsonMap answer = co_await _postJson(
        std::move(plan), backupScopeBody(request.tenantId, request.storeId, request.branchId, request.deviceId));
    co_return readBackupList(answer);
}

QCoro::Task<CloudBackupSnapshotUploadResult> HttpCloudBackupPort::uploadBackupSnapshot(
    CloudBackupSnapshotUploadRequest request) {
    const QString path = QString::fromStdString(request.backupFilePath);
    const QFileInfo info(path);
    // Refuses a directory as well as a missing path, before any hashing or network work.
    if (!info.isFile()) throw FileSystemException("Backup file does not exist.", request.backupFilePath);
    // Size and checksum are taken from the file here and sent as metadata ahead of a second read
    // for the upload, so the file must not change until the upload has ended.
    const std::int64_t size = info.size();
    const std::string checksum = sha256OfFile(path);
    const std::string fileName = info.fileName().isEmpty() ? "corvanstel-backup.db" : info.fileName().toStdString();
    const BackupRequestAuthPlan plan =
        resolveBackupRequestAuth(request.deviceAccessToken, "/api/domain/backup-snapshots/device-upload-binary",
                                 "/api/domain/backup-snapshots/service-upload-binary");
    JsonMap metadata = backupScopeBody(request.tenantId, request.storeId, request.branchId, request.deviceId);
    metadata["backupSnapshotId"] = request.backupSnapshotId;
    metadata["fileName"] = fileName;
    metadata["sizeBytes"] = size;
    metadata["checksumSha256"] = checksum;
    metadata["backupType"] = request.backupType;
    metadata["manifest"] = request.manifest;
    // Blank notes are left out of the metadata altogether, not sent as an empty text.
    if (const std::string note = text::trim(request.note); !note.empty()) metadata["notes"] = note;

    FramedBackupBody body(QByteArray::fromStdString(json::compact(metadata)), path);
    const QNetworkRequest httpRequest = _client.requestFor(QString::fromStdString(plan.route));
    const QUrl url = httpRequest.url();
    // The body must be open before the exchange starts to read it. A failure here is reported as a
    // file error, with no request sent.
    if (!body.open(QIODevice::ReadOnly)) throw FileSystemException("Backup file cannot be read.", request.backupFilePath);
    StreamedExchange::Headers headers = streamedHeaders(httpRequest, plan);
    headers.emplace_back("content-type", kFramedContentType);
    // The exchange reads from body while this coroutine is suspended. Both live in its frame, and
    // the exchange, declared later, is destroyed first, so it never outlives its source.
    StreamedExchange upload(url, std::move(headers), body, body.totalSize(), _client.settings().timeout);
    upload.start();
    // An exchange that settles inside start() has already emitted its signal, and waiting for it
    // then would never end.
    if (!upload.isSettled()) co_await qCoro(&upload, &StreamedExchange::settled);
    const StreamedExchange::Outcome& outcome = upload.outcome();
    // Checked before the status, because an upload that stopped on a local read error may have no
    // status either and would be reported as a transport failure.
    if (outcome.bodyUnreadable) throw FileSystemException("Backup file cannot be read.", request.backupFilePath);
    if (outcome.status == 0) throw cloud_json::transportFailure(_client, outcome.error, outcome.timedOut, url);
    const cloud_json::Answer answer = cloud_json::answerOf(_client, outcome.status, outcome.body, url);
    if (!answer.isSuccess()) {
        throw HttpFailure(failureMessage(answer, "Cloud backup binary upload failed with HTTP "), answer.uri);
    }
    const std::optional<JsonMap> decoded = sync_wire::decodeResponseObject(answer.body);
    const JsonMap* receipt = decoded ? &*decoded : nullptr;
    // The receipt's values come first; for fields it lacks, the id that was asked for, the
    // checksum and size measured here and the local clock stand in. Only the storage key has no
    // local counterpart and stays empty.
    co_return CloudBackupSnapshotUploadResult{
        .backupSnapshotId = cloud_json::readText(receipt, "backupSnapshotId").value_or(request.backupSnapshotId),
        .storageKey = cloud_json::readText(receipt, "storageKey").value_or(""),
        .checksumSha256 = cloud_json::readText(receipt, "checksumSha256").value_or(checksum),
        .sizeBytes = cloud_json::readInteger(receipt, "sizeBytes").value_or(size),
        .uploadedAt = cloud_json::readUtc(receipt, "uploadedAt").value_or(DateTime::nowUtc())};
}

QCoro::Task<CloudBackupSnapshotDownloadResult> HttpCloudBackupPort::downloadBackupSnapshot(
    CloudBackupSnapshotDownloadRequest request) {
    // A named request: a braced temporary inside co_await is freed twice by this compiler.
    CloudBackupSnapshotListRequest listRequest{.tenantId = request.tenantId,
                                               .storeId = request.storeId,
                                               .branchId = request.branchId,
                                               .deviceId = request.deviceId,
                                               .deviceAccessToken = request.deviceAccessToken};
    // The list stays in this frame until the end, since reference points into it and is used again
    // after the download for the manifest.
    const std::vector<CloudBackupSnapshotListItem> listed = co_await listBackupSnapshots(std::move(listRequest));
    const auto reference = std::find_if(listed.begin(), listed.end(), [&](const CloudBackupSnapshotListItem& item) {
        return item.backupSnapshotId == request.backupSnapshotId;
    });
    if (reference == listed.end()) {
        throw FormatException("Requested cloud backup is not present in the verified service list.");
    }
    // Resolved again because the download has routes of its own; the same token order applies as
    // for the listing.
    const BackupRequestAuthPlan plan =
        resolveBackupRequestAuth(request.deviceAccessToken, "/api/domain/backup-snapshots/device-download-binary",
                                 "/api/domain/backup-snapshots/service-download-binary");
    JsonMap body = backupScopeBody(request.tenantId, request.storeId, request.branchId, request.deviceId);
    body["backupSnapshotId"] = request.backupSnapshotId;
    const QNetworkRequest httpRequest = _client.requestFor(QString::fromStdString(plan.route));
    const QUrl url = httpRequest.url();
    // Opened and kept in the frame because the exchange takes it by reference and reads it after
    // start().
    QBuffer requestBody;
    requestBody.setData(QByteArray::fromStdString(json::compact(body)));
    requestBody.open(QIODevice::ReadOnly);
    StreamedExchange::Headers headers = streamedHeaders(httpRequest, plan);
    headers.emplace_back("content-type", "application/json; charset=utf-8");
    // Its own connection, read as the file is written: a disk slower than the link holds the sender back instead
    // of the backup queueing up in memory.
    StreamedExchange exchange(url, std::move(headers), requestBody, requestBody.size(), _client.settings().timeout);
    // Built between the exchange and its start, so that the head and first pieces find their slots
    // connected. Being declared after the exchange, it is also destroyed before it, which its
    // destructor relies on.
    BackupDownloadWriter writer(exchange, _client, url,
                                {.backupSnapshotId = reference->backupSnapshotId,
                                 .checksumSha256 = reference->checksumSha256,
                                 .sizeBytes = reference->sizeBytes},
                                QString::fromStdString(request.destinationPath), _chunkTimeout);
    exchange.start();
    // The writer is awaited and not the exchange, as it can give up earlier, on a refused head for
    // example. One that settled during start() is not waited for.
    if (!writer.isSettled()) co_await qCoro(&writer, &BackupDownloadWriter::settled);
    // Throws the stored failure, so the result below is built only for a file whose size and
    // checksum matched.
    const BackupDownloadWriter::Written written = writer.result();
    co_return CloudBackupSnapshotDownloadResult{
        .fileName = written.fileName.empty() ? "corvanstel-cloud-backup.db" : written.fileName,
        .checksumSha256 = written.checksumSha256,
        .fileSizeBytes = written.byteCount,
        .destinationPath = request.destinationPath,
        .manifest = reference->manifest};
}

}  // namespace pos
