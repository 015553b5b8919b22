/*
 * Sends a support bundle to the configured endpoint as one JSON document. An upload checks the
 * endpoint, packs the bundle, derives its checksum and id, finds a token, posts, and then reads
 * the answer, filling gaps from what was sent. Local checks and packing come before any network
 * traffic, so a missing bundle fails without a sign-in. The only state kept between uploads is the
 * token from a sign-in.
 */
#include "data_remote/support_bundle_upload_client.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkRequest>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/api_endpoint.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/cloud_url.h"
#include "data_remote/support_bundle_archive.h"
#include "data_remote/sync_response_readers.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

namespace support_upload_wire {

std::string sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// A success answer need not be a JSON object: with a null answer the result is built from the
// values that were sent. storageKey is the exception, since only the server knows it, and stays
// empty when not reported.
SupportBundleUploadResult readResult(const JsonMap* answer, const SupportBundleUploadRequest& request,
                                     const std::string& bundleId, const std::string& checksum, std::int64_t size) {
    // Only a JSON true counts; the string "true" or the number 1 reads as not queued.
    const bool queued = answer && answer->contains("emailQueued") && (*answer)["emailQueued"].is_boolean() &&
                        (*answer)["emailQueued"].get<bool>();
    return SupportBundleUploadResult{
        .supportBundleId = cloud_json::readText(answer, "supportBundleId").value_or(bundleId),
        .supportCaseId = cloud_json::readText(answer, "supportCaseId").value_or(request.supportCaseId),
        .storageKey = cloud_json::readText(answer, "storageKey").value_or(""),
        .checksumSha256 = cloud_json::readText(answer, "checksumSha256").value_or(checksum),
        .sizeBytes = cloud_json::readInteger(answer, "sizeBytes").value_or(size),
        .emailQueued = queued};
}

}  // namespace support_upload_wire

using namespace support_upload_wire;

// The client is built from _settings, not from the parameter, which has been moved from by then.
// This relies on _settings being declared before _client in the class.
HttpSupportBundleUploadPort::HttpSupportBundleUploadPort(Settings settings)
    : _settings(std::move(settings)),
      _client("Support bundle upload", CloudClientSettings{.baseUrl = _settings.apiBaseUri,
                                                           .timeout = _settings.timeout,
                                                           .headers = {{"accept", "application/json"}}}) {}

std::string HttpSupportBundleUploadPort::supportBundleId(const SupportBundleUploadRequest& request,
                                                         const std::string& checksum) {
    // Keeps the digits of the UTC time, so 2024-05-01T09:30:07Z becomes 20240501093007. The id
    // changes with each second, even for the same bundle.
    std::string digits;
    for (const QChar c : QDateTime::currentDateTimeUtc().toString(Qt::ISODate)) {
        if (c.isDigit()) digits += static_cast<char>(c.unicode());
    }
    // The separator keeps neighbouring ids apart: "ab" and "c" do not hash like "a" and "bc".
    const std::string scope = request.tenantId + "|" + request.storeId + "|" + request.branchId + "|" + request.deviceId;
    return "support_" + digits.substr(0, 14) + "_" + sha256Hex(QByteArray::fromStdString(scope)).substr(0, 12) + "_" +
           checksum.substr(0, 12);
}

// Compares origins only; the path does not matter. Without an API base there is nothing to match,
// and the answer is no.
bool HttpSupportBundleUploadPort::_deviceTokenMayGoTo(const QUrl& uploadUri) const {
    if (!_settings.apiBaseUri) return false;
    const QUrl& api = *_settings.apiBaseUri;
    // Fills in the default port, so an https URL without a port equals one that spells out 443.
    const auto port = [](const QUrl& url) { return url.port(url.scheme() == "https" ? 443 : 80); };
    return uploadUri.scheme() == api.scheme() && uploadUri.host().compare(api.host(), Qt::CaseInsensitive) == 0 &&
           port(uploadUri) == port(api);
}

// Tries the sources in a fixed order: the upload token, the device token if the endpoint's origin
// allows it, the token of an earlier sign-in, then a new sign-in. It dereferences uploadUri, so
// the caller must have checked that it is set.
QCoro::Task<std::optional<std::string>> HttpSupportBundleUploadPort::_resolveAccessToken() {
    if (std::string token = text::trim(_settings.accessToken); !token.empty()) co_return token;
    if (std::string token = text::trim(_settings.deviceSyncToken);
        !token.empty() && _deviceTokenMayGoTo(*_settings.uploadUri)) {
        co_return token;
    }
    // One successful sign-in serves the later uploads of this port object.
    if (_signedInToken) co_return _signedInToken;
    if (!_settings.credentials) co_return std::nullopt;
    JsonMap body = JsonMap::object();
    body["tenantId"] = _settings.credentials->tenantId;
    body["email"] = _settings.credentials->email;
    body["password"] = _settings.credentials->password;
    body["deviceId"] = _settings.credentials->deviceId;
    const cloud_json::Answer answer = co_await cloud_json::exchange(_client, "POST", "/api/auth/login", json::compact(body));
    if (!answer.isSuccess()) {
        throw HttpFailure("Support upload login failed with HTTP " + std::to_string(answer.status) + ".", answer.uri);
    }
    const std::optional<JsonMap> decoded = sync_wire::decodeResponseObject(answer.body);
    _signedInToken = cloud_json::readText(decoded ? &*decoded : nullptr, "accessToken");
    // A success status without a token is still a failure, and the exception stops the upload
    // before it is posted.
    if (!_signedInToken) throw HttpFailure("Support upload login did not return accessToken.", answer.uri);
    co_return _signedInToken;
}

// The request is taken by value because the coroutine still reads it after its suspensions, when a
// caller's temporary could be gone.
QCoro::Task<SupportBundleUploadResult> HttpSupportBundleUploadPort::uploadSupportBundle(
    SupportBundleUploadRequest request) {
    if (!_settings.uploadUri) throw StateError("Support bundle upload is not configured.");
    const QUrl uploadUri = *_settings.uploadUri;
    // Has to come before the token is resolved and the bundle is posted, as both go to this
    // address.
    requireSecureCloudUrl(uploadUri, "Support bundle upload");
    const SupportBundleArchive archive = readSupportBundle(QString::fromStdString(request.bundlePath));
    // Checksum and size describe the raw archive, not its base64 form. An empty folder's 22-byte
    // ZIP is sent with sizeBytes 22, although contentBase64 has 32 characters.
    const std::string checksum = sha256Hex(archive.bytes);
    const std::string bundleId = supportBundleId(request, checksum);
    const auto size = static_cast<std::int64_t>(archive.bytes.size());

    JsonMap body = JsonMap::object();
    body["tenantId"] = request.tenantId;
    body["storeId"] = request.storeId;
    body["branchId"] = request.branchId;
    body["deviceId"] = request.deviceId;
    body["supportBundleId"] = bundleId;
    body["supportCaseId"] = request.supportCaseId;
    body["fileName"] = archive.fileName;
    body["sizeBytes"] = size;
    body["checksumSha256"] = checksum;
    body["contentBase64"] = archive.bytes.toBase64().toStdString();
    body["manifest"] = request.manifest;
    // Blank optional texts are left out rather than sent as empty strings. The note travels under
    // the key "notes".
    if (const std::string email = text::trim(request.notifyEmail); !email.empty()) body["notifyEmail"] = email;
    if (const std::string note = text::trim(request.note); !note.empty()) body["notes"] = note;

    cloud_json::Headers headers;
    // The same token goes into both headers. Without one, neither header is sent and the server
    // decides.
    if (const std::optional<std::string> token = co_await _resolveAccessToken()) {
        headers.emplace_back("authorization", "Bearer " + *token);
        headers.emplace_back("x-support-upload-token", *token);
    }
    QNetworkRequest httpRequest(uploadUri);
    // Qt takes milliseconds here and aborts when no bytes move for that long, so this does not
    // limit the total time of a large upload that keeps moving.
    httpRequest.setTransferTimeout(static_cast<int>(_settings.timeout.count()));
    httpRequest.setRawHeader("accept", "application/json");
    if (uploadUri.scheme() == "http") httpRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const cloud_json::Answer answer = co_await cloud_json::exchangeRequest(_client, std::move(httpRequest), "POST",
                                                                           json::compact(body), std::move(headers));
    // Decoded before the status is looked at, since a refusal may carry a message worth showing.
    // The decoded object must outlive the pointer to it.
    const std::optional<JsonMap> decoded = sync_wire::decodeResponseObject(answer.body);
    const JsonMap* stored = decoded ? &*decoded : nullptr;
    if (!answer.isSuccess()) {
        const std::optional<std::string> message =
            stored && stored->contains("message") && (*stored)["message"].is_string()
                ? std::optional<std::string>((*stored)["message"].get<std::string>())
                : std::nullopt;
        // The server's own message wins; otherwise a 503 reads "Support bundle upload failed with
        // HTTP 503."
        throw HttpFailure(message.value_or("Support bundle upload failed with HTTP " + std::to_string(answer.status) + "."),
                          answer.uri);
    }
    co_return readResult(stored, request, bundleId, checksum, size);
}

}  // namespace pos
