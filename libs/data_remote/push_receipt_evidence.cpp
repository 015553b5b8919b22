/*
 * Decides whether the JSON body of a push answer proves that the pushed mutation was settled.
 * requirePushReceiptEvidence takes the "receipt" object out of the body and hands it, with the
 * request, the body and two response headers, to an EvidenceCheck. The steps then run in turn:
 * request metadata, fingerprint, status, and last the conflict or the success rules. A step that
 * does not hold throws HttpFailure with the URI, so a returned value means the whole chain passed.
 * A sound CONFLICT receipt also leaves by exception, after the same metadata and fingerprint
 * checks.
 */
#include "data_remote/push_receipt_evidence.h"

#include <nlohmann/json.hpp>

#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "sync_engine/port/receipt_time.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {

namespace {

// One ceiling for the receipt identity, its aliases and the conflict ID, so an alias is judged by
// the same rule as the identity it repeats.
constexpr std::size_t kMaxReceiptIdLength = 512;

// Holds only references, one of them into the parsed body, so an instance must not outlive the
// arguments of the call that made it.
class EvidenceCheck {
public:
    EvidenceCheck(const RemoteSyncRequest& request, const JsonMap& receipt, const JsonMap& body,
                  const PushReceiptHeaders& headers, const std::string& uri)
        : _request(request), _receipt(receipt), _body(body), _headers(headers), _uri(uri) {}

    [[noreturn]] void fail(const std::string& message) const { throw HttpFailure(message, _uri); }

    // Null means the key is absent. A key holding JSON null still comes back as a value and then
    // fails the string, integer and array checks.
    const JsonMap* member(const char* key) const {
        const auto it = _receipt.find(key);
        return it == _receipt.end() ? nullptr : &*it;
    }

    // A null pointer is refused like malformed text, so callers can pass the result of member()
    // straight in and a missing required field fails here.
    std::string canonicalString(const JsonMap* value, const std::string& field, std::size_t limit) const {
        if (!value || !value->is_string() || !canonical_id::isCanonical(value->get<std::string>(), limit)) {
            fail("Remote sync receipt field \"" + field + "\" must be a canonical string.");
        }
        return value->get<std::string>();
    }

    DateTime canonicalTime(const JsonMap& value, const std::string& field) const {
        const ReceiptTime time = ReceiptTime::parse(value);
        if (time.fault == ReceiptTime::Fault::notCanonicalText) {
            fail("Remote sync receipt field \"" + field + "\" must be canonical UTC.");
        }
        // Text of the right form can still yield no instant, hence this second test before the
        // optional is read.
        if (!time.instant) fail("Remote sync receipt field \"" + field + "\" must be a real canonical UTC instant.");
        return *time.instant;
    }

    // A field the request leaves unset or empty is skipped, whatever the receipt says about it.
    // One the request carries must be in the receipt as an identical string: with storeId "s1", a
    // receipt naming "s2" fails, and so does one without storeId.
    void metadata() const {
        const struct {
            const char* key;
            const std::optional<std::string> expected;
        } fields[] = {{"tenantId", _request.tenantId},
                      {"storeId", _request.storeId},
                      {"branchId", _request.branchId},
                      {"deviceId", _request.deviceId},
                      {"idempotencyKey", _request.idempotencyKey}};
        for (const auto& [key, expected] : fields) {
            if (!expected || expected->empty()) continue;
            const JsonMap* value = member(key);
            if (!value || !value->is_string() || value->get<std::string>() != *expected) {
                fail("Remote sync receipt field \"" + std::string(key) + "\" does not match request metadata.");
            }
        }
    }

    // The length limit handed on is the expected fingerprint's own, counted in UTF-16 units. Text
    // that is canonical within it must still match exactly.
    void fingerprint(const std::string& expected) const {
        if (canonicalString(member("requestFingerprint"), "requestFingerprint", text::utf16Length(expected)) !=
            expected) {
            fail("Remote sync receipt requestFingerprint does not match the exact pushed mutation.");
        }
    }

    // The type counts as well as the value: 1 passes, while 1.0, true and "1" do not.
    bool isIntegerOne(const JsonMap* value) const { return value && value->is_number_integer() && *value == 1; }

    bool isEmptyArray(const JsonMap* value) const { return value && value->is_array() && value->empty(); }

    // The identity may stand under several keys, but they must agree. {"receiptId": "r1", "id":
    // "r1"} gives "r1"; with "id": "r2" the aliases conflict, and with none of the keys present
    // the receipt fails.
    std::string identity() const {
        std::optional<std::string> id;
        for (const char* key : {"receiptId", "id", "syncReceiptId"}) {
            const JsonMap* value = member(key);
            if (!value) continue;
            const std::string text = canonicalString(value, key, kMaxReceiptIdLength);
            if (id && *id != text) fail("Remote sync receipt identity aliases conflict.");
            id = text;
        }
        if (!id) fail("Remote sync success receipt must include a canonical receipt identity.");
        return *id;
    }

    // Works like identity(), but compares moments instead of text. The value returned is the last
    // one present, which by then names the same instant as those before it.
    DateTime timestamp() const {
        std::optional<DateTime> instant;
        for (const char* key : {"processedAt", "processedAtIso", "appliedAt", "createdAt", "updatedAt"}) {
            const JsonMap* value = member(key);
            if (!value) continue;
            const DateTime time = canonicalTime(*value, key);
            if (instant && !instant->isAtSameMomentAs(time)) fail("Remote sync receipt timestamp aliases conflict.");
            instant = time;
        }
        if (!instant) fail("Remote sync success receipt must include a canonical UTC timestamp.");
        return *instant;
    }

    // Holds the identity and time found inside the receipt against their copies in the headers and
    // at the top level of the body. A copy may be absent; a present one must be canonical and
    // agree.
    void aliases(const std::string& receiptId, const DateTime& time) const {
        auto bodyMember = [&](const char* key) -> const JsonMap* {
            const auto it = _body.find(key);
            return it == _body.end() ? nullptr : &*it;
        };
        // Header texts are wrapped as JSON strings so that they go through the same checks as body
        // members. The optionals must stay alive while the tables below point into them.
        const std::optional<JsonMap> headerId =
            _headers.syncReceiptId ? std::optional<JsonMap>(*_headers.syncReceiptId) : std::nullopt;
        const struct {
            const char* name;
            const JsonMap* value;
        } ids[] = {{"x-sync-receipt-id", headerId ? &*headerId : nullptr},
                   {"syncReceiptId", bodyMember("syncReceiptId")},
                   {"receiptId", bodyMember("receiptId")}};
        for (const auto& [name, value] : ids) {
            if (!value) continue;
            if (canonicalString(value, name, kMaxReceiptIdLength) != receiptId) {
                fail("Remote sync success identity alias \"" + std::string(name) +
                     "\" conflicts with receipt evidence.");
            }
        }
        const std::optional<JsonMap> headerTime =
            _headers.syncedAt ? std::optional<JsonMap>(*_headers.syncedAt) : std::nullopt;
        const struct {
            const char* name;
            const JsonMap* value;
        } times[] = {{"x-synced-at", headerTime ? &*headerTime : nullptr}, {"syncedAt", bodyMember("syncedAt")}};
        for (const auto& [name, value] : times) {
            if (!value) continue;
            if (!canonicalTime(*value, name).isAtSameMomentAs(time)) {
                fail("Remote sync success timestamp alias \"" + std::string(name) +
                     "\" conflicts with receipt evidence.");
            }
        }
    }

    // Ends in an exception on every path: HttpFailure when the evidence is unsound, the conflict
    // rejection when it holds. A broken conflict receipt is therefore not reported as a real
    // conflict.
    [[noreturn]] void conflict(const std::string& mutationId) const {
        if (!isIntegerOne(member("mutationCount"))) {
            fail("Remote sync conflict receipt must describe exactly one mutation.");
        }
        if (!isEmptyArray(member("appliedMutationIds"))) {
            fail("Remote sync conflict receipt cannot contain applied mutation IDs.");
        }
        const JsonMap* conflicts = member("conflictIds");
        if (!conflicts || !conflicts->is_array() || conflicts->size() != 1) {
            fail("Remote sync conflict receipt must contain exactly one conflict ID.");
        }
        canonicalString(&(*conflicts)[0], "conflictIds[0]", kMaxReceiptIdLength);
        // The results are not kept, but computing them makes the receipt prove its identity and
        // time first. The arguments may be evaluated in either order, so a receipt failing both
        // can report either fault.
        aliases(identity(), timestamp());
        // metadata() skips an empty idempotency key, so here the key is required and held against
        // the mutation ID itself.
        const JsonMap* key = member("idempotencyKey");
        if (!key || !key->is_string() || key->get<std::string>() != mutationId) {
            fail("Remote sync conflict receipt does not match the exact mutation ID.");
        }
        throw RemoteSyncRejectedException::conflictReceipt(_uri);
    }

    // Asks for one mutation, its exact ID as the sole applied entry, and a conflictIds array that
    // is present and empty; leaving that array out fails too.
    ValidatedRemoteSyncReceipt success(const std::string& mutationId) const {
        if (!isIntegerOne(member("mutationCount"))) {
            fail("Remote sync success receipt must acknowledge exactly one mutation.");
        }
        const JsonMap* applied = member("appliedMutationIds");
        if (!applied || !applied->is_array() || applied->size() != 1 || !(*applied)[0].is_string() ||
            (*applied)[0].get<std::string>() != mutationId) {
            fail("Remote sync success receipt does not acknowledge the exact mutation ID.");
        }
        if (!isEmptyArray(member("conflictIds"))) fail("Remote sync success receipt cannot contain conflict evidence.");
        ValidatedRemoteSyncReceipt validated{.receiptId = identity(), .syncedAt = timestamp()};
        aliases(validated.receiptId, validated.syncedAt);
        return validated;
    }

private:
    const RemoteSyncRequest& _request;
    const JsonMap& _receipt;
    const JsonMap& _body;
    const PushReceiptHeaders& _headers;
    const std::string& _uri;
};

}  // namespace

ValidatedRemoteSyncReceipt requirePushReceiptEvidence(const RemoteSyncRequest& request,
                                                      const std::optional<JsonMap>& body,
                                                      const PushReceiptHeaders& headers, const std::string& uri) {
    if (!body || !body->is_object()) {
        throw HttpFailure("Remote sync success response must include canonical receipt evidence.", uri);
    }
    const auto receipt = body->find("receipt");
    if (receipt == body->end() || !receipt->is_object()) {
        throw HttpFailure("Remote sync success response must include a receipt object.", uri);
    }
    const EvidenceCheck check(request, *receipt, *body, headers, uri);
    check.metadata();
    const std::string mutationId = request.mutationId();
    check.fingerprint(request.requestFingerprint());
    const std::string status = check.canonicalString(check.member("status"), "status", 32);
    // conflict() does not return, so the lines below see only other statuses.
    if (status == "CONFLICT") check.conflict(mutationId);
    // DUPLICATE needs the same evidence as APPLIED, since success() draws no line between them.
    if (status != "APPLIED" && status != "DUPLICATE") check.fail("Remote sync receipt status is unsupported.");
    return check.success(mutationId);
}

}  // namespace pos
