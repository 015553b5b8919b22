/*
 * Sends one JSON request over a client's pool and turns the finished reply into a status and text,
 * or into an exception. exchange resolves a route and passes on to exchangeRequest, which sets up
 * a bounded reader before waiting and then lets readAnswer judge the result. An HTTP error status
 * is not an exception at this level; it comes back in the Answer for the caller to interpret. The
 * member readers further down answer with none or null when a field is absent or of the wrong
 * type.
 */
#include "data_remote/cloud_json_exchange.h"

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/api_endpoint.h"
#include "data_remote/bounded_reply.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos::cloud_json {

namespace detail {

// Named, not anonymous: the coroutine frame holds it.
struct DeleteLater {
    // Deletion is left to the event loop, because the coroutine can resume from within the reply's
    // own finished signal, and deleting there would destroy the sender mid-signal.
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

}  // namespace detail

namespace {

constexpr std::array<std::string_view, 4> kTokenMembers = {"deviceSyncToken", "syncToken", "terminalSyncToken",
                                                            "accessToken"};

// Changes the tree in place, recursing through arrays and objects: {"a":[{"syncToken":"x"}]}
// becomes {"a":[{"syncToken":"[redacted]"}]}. A null token stays null, so the text still shows
// that none was given.
void redactIn(JsonMap& value) {
    if (value.is_array()) {
        for (JsonMap& element : value) redactIn(element);
        return;
    }
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const bool token = std::find(kTokenMembers.begin(), kTokenMembers.end(), it.key()) != kTokenMembers.end();
        if (token && !it.value().is_null()) {
            it.value() = "[redacted]";
        } else {
            redactIn(it.value());
        }
    }
}

}  // namespace

QCoro::Task<Answer> exchange(CloudHttpClient& client, QByteArray method, std::string route,
                             std::optional<std::string> body, Headers headers) {
    // A plain function that returns the inner task, so a failure in requestFor is thrown at the
    // call itself and not at the co_await.
    return exchangeRequest(client, client.requestFor(QString::fromStdString(route)), std::move(method),
                           std::move(body), std::move(headers));
}

QCoro::Task<Answer> exchangeRequest(CloudHttpClient& client, QNetworkRequest request, QByteArray method,
                                    std::optional<std::string> body, Headers headers) {
    const QUrl url = request.url();
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    // Applied last, so a caller's header replaces a fixed header, the bearer token or the content
    // type of the same name.
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    std::unique_ptr<QNetworkReply, detail::DeleteLater> reply(
        client.network().sendCustomRequest(request, method, QByteArray::fromStdString(body.value_or(""))));
    // Created before the coroutine first suspends, so the reader is in place when the first bytes
    // arrive.
    BoundedReplyReader& reader = *new BoundedReplyReader(
        *reply, client.settings().responseByteLimit.value_or(kAnswerByteLimit), client.settings().answerDeadline);
    co_await qCoro(reply.get()).waitForFinished();
    co_return readAnswer(client, *reply, reader, url);
}

bool answerLost(QNetworkReply& reply) {
    // These are Qt's error numbers, not HTTP statuses: a refused connection (1) or a protocol
    // error (301) is lost, while not found (203) and internal server error (401) still carry an
    // answer.
    const int error = reply.error();
    // Content and server errors are whole answers with their own status; anything else lost the answer.
    const bool lost = error != QNetworkReply::NoError && (error < 200 || (error >= 300 && error < 400));
    return lost || !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

RemoteTransportException transportFailure(const CloudHttpClient& client, QNetworkReply& reply, const QUrl& url) {
    const int error = reply.error();
    // Qt's transfer time-out aborts the reply, which can surface as a cancelled operation, so both
    // codes count as a time-out.
    const bool timedOut = error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
    return transportFailure(client, reply.errorString(), timedOut, url);
}

RemoteTransportException transportFailure(const CloudHttpClient& client, const QString& error, bool timedOut,
                                          const QUrl& url) {
    const std::string uri = uriForFailureText(url);
    QString message = timedOut ? QString::fromStdString(client.name() + " request timed out") : error;
    // Qt's error text can quote the request URL, so the message needs the same clean-up as the uri
    // field.
    message.replace(url.toString(), QString::fromStdString(uri));
    return RemoteTransportException(message.toStdString(), uri, timedOut);
}

Answer readAnswer(const CloudHttpClient& client, QNetworkReply& reply, BoundedReplyReader& reader, const QUrl& url) {
    // The reader's verdict comes first: a cut reply may also carry a network error, and testing
    // answerLost earlier could report an oversized answer as a dropped connection.
    switch (reader.finish()) {
        case BoundedReplyReader::Cut::tooLarge:
            throw FormatException(client.name() + " response exceeded its size limit.");
        case BoundedReplyReader::Cut::deadline: throw transportFailure(client, QString(), true, url);
        case BoundedReplyReader::Cut::none: break;
    }
    if (answerLost(reply)) throw transportFailure(client, reply, url);
    return answerOf(client, reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reader.takeBody(),
                    url);
}

Answer answerOf(const CloudHttpClient& client, int status, const QByteArray& bytes, const QUrl& url) {
    if (!text::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        throw FormatException(client.name() + " response body is not valid UTF-8.");
    }
    return Answer{.status = status, .body = bytes.toStdString(), .uri = uriForFailureText(url)};
}

std::optional<std::string> readText(const JsonMap* object, std::string_view key) {
    if (!object || !object->is_object()) return std::nullopt;
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string()) return std::nullopt;
    std::string value = text::trim(it->get<std::string>());
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInteger(const JsonMap* object, std::string_view key) {
    if (!object || !object->is_object()) return std::nullopt;
    const auto it = object->find(key);
    if (it == object->end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        // 12.9 gives 12 and -3.7 gives -3. The 9.0e18 bound lies inside the 64-bit range, so the
        // cast below is defined; NaN and infinity are refused.
        const double value = std::trunc(it->get<double>());
        if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_string()) {
        bool ok = false;
        // The whole text must be an integer: " 42 " gives 42, while "4.5" gives none.
        const qint64 parsed = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

std::optional<DateTime> readUtc(const JsonMap* object, std::string_view key) {
    const std::optional<std::string> value = readText(object, key);
    if (!value) return std::nullopt;
    const std::optional<DateTime> parsed = DateTime::tryParse(*value);
    if (!parsed) return std::nullopt;
    return parsed->toUtc();
}

// The result points into the given object, so it is valid only while that object lives and is not
// changed.
const JsonMap* objectMember(const JsonMap* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it != object->end() && it->is_object() ? &*it : nullptr;
}

std::string redactTokens(const std::string& body) {
    JsonMap parsed;
    try {
        parsed = json::parse(body);
    } catch (const std::exception&) {
        return body;
    }
    // A body that parses is written out again from the tree, so it need not match the received
    // text byte for byte even when it held no token.
    redactIn(parsed);
    return json::compact(parsed);
}

}  // namespace pos::cloud_json
