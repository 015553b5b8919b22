#include "data_remote/http_remote_backend.h"

#include <qcoro/qcoronetworkreply.h>

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/api_endpoint.h"
#include "data_remote/push_receipt_evidence.h"
#include "data_remote/sync_response_readers.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

namespace remote_call {

struct DeleteLater {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

// The abort listener lives exactly as long as the call, whichever way it ends.
class ListenerRegistration {
public:
    ListenerRegistration(std::shared_ptr<RemoteOperationCancellation> token, RemoteOperationCancellation::Listener fn)
        : _token(std::move(token)) {
        if (_token) _id = _token->addListener(std::move(fn));
    }
    ~ListenerRegistration() {
        if (_token) _token->removeListener(_id);
    }
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;

private:
    std::shared_ptr<RemoteOperationCancellation> _token;
    RemoteOperationCancellation::ListenerId _id = 0;
};

}  // namespace remote_call

namespace {

std::string encodeComponent(const std::string& value) {
    return QUrl::toPercentEncoding(QString::fromStdString(value), "!~*'()").toStdString();
}

std::optional<std::string> headerOf(const QNetworkReply& reply, const char* name) {
    if (!reply.hasRawHeader(name)) return std::nullopt;
    return reply.rawHeader(name).toStdString();
}

HttpRemoteBackend::Headers receivedHeaders(const QNetworkReply& reply) {
    HttpRemoteBackend::Headers headers;
    for (const auto& [name, value] : reply.rawHeaderPairs()) headers.emplace_back(name.toStdString(), value.toStdString());
    return headers;
}

void applyDynamicHeaders(QNetworkRequest& request, const HttpRemoteBackend::Headers& headers) {
    for (const auto& [rawName, rawValue] : headers) {
        const std::string name = text::trim(rawName);
        const std::string value = text::trim(rawValue);
        auto multiLine = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
        if (name.empty() || value.empty() || multiLine(name) || multiLine(value)) {
            throw FormatException("Dynamic remote request headers must be canonical single-line values.");
        }
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
}

}  // namespace

HttpRemoteBackend::HttpRemoteBackend(QUrl baseUrl, Headers defaultHeaders, HeaderProvider headerProvider,
                                     std::chrono::milliseconds timeout)
    : _client(
          "Remote sync",
          CloudClientSettings{.baseUrl = std::move(baseUrl), .timeout = timeout, .headers = std::move(defaultHeaders)}),
      _headerProvider(std::move(headerProvider)) {}

HttpRemoteBackend::HttpRemoteBackend(QUrl baseUrl, Headers defaultHeaders, HeaderProvider headerProvider,
                                     AnswerCheck answerCheck, std::chrono::milliseconds timeout)
    : _client("Remote sync", CloudClientSettings{.baseUrl = std::move(baseUrl),
                                                 .timeout = timeout,
                                                 .headers = std::move(defaultHeaders),
                                                 .allowPlainHttp = true}),
      _headerProvider(std::move(headerProvider)),
      _answerCheck(std::move(answerCheck)) {}

HttpRemoteBackend::~HttpRemoteBackend() = default;

std::string HttpRemoteBackend::pullRoute(const RemotePullRequest& request) {
    std::string route = "/sync/pull?tenantId=" + encodeComponent(request.tenantId) +
                        "&storeId=" + encodeComponent(request.storeId) +
                        "&branchId=" + encodeComponent(request.branchId) +
                        "&deviceId=" + encodeComponent(request.deviceId);
    if (request.cursor) {
        route += "&cursor=" + encodeComponent(text::trim(*request.cursor));
    } else {
        route += "&sinceRevision=" + encodeComponent(request.sinceRevision);
    }
    return route + "&limit=" + std::to_string(request.limit);
}

QCoro::Task<HttpRemoteBackend::Exchange> HttpRemoteBackend::_exchange(
    QByteArray method, std::string route, std::optional<std::string> body,
    std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    QNetworkRequest request = _client.requestFor(QString::fromStdString(route));
    const QUrl url = request.url();
    const std::string uri = uriForFailureText(url);
    Headers sentHeaders;
    if (_headerProvider) {
        // The URI exactly as the request line will carry it, so a signature over it holds on the wire.
        sentHeaders = _headerProvider(method.toStdString(), url.toEncoded().toStdString(), body.value_or(""));
        applyDynamicHeaders(request, sentHeaders);
    }
    if (body) request.setRawHeader("content-type", "application/json; charset=utf-8");
    auto aborted = std::make_shared<bool>(false);
    std::unique_ptr<QNetworkReply, remote_call::DeleteLater> reply(
        body ? _client.network().post(request, QByteArray::fromStdString(*body)) : _client.network().get(request));
    const remote_call::ListenerRegistration abortOnCancel(cancellation,
                                             [aborted, target = QPointer<QNetworkReply>(reply.get())](auto&) {
                                                 *aborted = true;
                                                 if (target) target->abort();
                                             });
    co_await qCoro(reply.get()).waitForFinished();
    if (cancellation) cancellation->throwIfCancelled();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Network, proxy and protocol errors lost the answer, even when its head had arrived; content and server
    // errors are whole answers with their own status.
    const int error = reply->error();
    const bool answerLost = error != QNetworkReply::NoError && (error < 200 || (error >= 300 && error < 400));
    if (!status.isValid() || answerLost) {
        const bool timedOut = reply->error() == QNetworkReply::TimeoutError ||
                              (reply->error() == QNetworkReply::OperationCanceledError && !*aborted);
        QString message = timedOut ? QStringLiteral("Remote sync request timed out") : reply->errorString();
        // Some transport texts repeat the URL; the failure text must not carry its user info.
        message.replace(url.toString(), QString::fromStdString(uri));
        throw RemoteTransportException(message.toStdString(), uri, timedOut);
    }
    const QByteArray bytes = reply->readAll();
    if (!text::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        throw FormatException("Remote sync response body is not valid UTF-8.");
    }
    if (cancellation) cancellation->throwIfCancelled();
    if (_answerCheck) {
        const std::string answerBody = bytes.toStdString();
        const Headers answerHeaders = receivedHeaders(*reply);
        _answerCheck(sentHeaders, ReceivedAnswer{.statusCode = status.toInt(),
                                                 .body = answerBody,
                                                 .headers = answerHeaders,
                                                 .uri = uri});
    }
    co_return Exchange{.statusCode = status.toInt(),
                       .body = bytes.toStdString(),
                       .requestId = headerOf(*reply, "x-request-id"),
                       .syncReceiptId = headerOf(*reply, "x-sync-receipt-id"),
                       .syncedAt = headerOf(*reply, "x-synced-at"),
                       .uri = uri};
}

void HttpRemoteBackend::_throwIfRejected(const Exchange& exchange) {
    if (exchange.statusCode >= 200 && exchange.statusCode <= 299) return;
    throw buildSyncRejectedException(exchange.requestId, sync_wire::decodeResponseObject(exchange.body),
                                     exchange.statusCode, exchange.uri);
}

QCoro::Task<RemotePullResponse> HttpRemoteBackend::pull(RemotePullRequest request,
                                                        std::shared_ptr<RemoteOperationCancellation> cancellation) {
    sync_wire::validateCursorRequest(request);
    const Exchange exchange = co_await _exchange("GET", pullRoute(request), std::nullopt, std::move(cancellation));
    _throwIfRejected(exchange);
    co_return sync_wire::readPullResponse(request, sync_wire::decodeResponseObject(exchange.body), exchange.uri);
}

QCoro::Task<RemoteReceiptListResponse> HttpRemoteBackend::listReceipts(
    RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    sync_wire::validateCursorRequest(request);
    JsonMap body = JsonMap::object();
    body["tenantId"] = request.tenantId;
    body["storeId"] = request.storeId;
    body["branchId"] = request.branchId;
    body["deviceId"] = request.deviceId;
    if (request.cursor) {
        body["cursor"] = *request.cursor;
    } else {
        body["sinceRevision"] = request.sinceRevision;
    }
    if (request.idempotencyKey) body["idempotencyKey"] = *request.idempotencyKey;
    body["limit"] = request.limit;
    const Exchange exchange = co_await _exchange("POST", "/sync/receipts/list", json::compact(body), cancellation);
    _throwIfRejected(exchange);
    co_return sync_wire::readReceiptListResponse(request, sync_wire::decodeResponseObject(exchange.body),
                                                 exchange.statusCode, exchange.uri);
}

QCoro::Task<RemotePushResponse> HttpRemoteBackend::push(RemoteSyncRequest request,
                                                        std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::string body = json::compact(request.pushBody());
    const Exchange exchange = co_await _exchange("POST", "/sync/push", body, cancellation);
    _throwIfRejected(exchange);
    const ValidatedRemoteSyncReceipt receipt = requirePushReceiptEvidence(
        request, sync_wire::decodeResponseObject(exchange.body),
        PushReceiptHeaders{.syncReceiptId = exchange.syncReceiptId, .syncedAt = exchange.syncedAt}, exchange.uri);
    co_return RemotePushResponse{.statusCode = exchange.statusCode,
                                 .body = exchange.body,
                                 .syncedAt = receipt.syncedAt,
                                 .receiptId = receipt.receiptId};
}

}  // namespace pos
