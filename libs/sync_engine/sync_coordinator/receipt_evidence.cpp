/*
 * Checks that a receipt sent by the remote side proves the outcome of exactly one queued mutation.
 * A push result enters through the last method, which parses the response body, rebuilds the
 * request from the task and runs the receipt through the smaller checks; receipt lookup runs
 * listed receipts through the same checks for scope, identity, timestamp and mutation evidence. A
 * mismatch ends in a FormatException, except that the scope check returns false and leaves the
 * throw to its caller. Nothing is stored here, so a failed check leaves no partial state behind.
 */
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/json_text.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "sync_engine/port/receipt_time.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// The type test matters because the JSON library compares numbers by value, so 1.0 == 1 would pass
// without it. A missing member, the string "1" and true give false as well.
bool isIntegerOne(const JsonMap* value) { return value && value->is_number_integer() && *value == 1; }

}  // namespace

// Absence has to agree on both sides. With an expected storeId of "s1", a receipt that omits it or
// sends null fails; with no expected storeId, a receipt naming "s1" fails too, while an omitted or
// null one passes.
bool SyncCoordinator::_receiptMatchesTaskScope(const JsonMap& receipt, const RemoteSyncRequest& request) {
    const struct {
        const char* key;
        const std::optional<std::string>& expected;
    } scope[] = {{"tenantId", request.tenantId},
                 {"storeId", request.storeId},
                 {"branchId", request.branchId},
                 {"deviceId", request.deviceId}};
    for (const auto& [key, expected] : scope) {
        const JsonMap* value = fields::findMember(receipt, key);
        if (!value || value->is_null()) {
            if (expected) return false;
            continue;
        }
        if (!expected || !value->is_string() || value->get<std::string>() != *expected) return false;
    }
    return true;
}

// Reads the identity under three accepted names. Each name that is present must hold a canonical
// string, and all of them must agree: receiptId "A" with id "A" yields "A", while receiptId "A"
// with id "B" throws. A receipt with none of the names throws after the loop.
std::string SyncCoordinator::_requireRemoteReceiptId(const JsonMap& receipt) {
    std::optional<std::string> id;
    for (const char* key : {"receiptId", "id", "syncReceiptId"}) {
        const JsonMap* value = fields::findMember(receipt, key);
        if (!value) continue;
        if (!value->is_string() || !canonical_id::isCanonical(value->get<std::string>())) {
            throw FormatException("Remote sync receipt identity must be canonical.");
        }
        if (id && *id != value->get<std::string>()) {
            throw FormatException("Remote sync receipt identity aliases conflict.");
        }
        id = value->get<std::string>();
    }
    if (!id) throw FormatException("Remote sync receipt must include a canonical receipt identity.");
    return *id;
}

// Works like the identity check over five timestamp names, but compares moments instead of text. A
// receipt whose createdAt and processedAt are different instants is therefore refused, not
// resolved by picking the first.
DateTime SyncCoordinator::_requireRemoteReceiptTimestamp(const JsonMap& receipt) {
    std::optional<DateTime> instant;
    for (const char* key : {"processedAt", "processedAtIso", "appliedAt", "createdAt", "updatedAt"}) {
        const JsonMap* value = fields::findMember(receipt, key);
        if (!value) continue;
        const ReceiptTime time = ReceiptTime::parse(*value);
        // Each fault throws, so time.instant is dereferenced below only after a successful parse.
        switch (time.fault) {
            case ReceiptTime::Fault::notCanonicalText:
                throw FormatException("Remote sync receipt timestamp must be canonical UTC.");
            case ReceiptTime::Fault::notAnInstant:
                throw FormatException("Remote sync receipt timestamp must be a real UTC instant.");
            case ReceiptTime::Fault::notRealCanonical:
                throw FormatException("Remote sync receipt timestamp must be a real canonical UTC instant.");
            case ReceiptTime::Fault::none:
                break;
        }
        if (instant && !instant->isAtSameMomentAs(*time.instant)) {
            throw FormatException("Remote sync receipt timestamp aliases conflict.");
        }
        instant = time.instant;
    }
    if (!instant) throw FormatException("Remote sync receipt must include a canonical UTC timestamp.");
    return *instant;
}

void SyncCoordinator::_requireRemoteReceiptRequestFingerprint(const JsonMap& receipt, const std::string& expected) {
    const JsonMap* value = fields::findMember(receipt, "requestFingerprint");
    if (!value || !value->is_string()) {
        throw FormatException("Remote sync receipt requestFingerprint must be canonical.");
    }
    const std::string& fingerprint = value->get_ref<const std::string&>();
    // Shape is tested before equality so the two failures get different messages. Against an
    // expected value of 8 characters, a 7-character one is reported as not canonical, and a clean
    // 8-character one with other content as not matching the queued mutation.
    if (fingerprint.empty() || fingerprint.size() != expected.size() || text::trim(fingerprint) != fingerprint ||
        text::hasControlCharacters(fingerprint)) {
        throw FormatException("Remote sync receipt requestFingerprint must be canonical.");
    }
    if (fingerprint != expected) {
        throw FormatException("Remote sync receipt requestFingerprint does not match the exact queued mutation.");
    }
}

// Evidence of success: the fingerprint of the queued request, a count of one, this mutation as the
// single applied ID and an empty conflict list. An omitted conflictIds fails, because the list
// must be there to state that nothing conflicted.
void SyncCoordinator::_requireRemoteReceiptMutationEvidence(const JsonMap& receipt, const std::string& mutationId,
                                                            const std::string& expectedFingerprint) {
    _requireRemoteReceiptRequestFingerprint(receipt, expectedFingerprint);
    if (!isIntegerOne(fields::findMember(receipt, "mutationCount"))) {
        throw FormatException("Remote sync receipt must acknowledge exactly one mutation.");
    }
    const JsonMap* applied = fields::findMember(receipt, "appliedMutationIds");
    // The size test has to come before the index, since reading element 0 of an empty constant
    // array is undefined. Comparing JSON values also rejects an ID sent as a number without a
    // separate type test.
    if (!applied || !applied->is_array() || applied->size() != 1 || (*applied)[0] != JsonMap(mutationId)) {
        throw FormatException("Remote sync receipt does not acknowledge the exact queued mutation ID.");
    }
    const JsonMap* conflicts = fields::findMember(receipt, "conflictIds");
    if (!conflicts || !conflicts->is_array() || !conflicts->empty()) {
        throw FormatException("Remote sync success receipt cannot contain conflict evidence.");
    }
}

// The mirror image of the success evidence: the same fingerprint and count, but an empty applied
// list and one canonical conflict ID. No receipt can satisfy both methods, as one needs an applied
// ID and the other forbids it.
void SyncCoordinator::_requireRemoteReceiptConflictEvidence(const JsonMap& receipt,
                                                            const std::string& expectedFingerprint) {
    _requireRemoteReceiptRequestFingerprint(receipt, expectedFingerprint);
    if (!isIntegerOne(fields::findMember(receipt, "mutationCount"))) {
        throw FormatException("Remote sync conflict receipt must describe exactly one mutation.");
    }
    const JsonMap* applied = fields::findMember(receipt, "appliedMutationIds");
    if (!applied || !applied->is_array() || !applied->empty()) {
        throw FormatException("Remote sync conflict receipt cannot contain applied mutation IDs.");
    }
    const JsonMap* conflicts = fields::findMember(receipt, "conflictIds");
    if (!conflicts || !conflicts->is_array() || conflicts->size() != 1) {
        throw FormatException("Remote sync conflict receipt must contain exactly one conflict ID.");
    }
    // The string test guards the conversion after it, which would otherwise throw the JSON
    // library's own type error instead of a FormatException.
    if (!(*conflicts)[0].is_string() || !canonical_id::isCanonical((*conflicts)[0].get<std::string>())) {
        throw FormatException("Remote sync conflict receipt conflict ID must be canonical.");
    }
}

// Takes a port's claim of success and returns the receipt details only when the response body
// supports it. The transport status and body are tested first, then the receipt against the task,
// and last the port's own summary against the receipt.
SyncCoordinator::ValidatedPushTaskReceipt SyncCoordinator::_requirePushResultReceiptEvidence(
    const SyncTask& task, const SyncPushResult& result) {
    if (result.statusCode < 200 || result.statusCode > 299) {
        throw FormatException("Remote sync port success must include the exact successful transport status.");
    }
    if (text::isBlank(result.responseBody)) {
        throw FormatException("Remote sync port success must include durable receipt evidence.");
    }
    JsonMap body;
    try {
        body = json::parse(result.responseBody);
    } catch (const FormatException&) {
        throw FormatException("Remote sync port success receipt evidence must be valid JSON.");
    }
    if (!body.is_object()) throw FormatException("Remote sync port success must include a receipt response object.");
    // This pointer refers into body, so body must stay alive and unchanged until the result is
    // built.
    const JsonMap* receipt = fields::findMember(body, "receipt");
    if (!receipt || !receipt->is_object()) {
        throw FormatException("Remote sync port success must include a durable receipt object.");
    }
    // Mutation ID, scope and fingerprint are derived again from the queued task, so the reply is
    // measured against local data and not against itself.
    const RemoteSyncRequest request = _remote->pushRequestFor(task);
    const std::string mutationId = request.mutationId();
    const JsonMap* key = fields::findMember(*receipt, "idempotencyKey");
    if (!key || *key != JsonMap(mutationId)) {
        throw FormatException("Remote sync port receipt does not match the queued idempotency key.");
    }
    const JsonMap* status = fields::findMember(*receipt, "status");
    // The match is exact, so "applied" fails, and so does CONFLICT, which is no success.
    if (!status || (*status != JsonMap("APPLIED") && *status != JsonMap("DUPLICATE"))) {
        throw FormatException("Remote sync port receipt must have canonical APPLIED or DUPLICATE status.");
    }
    if (!_receiptMatchesTaskScope(*receipt, request)) {
        throw FormatException("Remote sync port receipt is outside the queued task scope.");
    }
    const std::string receiptId = _requireRemoteReceiptId(*receipt);
    const DateTime timestamp = _requireRemoteReceiptTimestamp(*receipt);
    _requireRemoteReceiptMutationEvidence(*receipt, mutationId, request.requestFingerprint());
    // The ID and time that the port reported separately must equal those read from the receipt, so
    // callers cannot end up with two versions of one acknowledgement.
    if (result.receiptId != receiptId) {
        throw FormatException("Remote sync port acknowledgement ID conflicts with durable receipt evidence.");
    }
    if (!result.syncedAt.isUtc()) throw FormatException("Remote sync port acknowledgement timestamp must use UTC.");
    if (!result.syncedAt.isAtSameMomentAs(timestamp)) {
        throw FormatException("Remote sync port acknowledgement timestamp conflicts with durable receipt evidence.");
    }
    return {.receipt = *receipt,
            .receiptId = receiptId,
            .timestamp = timestamp,
            .statusCode = result.statusCode,
            .status = status->get<std::string>()};
}

}  // namespace pos
