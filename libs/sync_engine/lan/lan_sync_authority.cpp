/*
 * Turns each LAN request into one JSON answer. handle runs _route and converts whatever it throws
 * into an error answer, so code below it refuses by throwing LanRequestFailure. _authorize checks
 * scope, trust record and proof in that order, and leaves on the Exchange the record and nonce it
 * could establish. Once the route has returned or thrown, handle reads them back to decide whether
 * the answer is signed and with which token hash. _listen and stop manage the one server that
 * feeds requests to handle.
 */
#include "sync_engine/lan/lan_sync_authority.h"

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/lan/lan_http_server.h"
#include "sync_engine/lan/lan_request_failure.h"
#include "sync_engine/lan/lan_request_proof.h"
#include "sync_engine/lan/lan_sync_exchange.h"

namespace pos {

namespace {

// Sent for every exception that is not a LanRequestFailure; the exception's own text does not
// reach the client.
constexpr const char* kInternalMessage = "The LAN authority could not complete the request.";

}  // namespace

// The same six values give the same id, so a receipt built again for one change keeps its id.
// Field order and separator are part of the result: without "|", the neighbours "ab" and "c" would
// join to the same text as "a" and "bc".
std::string lanReceiptId(const std::string& tenantId, const std::string& storeId, const std::string& branchId,
                         const std::string& deviceId, const std::string& idempotencyKey,
                         const std::string& fingerprint) {
    const std::string joined =
        tenantId + "|" + storeId + "|" + branchId + "|" + deviceId + "|" + idempotencyKey + "|" + fingerprint;
    // 12 characters of prefix and 32 of hash make every id 44 characters long.
    return "lan_receipt_" + crypto::sha256Hex(joined).substr(0, 32);
}

bool lanJournalEvidenceMatches(const JsonMap& payload, const std::string& clientDeviceId,
                               const std::optional<std::string>& fingerprint) {
    if (!payload.is_object()) return false;
    const auto stored = payload.find("lanRequestFingerprint");
    // A blank fingerprint counts as none, even when the caller passes no fingerprint to compare.
    if (stored == payload.end() || !stored->is_string() || text::isBlank(stored->get<std::string>())) return false;
    if (fingerprint && stored->get<std::string>() != *fingerprint) return false;
    auto client = payload.find("lanClientDeviceId");
    // The fallback applies only to an absent or null lanClientDeviceId. With lanClientDeviceId "A"
    // and localDeviceId "B", a question about "B" gets false.
    if (client == payload.end() || client->is_null()) client = payload.find("localDeviceId");
    return client != payload.end() && client->is_string() && client->get<std::string>() == clientDeviceId;
}

// _hydrator is built from the member _syncContext, because the parameter has already been moved
// from. This relies on _syncContext being declared before _hydrator in the class.
LanSyncAuthority::LanSyncAuthority(SqliteLocalStore& store, PosRepository& repository, SyncCoordinator& coordinator,
                                   SyncContext syncContext, LanHotelRequestHandler hotelHandler, const Clock& clock)
    : _store(store),
      _repository(repository),
      _coordinator(coordinator),
      _syncContext(std::move(syncContext)),
      _hotelHandler(std::move(hotelHandler)),
      _clock(clock),
      _hydrator(repository, _syncContext, clock) {}

LanSyncAuthority::~LanSyncAuthority() {
    *_alive = false;
    // Runs after the flag is cleared, so whatever resumes while connections close already finds
    // the authority marked as gone.
    stop();
}

std::uint16_t LanSyncAuthority::start(int port, const QHostAddress& listenAddress) {
    // The check works on the int, before the cast: 65536 would narrow to 0 and bind a free port
    // instead of being refused.
    if (port < 1 || port > 65535) throw StateError("LAN authority port must be between 1 and 65535.");
    return _listen(listenAddress, static_cast<std::uint16_t>(port));
}

std::uint16_t LanSyncAuthority::startOnFreePort(const QHostAddress& listenAddress) { return _listen(listenAddress, 0); }

std::uint16_t LanSyncAuthority::_listen(const QHostAddress& address, std::uint16_t port) {
    if (_server) {
        // A running server wins over the arguments: a call asking for port 9000 while 8080 is
        // bound returns 8080, and the address asked for is ignored too.
        if (const std::optional<std::uint16_t> running = _server->port()) return *running;
    }
    auto server = std::make_unique<LanHttpServer>(
        [this](LanHttpRequest request) { return handle(std::move(request)); },
        [](LanHttpRequestReader::Status status) {
            // These answers are for requests that could not be read, so they never pass through
            // handle and carry no signature.
            if (status == LanHttpRequestReader::Status::tooLarge) {
                return _error(413, "LAN_REQUEST_TOO_LARGE", "LAN request exceeds the supported size.");
            }
            return _error(400, "LAN_REQUEST_MALFORMED", LanRequestFailure::kDefaultMessage);
        });
    // Binding comes before the server is stored, so a bind failure that throws leaves _server as
    // it was.
    const std::uint16_t bound = server->listen(address, port);
    LanHttpServer* raw = server.get();
    QObject::connect(raw, &LanHttpServer::failed, raw, [this, raw] {
        // A failed listening socket is forgotten while it is still the current one.
        if (_server.get() == raw) _server.release()->deleteLater();
    });
    _server = std::move(server);
    return bound;
}

void LanSyncAuthority::stop() {
    // Emptying _server first means boundPort reports nothing during the close, and a failed signal
    // raised by it no longer matches.
    std::unique_ptr<LanHttpServer> server = std::move(_server);
    if (server) server->close();
}

std::optional<std::uint16_t> LanSyncAuthority::boundPort() const {
    return _server ? _server->port() : std::nullopt;
}

QCoro::Task<LanHttpAnswer> LanSyncAuthority::handle(LanHttpRequest request) {
    // Shared with the route's coroutine, so the request and the trust found for it outlive every
    // wait and are still readable below after a throw.
    auto exchange = std::make_shared<Exchange>();
    exchange->request = std::move(request);
    LanHttpAnswer answer;
    try {
        QCoro::Task<LanHttpAnswer> routed = _route(exchange);
        answer = co_await std::move(routed);
    } catch (const LanRequestFailure& failure) {
        answer = _error(failure.statusCode(), failure.code(), failure.message());
        // A replay is thrown before trust is set, so dropping claimed leaves no signer.
        if (failure.code() == "LAN_PROOF_REPLAYED") exchange->claimed.reset();
    } catch (...) {
        answer = _error(500, "LAN_INTERNAL_ERROR", kInternalMessage);
    }
    // Only full authorization counts as proven. A refusal signed through claimed alone still goes
    // out with proven false.
    answer.proven = exchange->trust.has_value();
    const std::optional<LanTrustedDeviceRecord>& signer = exchange->trust ? exchange->trust : exchange->claimed;
    // A replay stays unsigned: the client reads it as its own first answer lost on the way.
    if (signer && exchange->nonce) {
        answer.headers.emplace_back(
            std::string(LanRequestProof::kAnswerSignatureHeader),
            LanRequestProof::answerSignature(signer->tokenSha256, *exchange->nonce, answer.status, answer.body));
    }
    co_return answer;
}

QCoro::Task<LanHttpAnswer> LanSyncAuthority::_route(std::shared_ptr<Exchange> exchange) {
    const LanHttpRequest& request = exchange->request;
    const std::string& method = request.method;
    const std::string& path = request.path;
    // Answered ahead of the busy check, so the probe works while a long write is open.
    if (method == "GET" && path == "/api/lan/health") co_return _health();
    // A write held open across turns of the event loop (a stock list, a shop's recovery) would take in this
    // request's writes and roll them back with its own after the answer went: the client is told to come back.
    if (_store.transactionDepth() > 0) {
        // Thrown before any authorization, so this answer is unsigned.
        throw LanRequestFailure(503, "LAN_MAIN_BUSY", "The Main register is saving a large change; try again shortly.");
    }
    if (method == "POST" && path == "/api/lan/hotel/request") {
        QCoro::Task<LanHttpAnswer> relayed = _hotel(exchange);
        co_return co_await std::move(relayed);
    }
    if (method == "POST" && path == "/api/sync/push") co_return _push(*exchange);
    if (method == "POST" && path == "/api/sync/receipts/list") co_return _receiptList(*exchange);
    if (method == "GET" && path == "/api/sync/pull") co_return _pull(*exchange);
    throw LanRequestFailure(404, "LAN_ROUTE_NOT_FOUND");
}

LanHttpAnswer LanSyncAuthority::_json(int status, const JsonMap& object) {
    return LanHttpAnswer{.status = status,
                         .headers = {{"content-type", "application/json; charset=utf-8"},
                                     {"cache-control", "no-store"}},
                         .body = json::compact(object)};
}

LanHttpAnswer LanSyncAuthority::_error(int status, const std::string& code, const std::string& message) {
    JsonMap error = JsonMap::object();
    error["code"] = code;
    error["message"] = message.empty() ? LanRequestFailure::kDefaultMessage : message;
    JsonMap body = JsonMap::object();
    body["error"] = std::move(error);
    return _json(status, body);
}

LanSyncAuthority::JsonBody LanSyncAuthority::_readJsonObject(const LanHttpRequest& request) {
    // The size limit comes first, so an oversized body is neither scanned as UTF-8 nor parsed.
    if (request.body.size() > kMaxBodyBytes) {
        throw LanRequestFailure(413, "LAN_REQUEST_TOO_LARGE", "LAN request exceeds the supported size.");
    }
    const LanRequestFailure invalid(400, "LAN_JSON_INVALID", "LAN request body must be a JSON object.");
    if (!text::isValidUtf8(request.body)) throw invalid;
    JsonMap object;
    try {
        object = json::parse(request.body);
    } catch (const std::exception&) {
        throw invalid;
    }
    if (!object.is_object()) throw invalid;
    // The received text is kept beside the parsed object because the proof signs the exact body;
    // serializing the object again could change spacing or key order and break the signature.
    return JsonBody{.rawBody = request.body, .object = std::move(object)};
}

// Missing, non-string and non-canonical values all get the same 400, which names the key but does
// not repeat the value.
std::string LanSyncAuthority::_requiredCanonical(const JsonMap& map, const std::string& key, std::size_t maxLength) {
    const auto it = map.is_object() ? map.find(key) : map.end();
    if (it == map.end() || !it->is_string() || !canonical_id::isCanonical(it->get<std::string>(), maxLength)) {
        throw LanRequestFailure(400, "LAN_FIELD_INVALID", "LAN field " + key + " is invalid.");
    }
    return it->get<std::string>();
}

void LanSyncAuthority::_requireExact(const JsonMap& map, const std::string& key, const std::string& expected) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string() || it->get<std::string>() != expected) {
        throw LanRequestFailure(400, "LAN_SCOPE_MISMATCH", "LAN field " + key + " does not match request scope.");
    }
}

// Absent and null both pass here, unlike in _requireExact; a value that is present must be a
// string equal to the expected one.
void LanSyncAuthority::_requireOptionalExact(const JsonMap& map, const std::string& key, const std::string& expected) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return;
    if (!it->is_string() || it->get<std::string>() != expected) {
        throw LanRequestFailure(400, "LAN_PAYLOAD_SCOPE_MISMATCH",
                                "LAN payload field " + key + " does not match request scope.");
    }
}

const LanTrustedDeviceRecord& LanSyncAuthority::_authorize(Exchange& exchange, const std::string& tenantId,
                                                           const std::string& storeId, const std::string& branchId,
                                                           const std::string& deviceId, const std::string& rawBody) {
    // Precedes the lookup, so a 403 leaves claimed and nonce empty and goes out unsigned. A peer
    // giving this register's own device id is refused as well.
    if (tenantId != _syncContext.tenantId || storeId != _syncContext.storeId || branchId != _syncContext.branchId ||
        deviceId == _syncContext.deviceId) {
        throw LanRequestFailure(403, "LAN_SCOPE_FORBIDDEN", "LAN peer scope is not authorized by this main register.");
    }
    const DateTime now = _clock.nowUtc();
    // All five arguments are strings, so a swapped pair would still compile: this register's
    // device id goes first, the client's third.
    const std::optional<LanTrustedDeviceRecord> record =
        _store.getLanTrustedDevice(_syncContext.deviceId, branchId, deviceId, storeId, tenantId);
    const LanHttpRequest& request = exchange.request;
    // A refusal is signed only for a till that proved itself: its trust lapsed or its clock drifted, but the
    // request is its own. Anybody else's request gets its refusal unsigned, which settles nothing on a till.
    if (record && LanRequestProof::signatureHolds(request.method, request.target, request.headers, rawBody,
                                                  record->tokenSha256)) {
        exchange.nonce = LanRequestProof::singleHeader(request.headers, LanRequestProof::kNonceHeader);
        exchange.claimed = record;
    }
    // An inactive record whose signature held has set claimed above, so this 401 is signed; with
    // no record it is not.
    if (!record || !record->isActiveAt(now)) {
        throw LanRequestFailure(401, "LAN_TRUST_REJECTED", "LAN peer trust is expired or revoked.");
    }
    // Adds what signatureHolds leaves out, the clock window and the single use of the nonce. The
    // store takes the nonce first and the trust id last, the reverse of the callback.
    LanRequestProof::verify(request.method, request.target, request.headers, rawBody, *record, now,
                            [this](const std::string& trustId, const std::string& nonce, const DateTime& at) {
                                return _store.claimLanRequestNonce(nonce, at, trustId);
                            });
    exchange.nonce = LanRequestProof::singleHeader(request.headers, LanRequestProof::kNonceHeader);
    // Set only after verify returns, so a failure later in the route is still signed and marked
    // proven. The returned reference points into the exchange and holds while its trust is left
    // alone.
    exchange.trust = record;
    return *exchange.trust;
}

// One receipt stands for one change, so the idempotency key is also the only applied mutation id.
// Status and time are not part of the receipt id.
JsonMap LanSyncAuthority::_receipt(const std::string& tenantId, const std::string& storeId,
                                   const std::string& branchId, const std::string& deviceId,
                                   const std::string& idempotencyKey, const std::string& fingerprint,
                                   const std::string& status, const DateTime& processedAt) const {
    JsonMap receipt = JsonMap::object();
    receipt["receiptId"] = lanReceiptId(tenantId, storeId, branchId, deviceId, idempotencyKey, fingerprint);
    receipt["tenantId"] = tenantId;
    receipt["storeId"] = storeId;
    receipt["branchId"] = branchId;
    receipt["deviceId"] = deviceId;
    receipt["idempotencyKey"] = idempotencyKey;
    receipt["requestFingerprint"] = fingerprint;
    receipt["status"] = status;
    receipt["mutationCount"] = 1;
    receipt["appliedMutationIds"] = JsonMap::array({idempotencyKey});
    receipt["conflictIds"] = JsonMap::array();
    receipt["processedAt"] = processedAt.toUtc().toIso8601();
    return receipt;
}

// syncedAt is the time of this answer, while processedAt inside the receipt is the time given for
// the change. The receipt must hold a string receiptId, since indexing a const JSON object with a
// missing key is undefined.
LanHttpAnswer LanSyncAuthority::_receiptAnswer(const JsonMap& receipt, const DateTime& answeredAt) const {
    const std::string syncedAt = answeredAt.toUtc().toIso8601();
    JsonMap body = JsonMap::object();
    body["syncReceiptId"] = receipt["receiptId"];
    body["syncedAt"] = syncedAt;
    body["receipt"] = receipt;
    LanHttpAnswer answer = _json(200, body);
    answer.headers.emplace_back("x-sync-receipt-id", receipt["receiptId"].get<std::string>());
    answer.headers.emplace_back("x-synced-at", syncedAt);
    return answer;
}

LanHttpAnswer LanSyncAuthority::_health() const {
    JsonMap body = JsonMap::object();
    body["status"] = "ok";
    body["transport"] = "lan";
    return _json(200, body);
}

}  // namespace pos
