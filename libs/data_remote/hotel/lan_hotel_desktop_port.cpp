/*
 * Turns each hotel call into one signed POST to the Main register and accepts a success only once
 * its signature has been checked. The three port methods meet in _request, which wraps path,
 * permission code, body and the credential's scope in one envelope, signs the encoded text, sends
 * it and then judges the answer. That order matters: the signature covers the exact text sent, and
 * the check on the way back needs the nonce from the headers that went out. Transport failures and
 * refusals leave as HotelDesktopException with a hotel code.
 */
#include "data_remote/hotel/lan_hotel_desktop_port.h"

#include <QNetworkRequest>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/bounded_reply.h"
#include "data_remote/hotel/hotel_answer.h"
#include "sync_engine/lan/lan_request_proof.h"

namespace pos {

namespace {

// The one URL route for all hotel calls; the hotel path being asked for travels inside the
// envelope.
constexpr const char* kRelayRoute = "/lan/hotel/request";
constexpr const char* kContext = "__context__";

// Shares its code with malformedData, so only the message tells the two apart. This one covers an
// answer that fails the signature check and a success that is not a JSON object.
HotelDesktopException invalidAnswer() {
    return HotelDesktopException("Main register returned an invalid Hotel response.",
                                 std::string(hotel_code::kLanResponseInvalid));
}

// Handed to hotel_answer::decode as the error to raise, and also what a FormatException from
// building or sending the request turns into.
HotelDesktopException malformedData() {
    return HotelDesktopException("Main register returned malformed Hotel data.",
                                 std::string(hotel_code::kLanResponseInvalid));
}

// The refusal's own message is shown only when the Main register signed it: anybody on the network can send an
// unsigned one, with any words in it.
HotelDesktopException relayRefusal(const std::optional<JsonMap>& document, bool isSigned) {
    // Reads both {"error":{"message":"m","code":"c"}} and the flat {"message":"m","code":"c"}. A
    // missing or non-object document becomes an empty object, so both lookups miss and the fixed
    // message goes out with kLanRejected. The inner object is copied before the assignment because
    // it lives inside the value being replaced.
    JsonMap error = document && document->is_object() ? *document : JsonMap::object();
    if (const auto inner = error.find("error"); inner != error.end() && inner->is_object()) error = JsonMap(*inner);
    const auto message = error.find("message");
    const auto code = error.find("code");
    return HotelDesktopException(
        isSigned && message != error.end() && message->is_string() ? message->get<std::string>()
                                                                   : "Main register rejected the Hotel request.",
        code != error.end() && code->is_string() ? code->get<std::string>() : std::string(hotel_code::kLanRejected));
}

// An answer counts only when the Main register signed it for the nonce this request carried. A refusal may come
// unsigned (the server refused before it knew the client), but one that carries a signature must carry the
// right one. Whether the answer was signed.
bool requireSignedAnswer(const std::string& token, const LanRequestProof::Headers& sent, const BoundedReply& reply) {
    std::optional<std::string> signature;
    try {
        signature = LanRequestProof::singleHeader(reply.headers, LanRequestProof::kAnswerSignatureHeader);
    } catch (const StateError&) {
        // A signature header that cannot be read as a single value makes the answer invalid; it
        // must not pass for an unsigned refusal below.
        throw invalidAnswer();
    }
    const bool success = reply.status >= 200 && reply.status <= 299;
    // A 403 without a signature leaves here as unsigned, while a 200 without one does not and
    // still has to pass the check below.
    if (!success && !signature) return false;
    // The nonce is read back from the headers that were sent, so an answer signed for another
    // request does not match. Status and body enter the check as well, which ties the signature to
    // this outcome and this text.
    const std::optional<std::string> nonce = LanRequestProof::singleHeader(sent, LanRequestProof::kNonceHeader);
    if (!nonce || !LanRequestProof::answerIsSigned(token, *nonce, reply.status, reply.body.toStdString(), signature)) {
        throw invalidAnswer();
    }
    return true;
}

}  // namespace

LanHotelDesktopPort::LanHotelDesktopPort(LanClientCredential credential, std::function<std::string()> operatorId,
                                         const Clock& clock, Options options)
    : _credential(std::move(credential)),
      _operatorId(std::move(operatorId)),
      _clock(clock),
      _options(options),
      _client("Main register Hotel relay", [&] {
          // This lambda reads _credential while the members are still being initialised, so
          // _credential must stay declared before _client in the class.
          QUrl base;
          base.setScheme(QStringLiteral("http"));
          base.setHost(QString::fromStdString(_credential.host));
          base.setPort(static_cast<int>(_credential.port));
          // The base URL is plain HTTP, which the client settings have to allow explicitly.
          return CloudClientSettings{.baseUrl = base,
                                     .timeout = options.timeout,
                                     .headers = {{"accept", "application/json"}},
                                     .responseByteLimit = options.responseByteLimit,
                                     .allowPlainHttp = true};
      }()) {}

LanHotelDesktopPort::~LanHotelDesktopPort() = default;

HotelDesktopBoundary LanHotelDesktopPort::boundary() const {
    return HotelDesktopBoundary{.tenantId = _credential.tenantId,
                                .storeId = _credential.storeId,
                                .branchId = _credential.branchId,
                                .deviceId = _credential.clientDeviceId};
}

// Takes the body first and the path second, the reverse of requestHotel. Blank permission codes
// are refused in requestHotel, not here, so a direct caller must pass a real one.
QCoro::Task<JsonMap> LanHotelDesktopPort::_request(JsonMap body, std::string path, std::string permissionCode) {
    // A missing callback, an empty id and an id of blanks all end the call before anything is
    // sent. The trimmed id is the one that goes into the envelope.
    const std::string operatorId = _operatorId ? text::trim(_operatorId()) : std::string();
    if (operatorId.empty()) {
        throw HotelDesktopException("Hotel LAN operation requires an authenticated operator.",
                                    std::string(hotel_code::kLanOperatorRequired));
    }
    JsonMap relay = JsonMap::object();
    // The scope comes from the credential and not from the caller; a body naming another tenant or
    // store does not change these fields.
    relay["tenantId"] = _credential.tenantId;
    relay["storeId"] = _credential.storeId;
    relay["branchId"] = _credential.branchId;
    relay["deviceId"] = _credential.clientDeviceId;
    relay["operatorId"] = operatorId;
    relay["path"] = std::move(path);
    relay["permissionCode"] = std::move(permissionCode);
    relay["body"] = std::move(body);
    // Encoded once: the text signed is the text sent.
    const std::string payload = json::compact(relay);

    // Both are declared outside the try because the signature check after it needs the reply and
    // the nonce in the proof headers.
    BoundedReply reply;
    LanRequestProof::Headers proof;
    try {
        QNetworkRequest request = _client.requestFor(QString::fromLatin1(kRelayRoute));
        request.setRawHeader("content-type", "application/json; charset=utf-8");
        // The proof is made from the payload, the method and the encoded URL. Changing any of them
        // after this point would leave it describing a different request.
        proof = LanRequestProof::headersFor(payload, "POST", _credential.token, request.url().toEncoded().toStdString(),
                                            _clock);
        for (const auto& [name, value] : proof) {
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        // Method and payload are named locals so that they stay alive in the coroutine frame while
        // the send is suspended.
        const QByteArray method = "POST";
        const QByteArray sent = QByteArray::fromStdString(payload);
        QCoro::Task<BoundedReply> sending =
            sendBounded(_client.network(), request, method, sent, _options.responseByteLimit);
        reply = co_await std::move(sending);
    } catch (const BoundedReplyFailure& failure) {
        switch (failure.kind()) {
            case BoundedReplyFailure::Kind::tooLarge:
                throw HotelDesktopException("Hotel LAN response exceeded the safety limit.",
                                            std::string(hotel_code::kLanResponseTooLarge));
            case BoundedReplyFailure::Kind::timeout:
                throw HotelDesktopException("Main register Hotel service timed out.",
                                            std::string(hotel_code::kTimeout));
            case BoundedReplyFailure::Kind::protocol:
                throw HotelDesktopException("Main register Hotel transport failed.",
                                            std::string(hotel_code::kHttpFailure));
            case BoundedReplyFailure::Kind::socket:
                throw HotelDesktopException("Main register Hotel service is offline.",
                                            std::string(hotel_code::kOffline));
        }
        // A failure kind without a case above passes on unchanged.
        throw;
    } catch (const FormatException&) {
        throw malformedData();
    }
    // Checked before decoding, so a success whose signature does not hold is dropped without its
    // body being parsed.
    const bool isSigned = requireSignedAnswer(_credential.token, proof, reply);
    const std::optional<JsonMap> document = hotel_answer::decode(reply.body, malformedData);
    if (reply.status >= 200 && reply.status <= 299) {
        // A refusal may lack a usable document and still be reported, but a success has to be an
        // object because callers read fields from it.
        if (!document || !document->is_object()) throw invalidAnswer();
        co_return *document;
    }
    throw relayRefusal(document, isSigned);
}

QCoro::Task<HotelDesktopContext> LanHotelDesktopPort::loadContext(HotelDesktopBoundary requested) {
    // Compared before sending, so a boundary from another business or device costs no request.
    if (!requested.matches(boundary())) {
        throw HotelDesktopException("Hotel LAN credential belongs to a different business/device scope.",
                                    std::string(hotel_code::kLanScopeMismatch));
    }
    JsonMap body = JsonMap::object();
    body["targetBoundary"] = requested.toMap();
    QCoro::Task<JsonMap> asking = _request(std::move(body), kContext, kContext);
    const JsonMap answer = co_await std::move(asking);
    co_return HotelDesktopContext::fromMap(answer);
}

QCoro::Task<JsonMap> LanHotelDesktopPort::requestHotel(std::string path, JsonMap body, std::string permissionCode) {
    // The trimmed code is what gets sent: " a.b " goes out as "a.b", and a code of blanks is
    // refused here.
    const std::string code = text::trim(permissionCode);
    if (code.empty()) {
        throw HotelDesktopException("Hotel LAN request requires an explicit permission boundary.",
                                    std::string(hotel_code::kLanPermissionRequired));
    }
    QCoro::Task<JsonMap> asking = _request(std::move(body), std::move(path), code);
    co_return co_await std::move(asking);
}

QCoro::Task<HotelPostToRoomResult> LanHotelDesktopPort::postToRoom(HotelPostToRoomRequest request) {
    // Path and permission code are fixed, so this goes straight to _request without requestHotel's
    // check for a blank code.
    QCoro::Task<JsonMap> posting = _request(request.toMap(), "/domain/hotel/folios/pos/post", "tenant.sales.write");
    const JsonMap answer = co_await std::move(posting);
    co_return HotelPostToRoomResult::fromMap(answer);
}

}  // namespace pos
