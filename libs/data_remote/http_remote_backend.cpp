/*
 * Carries the sync calls over HTTP and turns each answer into a typed response or an exception. A
 * call prepares its request, sends it under a byte limit and a deadline, passes the answer through
 * _accept and _throwIfRejected, and only then returns what was read from it. Receipt listing and
 * push share _exchange, while pull sends and parses on a separate request thread but still accepts
 * the answer on the calling side. Cancellation aborts a request in flight and is checked again
 * around acceptance, so a cancelled call does not end as a success or a network error.
 */
#include "data_remote/http_remote_backend.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/api_endpoint.h"
#include "data_remote/bounded_reply.h"
#include "data_remote/push_receipt_evidence.h"
#include "data_remote/request_thread.h"
#include "data_remote/sync_response_readers.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

namespace remote_call {

// The reply is deleted through the event loop because the coroutine may resume from inside the
// reply's own finished signal, where deleting it directly would pull it from under its caller.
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
        // Without a token nothing is registered, and the destructor skips the removal by the same
        // test, so _id is not used then.
        if (_token) _id = _token->addListener(std::move(fn));
    }
    ~ListenerRegistration() {
        if (_token) _token->removeListener(_id);
    }
    // A copy would remove the same listener a second time and end the registration early.
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;

private:
    // Shared ownership keeps the token alive until the listener has been removed from it.
    std::shared_ptr<RemoteOperationCancellation> _token;
    RemoteOperationCancellation::ListenerId _id = 0;
};

}  // namespace remote_call

namespace {

// Escapes everything but letters, digits, "-._~" and "!*'()", so a value cannot break out of its
// query parameter: "a b&c" becomes "a%20b%26c".
std::string encodeComponent(const std::string& value) {
    return QUrl::toPercentEncoding(QString::fromStdString(value), "!~*'()").toStdString();
}

// Copies into plain strings, so the headers outlive the reply and can be handed to another thread.
HttpRemoteBackend::Headers receivedHeaders(const QNetworkReply& reply) {
    HttpRemoteBackend::Headers headers;
    for (const auto& [name, value] : reply.rawHeaderPairs()) headers.emplace_back(name.toStdString(), value.toStdString());
    return headers;
}

// Each name and value is trimmed, then refused if it is empty or still holds a line break, which
// would otherwise start a new header line. A header already set under the same name is replaced.
// One bad entry throws, so the request is not sent at all.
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

// Leaves _answerCheck empty, so _accept skips that step, and does not ask for plain HTTP.
HttpRemoteBackend::HttpRemoteBackend(QUrl baseUrl, Headers defaultHeaders, HeaderProvider headerProvider,
                                     std::chrono::milliseconds timeout)
    : _client(
          "Remote sync",
          CloudClientSettings{.baseUrl = std::move(baseUrl), .timeout = timeout, .headers = std::move(defaultHeaders)}),
      _headerProvider(std::move(headerProvider)) {}

// Plain HTTP is allowed only in this form, the one that takes a check to run on each answer that
// arrives whole.
HttpRemoteBackend::HttpRemoteBackend(QUrl baseUrl, Headers defaultHeaders, HeaderProvider headerProvider,
                                     AnswerCheck answerCheck, std::chrono::milliseconds timeout)
    : _client("Remote sync", CloudClientSettings{.baseUrl = std::move(baseUrl),
                                                 .timeout = timeout,
                                                 .headers = std::move(defaultHeaders),
                                                 .allowPlainHttp = true}),
      _headerProvider(std::move(headerProvider)),
      _answerCheck(std::move(answerCheck)) {}

HttpRemoteBackend::~HttpRemoteBackend() = default;

// A cursor takes the place of sinceRevision; the two are not sent together. With tenant "t 1",
// store "s", branch "b", device "d", no cursor, revision "0" and limit 50 the route is
// "/sync/pull?tenantId=t%201&storeId=s&branchId=b&deviceId=d&sinceRevision=0&limit=50".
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

// A snapshot of a finished reply. It holds copies and no pointer to the reply, so pull can build
// it on the request thread and judge it on the calling one.
struct HttpRemoteBackend::ReplyAnswer {
    QVariant status;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QByteArray bytes;
    Headers headers;
    BoundedReplyReader::Cut cut = BoundedReplyReader::Cut::none;

    static ReplyAnswer of(QNetworkReply& reply, BoundedReplyReader& reader) {
        // The reader is finished before its body is taken, and the cut is kept beside the bytes
        // because a cut body must not be read as a whole answer.
        const BoundedReplyReader::Cut cut = reader.finish();
        return ReplyAnswer{.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute),
                           .error = reply.error(),
                           .errorText = reply.errorString(),
                           .bytes = reader.takeBody(),
                           .headers = receivedHeaders(reply),
                           .cut = cut};
    }
    // Network, proxy and protocol errors lost the answer, even when its head had arrived; content and server
    // errors are whole answers with their own status. An answer the reader cut is lost too.
    bool lost() const {
        // Qt groups its error codes by hundreds. A 404 gives ContentNotFoundError (203) and a 500
        // gives InternalServerError (401), both whole answers; TimeoutError (4), proxy errors from
        // 101 and protocol errors from 301 mean the answer was lost.
        const int code = error;
        return cut != BoundedReplyReader::Cut::none || !status.isValid() ||
               (code != QNetworkReply::NoError && (code < 200 || (code >= 300 && code < 400)));
    }
    bool isUtf8() const {
        return text::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    // Names are compared without regard to case and the first match wins. A header present with an
    // empty value gives empty text, not nullopt.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (QByteArray::fromStdString(key).compare(QByteArray(name.data(), static_cast<qsizetype>(name.size())),
                                                       Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// A pull answer, and the page read from it on the request thread when it is a success (or why it could not be).
struct HttpRemoteBackend::PageAnswer {
    ReplyAnswer answer;
    // At most one of page and unreadable is set. Both stay empty when the answer was lost, was not
    // valid UTF-8 or had a status outside 200 to 299, and in those cases _accept or
    // _throwIfRejected throws before the page is touched.
    std::optional<RemotePullResponse> page{};
    std::exception_ptr unreadable{};
};

// Builds the request and keeps what later steps need: the URI for failure texts and the provider's
// headers, which the answer check gets back. The provider sees an absent body as empty text.
HttpRemoteBackend::Prepared HttpRemoteBackend::_prepare(const QByteArray& method, const std::string& route,
                                                        const std::optional<std::string>& body) {
    Prepared prepared{.request = _client.requestFor(QString::fromStdString(route))};
    const QUrl url = prepared.request.url();
    prepared.uri = uriForFailureText(url);
    if (_headerProvider) {
        // The URI exactly as the request line will carry it, so a signature over it holds on the wire.
        prepared.sentHeaders = _headerProvider(method.toStdString(), url.toEncoded().toStdString(), body.value_or(""));
        applyDynamicHeaders(prepared.request, prepared.sentHeaders);
    }
    // Set after the provider's headers, so it replaces a content-type the provider may have given.
    if (body) prepared.request.setRawHeader("content-type", "application/json; charset=utf-8");
    return prepared;
}

HttpRemoteBackend::Exchange HttpRemoteBackend::_accept(const ReplyAnswer& answer, const Prepared& prepared,
                                                       bool aborted) const {
    // The reader's own cuts come first because lost() is true for them too and would report them
    // with the general transport text. The last argument says whether the failure was a timeout,
    // so it is false here and true for the deadline.
    if (answer.cut == BoundedReplyReader::Cut::tooLarge) {
        throw RemoteTransportException("Remote sync answer exceeded its size limit.", prepared.uri, false);
    }
    if (answer.cut == BoundedReplyReader::Cut::deadline) {
        throw RemoteTransportException("Remote sync request timed out", prepared.uri, true);
    }
    if (answer.lost()) {
        // Qt can report a transfer timeout as a cancelled operation, the same error an abort
        // gives. The flag tells them apart: cancelled with `aborted` false counts as a timeout,
        // with `aborted` true it keeps the reply's own error text.
        const bool timedOut = answer.error == QNetworkReply::TimeoutError ||
                              (answer.error == QNetworkReply::OperationCanceledError && !aborted);
        QString message = timedOut ? QStringLiteral("Remote sync request timed out") : answer.errorText;
        // Some transport texts repeat the URL; the failure text must not carry its user info.
        message.replace(prepared.request.url().toString(), QString::fromStdString(prepared.uri));
        throw RemoteTransportException(message.toStdString(), prepared.uri, timedOut);
    }
    // Applies to refusals as well as successes, before the body becomes text that others parse.
    if (!answer.isUtf8()) throw FormatException("Remote sync response body is not valid UTF-8.");
    Exchange exchange{.statusCode = answer.status.toInt(),
                      .body = answer.bytes.toStdString(),
                      .requestId = answer.header("x-request-id"),
                      .syncReceiptId = answer.header("x-sync-receipt-id"),
                      .syncedAt = answer.header("x-synced-at"),
                      .uri = prepared.uri};
    // Runs before the status is judged, so a refusal is checked like a success. It gets the
    // headers that were sent, which lets it match the answer to this request; whatever it throws
    // ends the call.
    if (_answerCheck) {
        _answerCheck(prepared.sentHeaders, ReceivedAnswer{.statusCode = exchange.statusCode,
                                                          .body = exchange.body,
                                                          .headers = answer.headers,
                                                          .uri = prepared.uri});
    }
    return exchange;
}

QCoro::Task<HttpRemoteBackend::Exchange> HttpRemoteBackend::_exchange(
    QByteArray method, std::string route, std::optional<std::string> body, std::int64_t byteLimit,
    std::shared_ptr<RemoteOperationCancellation> cancellation) {
    // Checked before the provider is asked for headers, so a call already cancelled sends nothing.
    if (cancellation) cancellation->throwIfCancelled();
    const Prepared prepared = _prepare(method, route, body);
    auto aborted = std::make_shared<bool>(false);
    // Whether there is a body decides between POST and GET; `method` reaches only the header
    // provider. The two must agree, or the headers would be made for a different verb than the one
    // sent.
    std::unique_ptr<QNetworkReply, remote_call::DeleteLater> reply(
        body ? _client.network().post(prepared.request, QByteArray::fromStdString(*body))
             : _client.network().get(prepared.request));
    BoundedReplyReader& reader = *new BoundedReplyReader(*reply, byteLimit, _limits.deadline);
    // Declared after the reply, so it is destroyed first and the listener is gone before the reply
    // is released. The flag is set before the abort because abort() can finish the reply at once,
    // and the code that resumes reads the flag.
    const remote_call::ListenerRegistration abortOnCancel(cancellation,
                                             [aborted, target = QPointer<QNetworkReply>(reply.get())](auto&) {
                                                 *aborted = true;
                                                 if (target) target->abort();
                                             });
    co_await qCoro(reply.get()).waitForFinished();
    // Comes before _accept so that an aborted request is reported as cancelled and not as a
    // transport failure.
    if (cancellation) cancellation->throwIfCancelled();
    Exchange exchange = _accept(ReplyAnswer::of(*reply, reader), prepared, *aborted);
    // Asked again because the token may have been cancelled while the answer was being accepted.
    if (cancellation) cancellation->throwIfCancelled();
    co_return exchange;
}

// Statuses 200 to 299 pass. For others the body is decoded and goes into the exception with the
// status and request id, so a 409 keeps the server's own details.
void HttpRemoteBackend::_throwIfRejected(const Exchange& exchange) {
    if (exchange.statusCode >= 200 && exchange.statusCode <= 299) return;
    throw buildSyncRejectedException(exchange.requestId, sync_wire::decodeResponseObject(exchange.body),
                                     exchange.statusCode, exchange.uri);
}

QCoro::Task<RemotePullResponse> HttpRemoteBackend::pull(RemotePullRequest request,
                                                        std::shared_ptr<RemoteOperationCancellation> cancellation) {
    sync_wire::validateCursorRequest(request);
    if (cancellation) cancellation->throwIfCancelled();
    const Prepared prepared = _prepare("GET", pullRoute(request), std::nullopt);
    // Started by the first pull and kept for later ones, so a backend that only pushes does not
    // create it.
    if (!_pullThread) _pullThread = std::make_unique<RequestThread>();
    auto aborted = std::make_shared<bool>(false);
    const auto call = std::make_shared<RequestThread::Call>();
    const remote_call::ListenerRegistration abortOnCancel(cancellation, [aborted, call](auto&) {
        *aborted = true;
        // The reply lives on the request thread, so cancelling goes through the shared call object
        // and not to the reply directly.
        call->abort();
    });
    // A page of changes takes milliseconds to read: it is read there as soon as it arrives, while this thread
    // (a drain writing the page before) goes on. Only a success is read; every answer is accepted here first.
    // Held by pointer: the future hands out copies of its result.
    using Received = std::shared_ptr<PageAnswer>;
    // Runs on the request thread, so it captures the request and URI by value and uses no member
    // of this object.
    const std::function<Received(QNetworkReply&, BoundedReplyReader&)> read = [request, uri = prepared.uri](
                                                                                 QNetworkReply& reply,
                                                                                 BoundedReplyReader& reader) {
        auto received = std::make_shared<PageAnswer>(PageAnswer{.answer = ReplyAnswer::of(reply, reader)});
        const int status = received->answer.status.toInt();
        // Answers that cannot be a page go back unread; the calling side turns them into the right
        // exception.
        if (received->answer.lost() || status < 200 || status > 299 || !received->answer.isUtf8()) return received;
        try {
            received->page = sync_wire::readPullResponse(
                request, sync_wire::decodeResponseObject(received->answer.bytes.toStdString()), uri);
        } catch (...) {
            // Kept instead of thrown, so that cancellation, the answer check and a rejection are
            // all reported ahead of a page that could not be read.
            received->unreadable = std::current_exception();
        }
        return received;
    };
    const Received received =
        co_await _pullThread->get(prepared.request, _limits.pullBytes, _limits.deadline, read, call);
    if (cancellation) cancellation->throwIfCancelled();
    // Acceptance stays on this side, so the answer check runs here and not on the request thread.
    // Until it has passed, the page already read must not be used.
    const Exchange exchange = _accept(received->answer, prepared, *aborted);
    if (cancellation) cancellation->throwIfCancelled();
    _throwIfRejected(exchange);
    if (received->unreadable) std::rethrow_exception(received->unreadable);
    // The page is present here: the answer was whole, valid UTF-8 and a success, and reading it
    // did not throw. It is moved out because nothing uses the shared result afterwards.
    co_return std::move(*received->page);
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
    // As in pullRoute, the cursor replaces sinceRevision when there is one, so the server gets a
    // single starting point.
    if (request.cursor) {
        body["cursor"] = *request.cursor;
    } else {
        body["sinceRevision"] = request.sinceRevision;
    }
    // Left out entirely when absent, not sent as null.
    if (request.idempotencyKey) body["idempotencyKey"] = *request.idempotencyKey;
    body["limit"] = request.limit;
    const Exchange exchange = co_await _exchange("POST", "/sync/receipts/list", json::compact(body),
                                                 _limits.receiptListBytes, cancellation);
    _throwIfRejected(exchange);
    co_return sync_wire::readReceiptListResponse(request, sync_wire::decodeResponseObject(exchange.body),
                                                 exchange.statusCode, exchange.uri);
}

QCoro::Task<RemotePushResponse> HttpRemoteBackend::push(RemoteSyncRequest request,
                                                        std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    // Encoded once, so the header provider and the wire get the same text.
    const std::string body = json::compact(request.pushBody());
    const Exchange exchange = co_await _exchange("POST", "/sync/push", body, _limits.pushBytes, cancellation);
    _throwIfRejected(exchange);
    // A success status alone does not make a push succeed. The decoded body and the two receipt
    // headers must also satisfy requirePushReceiptEvidence for this request.
    const ValidatedRemoteSyncReceipt receipt = requirePushReceiptEvidence(
        request, sync_wire::decodeResponseObject(exchange.body),
        PushReceiptHeaders{.syncReceiptId = exchange.syncReceiptId, .syncedAt = exchange.syncedAt}, exchange.uri);
    // The receipt id and time come from the validated receipt, not straight from the headers,
    // which may be absent.
    co_return RemotePushResponse{.statusCode = exchange.statusCode,
                                 .body = exchange.body,
                                 .syncedAt = receipt.syncedAt,
                                 .receiptId = receipt.receiptId};
}

}  // namespace pos
