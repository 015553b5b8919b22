/*
 * Carries the requests to the support authority and checks what comes back. supportRouteUrl()
 * builds an address and applies the transport rule; post() sends a JSON body there and returns the
 * status with the decoded object, if there is one. The member readers then take typed values out
 * of that object and throw on what breaks the rules. post() doesn't check the transport itself, so
 * its URL has to come from supportRouteUrl() or pass requireSafeSupportTransport() first.
 */
#include "data_remote/support/authority_wire.h"

#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/api_endpoint.h"
#include "data_remote/bounded_reply.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/support/authority_errors.h"

namespace pos::support_wire {

namespace {

constexpr std::size_t kMaxErrorMessageLength = 600;
constexpr std::size_t kMaxTimeLength = 80;

// Deletion waits for the event loop, as Qt asks for a reply that may still be delivering its
// signals.
struct DeleteLater {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

// Never returns, so the readers below may use the iterator or optional they have just tested.
[[noreturn]] void invalidMember(const std::string& key) {
    throw OnlineNelbarSupportRedeemException("Nelbar support authority returned an invalid " + key + ".");
}

}  // namespace

QUrl resolveApiPath(const QUrl& base, std::string_view route) {
    QString text = base.toString(QUrl::FullyEncoded);
    if (!text.endsWith('/')) text += '/';
    return QUrl(text).resolved(QUrl(QString::fromUtf8(route.data(), static_cast<qsizetype>(route.size()))));
}

void requireSafeSupportTransport(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return;
    const QString host = url.host().toLower();
    if (scheme == "http" && (host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]")) return;
    throw OnlineNelbarSupportRedeemException(
        "Online Nelbar support credentials require HTTPS. Plain HTTP is allowed only on this computer (loopback).");
}

QUrl supportRouteUrl(const CloudHttpClient& client, std::string_view route) {
    if (!client.settings().baseUrl) throw StateError(client.name() + " is not configured.");
    QUrl url = resolveApiPath(*client.settings().baseUrl, route);
    requireSafeSupportTransport(url);
    return url;
}

JsonMap targetBoundary(const OfflineSupportPassBoundary& boundary) {
    JsonMap target = JsonMap::object();
    target["tenantId"] = boundary.tenantId;
    target["storeId"] = boundary.storeId;
    target["branchId"] = boundary.branchId;
    target["deviceId"] = boundary.deviceId;
    return target;
}

// Gives a message only when it is fit to show. One over 600 UTF-16 units, counted before trimming,
// is dropped whole and not cut.
std::optional<std::string> Answer::errorMessage() const {
    if (!object) return std::nullopt;
    const auto found = object->find("message");
    if (found == object->end() || !found->is_string()) return std::nullopt;
    const std::string message = text::trim(found->get<std::string>());
    if (message.empty() || text::utf16Length(found->get<std::string>()) > kMaxErrorMessageLength) return std::nullopt;
    return message;
}

// `url` and `body` are taken by value so that they live in the coroutine across the wait; `client`
// is a reference and must outlive the task. A refusal with an HTTP status is returned as an
// Answer, not thrown.
QCoro::Task<Answer> post(CloudHttpClient& client, QUrl url, JsonMap body) {
    QNetworkRequest request = client.requestForUrl(url);
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    request.setRawHeader("accept", "application/json");
    // The body carries a credential: it goes only where the transport rule allowed, never on to a redirect target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        client.network().post(request, QByteArray::fromStdString(json::compact(body))));
    // Remembers whether the whole body went out, which the failure below passes on. Once true it
    // stays true: a report of 512 of 512 sets it, and a later 0 of 0 can't clear it.
    auto written = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
                     [written](qint64 sent, qint64 total) { *written = *written || (total > 0 && sent >= total); });
    // The reader is the reply's child: it goes with the reply.
    BoundedReplyReader& reader = *new BoundedReplyReader(
        *reply, client.settings().responseByteLimit.value_or(cloud_json::kAnswerByteLimit),
        client.settings().answerDeadline);
    co_await qCoro(reply.get()).waitForFinished();

    // The reader's own verdict comes first, so that a cut is reported as size or deadline and not
    // by the reply's error. The deadline passes true whatever `written` holds.
    switch (reader.finish()) {
        case BoundedReplyReader::Cut::tooLarge:
            throw OnlineNelbarSupportRedeemException("Nelbar support authority response exceeded its size limit.");
        case BoundedReplyReader::Cut::deadline:
            throw TransportFailure(true, supportNetworkErrorText("the request timed out"));
        case BoundedReplyReader::Cut::none: break;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Network, proxy and protocol errors lost the answer; content and server errors are whole answers.
    const int error = reply->error();
    // Qt groups its codes by hundreds: connection refused (1) and the protocol codes from 300 mean
    // a lost answer, while not found (203) or an internal server error (401) came with one.
    const bool answerLost = error != QNetworkReply::NoError && (error < 200 || (error >= 300 && error < 400));
    if (!status.isValid() || answerLost) {
        // Qt's transfer time-out can show up as a cancelled operation, so both codes read as a
        // time-out.
        const bool timedOut = error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
        QString message = timedOut ? QStringLiteral("the request timed out") : reply->errorString();
        // Some transport texts repeat the URL; the message must not carry its user info.
        message.replace(url.toString(), QString::fromStdString(uriForFailureText(url)));
        throw TransportFailure(*written, supportNetworkErrorText(message.toStdString()));
    }
    const QByteArray bytes = reader.takeBody();
    // Only a view: `bytes` has to stay alive until parsing is done.
    const std::string_view raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!text::isValidUtf8(raw)) {
        throw OnlineNelbarSupportRedeemException("Nelbar support authority response is not valid UTF-8.");
    }
    Answer answer{.status = status.toInt()};
    if (!text::isBlank(raw)) {
        // Parses without exceptions. Broken JSON, or JSON that isn't an object, leaves `object`
        // empty, and the caller still gets the status.
        const JsonMap decoded = JsonMap::parse(raw, nullptr, false);
        if (!decoded.is_discarded() && decoded.is_object()) answer.object = decoded;
    }
    co_return answer;
}

// Refuses instead of repairing: " abc" with its leading blank is an error, not trimmed. The same
// goes for text over `maxLength` UTF-16 units.
std::string requiredText(const JsonMap& object, const std::string& key, std::size_t maxLength) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) invalidMember(key);
    const std::string value = found->get<std::string>();
    if (text::isBlank(value) || text::trim(value) != value || text::utf16Length(value) > maxLength ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        invalidMember(key);
    }
    return value;
}

// Only a missing or null member counts as absent; an empty string or a wrong type still throws.
std::optional<std::string> optionalText(const JsonMap& object, const std::string& key, std::size_t maxLength) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return requiredText(object, key, maxLength);
}

// The text rules apply before the parse, so a time with stray blanks or over 80 units fails as an
// invalid member. The result is in UTC whatever offset was sent.
DateTime requiredUtc(const JsonMap& object, const std::string& key) {
    const std::optional<DateTime> parsed = DateTime::tryParse(requiredText(object, key, kMaxTimeLength));
    if (!parsed) invalidMember(key);
    return parsed->toUtc();
}

std::optional<DateTime> optionalUtc(const JsonMap& object, const std::string& key) {
    const auto found = object.find(key);
    // Absent and null are settled here, because requiredUtc() would throw on both.
    if (found == object.end() || found->is_null()) return std::nullopt;
    return requiredUtc(object, key);
}

}  // namespace pos::support_wire
