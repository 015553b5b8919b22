/*
 * Talks to the hotel API over HTTP. The public calls all go through _request, which checks token
 * and base URL, resolves the path, sends with a size limit and yields a JSON object or throws.
 * Connection problems become exceptions with the offline text, while an error status becomes the
 * server's own message. loadContext makes up to two requests in sequence: the session policy
 * decides whether the room targets are asked for at all.
 */
#include "data_remote/hotel/http_hotel_desktop_port.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/cloud_url.h"
#include "data_remote/bounded_reply.h"
#include "data_remote/hotel/hotel_answer.h"

namespace pos {

namespace {

// The user sees one text for each lost connection; only the code differs. The codes passed here
// are those that isTransportFailure accepts.
HotelDesktopException offline(const char* code) {
    return HotelDesktopException(std::string(kHotelOfflineMessage), std::string(code));
}

HotelDesktopException serverRefusal(int status, const std::optional<JsonMap>& document) {
    const JsonMap error = document && document->is_object() ? *document : JsonMap::object();
    const auto nested = error.find("message");
    // The details may sit one level deeper: in {"message": {"message": "Closed", "code": "X"}} the
    // inner object is read first. With a plain text message, inner is the outer object itself.
    const JsonMap inner = nested != error.end() && nested->is_object() ? *nested : error;
    std::optional<std::string> message = hotel_read::optionalString(inner, "message");
    if (!message) message = hotel_read::optionalString(error, "message");
    std::optional<std::string> code = hotel_read::optionalString(inner, "code");
    // The code may also stand beside the nested object, so the outer level is tried next.
    if (!code) code = hotel_read::optionalString(error, "code");
    // Without a usable body the sentence carries the status, for example "Hotel server rejected
    // the request (503).", and the code stays empty.
    return HotelDesktopException(
        message.value_or("Hotel server rejected the request (" + std::to_string(status) + ")."), std::move(code));
}

}  // namespace

HttpHotelDesktopPort::HttpHotelDesktopPort(CloudHttpClient& client, const Clock& clock)
    : _client(client), _clock(clock) {}

QCoro::Task<JsonMap> HttpHotelDesktopPort::_request(QByteArray method, std::string path, std::optional<JsonMap> body) {
    const CloudClientSettings& settings = _client.settings();
    // Asked for anew on each request. The local copy serves only to detect a token that is absent
    // or blank before anything is sent.
    const std::string token = settings.accessToken ? text::trim(settings.accessToken()) : std::string();
    if (token.empty()) throw offline(hotel_code::kAccessTokenMissing);
    // No cloud API configured is a register that cannot reach the hotel: the offline state answers instead.
    if (!settings.baseUrl) throw offline(hotel_code::kOffline);
    requireSecureCloudUrl(*settings.baseUrl, _client.name());
    QNetworkRequest request = _client.requestForUrl(resolveHotelDesktopApiUri(*settings.baseUrl, path));
    request.setRawHeader("accept", "application/json");
    QByteArray payload;
    // A request without a body carries no content-type header and an empty payload.
    if (body) {
        request.setRawHeader("content-type", "application/json; charset=utf-8");
        payload = QByteArray::fromStdString(json::compact(*body));
    }
    BoundedReply reply;
    try {
        const std::int64_t limit = settings.responseByteLimit.value_or(kDefaultResponseByteLimit);
        reply = co_await sendBounded(_client.network(), request, method, payload, limit);
    } catch (const BoundedReplyFailure& failure) {
        switch (failure.kind()) {
            // An oversized answer proves the server was reached, so it gets its own code and does
            // not trigger the offline fallback.
            case BoundedReplyFailure::Kind::tooLarge:
                throw HotelDesktopException("Hotel server response exceeded the desktop safety limit.",
                                            std::string(hotel_code::kResponseTooLarge));
            case BoundedReplyFailure::Kind::timeout: throw offline(hotel_code::kTimeout);
            case BoundedReplyFailure::Kind::protocol: throw offline(hotel_code::kHttpFailure);
            case BoundedReplyFailure::Kind::socket: throw offline(hotel_code::kOffline);
        }
        // Passes on a failure whose kind none of the cases handles.
        throw;
    }
    // Decoding comes before the status test, so malformed UTF-8 in an error reply is reported as
    // an encoding failure and not as a refusal.
    const std::optional<JsonMap> document = hotel_answer::decode(reply.body, [] {
        return HotelDesktopException("Hotel server returned malformed UTF-8.",
                                     std::string(hotel_code::kResponseEncodingInvalid));
    });
    if (reply.status >= 200 && reply.status <= 299) {
        // Success needs a JSON object: an empty 204 reply, plain text or a top-level array all
        // fail here.
        if (!document || !document->is_object()) {
            throw HotelDesktopException("Hotel server returned an invalid response.",
                                        std::string(hotel_code::kPosResponseInvalid));
        }
        co_return *document;
    }
    // The document may be none here, for instance when an error page is not JSON.
    throw serverRefusal(reply.status, document);
}

QCoro::Task<HotelDesktopContext> HttpHotelDesktopPort::loadContext(HotelDesktopBoundary boundary) {
    const QByteArray get = "GET";
    const std::string policyPath = "/policy/session";
    const std::optional<JsonMap> noBody;
    const JsonMap policy = co_await _request(get, policyPath, noBody);
    const JsonMap desktop = hotel_read::requiredMap(policy, "desktopHotel");
    const HotelDesktopBoundary granted = HotelDesktopBoundary::fromMap(hotel_read::requiredMap(desktop, "boundary"));
    // Checked before the rooms are requested, so a session granted for another register never
    // leads to a lookup. A missing organizationId on either side does not count as a difference.
    if (!granted.matches(boundary)) {
        throw HotelDesktopException("Hotel access belongs to a different active tenant, branch, or device.",
                                    std::string(hotel_code::kScopeMismatch));
    }
    HotelDesktopContext context;
    context.permissions = HotelDesktopPermissions::fromMap(hotel_read::requiredMap(desktop, "permissions"));
    const auto enabled = desktop.find("enabled");
    context.moduleEnabled = enabled != desktop.end() && enabled->is_boolean() && enabled->get<bool>();
    context.moduleStatus = hotel_read::optionalString(desktop, "status").value_or("unknown");
    const HotelDesktopPermissions& rights = context.permissions;
    // Without all of these the lookup is skipped, and the context still returns as online with an
    // empty target list.
    if (context.moduleEnabled && rights.foliosRead && rights.foliosManage && rights.salesWrite) {
        const QByteArray post = "POST";
        const std::string targetsPath = "/domain/hotel/folios/pos/targets";
        // Asks for at most 50 rows and makes no further request, so targets may not list every
        // open folio.
        const std::optional<JsonMap> targetsBody = JsonMap{{"targetBoundary", boundary.toMap()}, {"limit", 50}};
        const JsonMap answer = co_await _request(post, targetsPath, targetsBody);
        const auto rows = answer.find("rows");
        if (rows == answer.end() || !rows->is_array()) {
            throw HotelDesktopException("Hotel room lookup returned an invalid response.",
                                        std::string(hotel_code::kPosResponseInvalid));
        }
        for (const JsonMap& row : *rows) {
            // Stricter than HotelDesktopContext::fromMap, which skips such elements: one bad row
            // here fails the whole load.
            if (!row.is_object()) throw FormatException("Hotel room lookup row is not an object.");
            context.targets.push_back(HotelPostToRoomTarget::fromMap(row));
        }
    }
    // Reached only after the needed requests have succeeded; any failure leaves by exception, so
    // no partial context is returned as online.
    context.isOnline = true;
    // Keeps the server's boundary, which may carry an organizationId that the requested one lacks.
    context.boundary = granted;
    context.refreshedAt = _clock.nowUtc();
    co_return context;
}

// The permission code is unnamed because this route does not use it; nothing of it is sent.
QCoro::Task<JsonMap> HttpHotelDesktopPort::requestHotel(std::string path, JsonMap body, std::string) {
    const QByteArray post = "POST";
    const std::optional<JsonMap> payload = std::move(body);
    co_return co_await _request(post, std::move(path), payload);
}

QCoro::Task<HotelPostToRoomResult> HttpHotelDesktopPort::postToRoom(HotelPostToRoomRequest request) {
    const QByteArray post = "POST";
    const std::string path = "/domain/hotel/folios/pos/post";
    const std::optional<JsonMap> payload = request.toMap();
    const JsonMap answer = co_await _request(post, path, payload);
    // This can throw although the server answered with success, so an exception does not prove
    // that nothing was charged. A resend built from the same sale and device carries the same
    // idempotency key.
    co_return HotelPostToRoomResult::fromMap(answer);
}

}  // namespace pos
