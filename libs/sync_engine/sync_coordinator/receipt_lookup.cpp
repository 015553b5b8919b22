/*
 * Asks the remote side whether a queued task already has a receipt, so a push can be reconciled
 * with what was processed before. The lookup request is derived from the task's push request,
 * receipts are read page by page, and each relevant one goes through the coordinator's shared
 * receipt checks. Repeated receipts must tell the same story before the first is returned. A
 * conflict receipt leaves as a rejection, and cancellation is tested again around each remote
 * call.
 */
#include <nlohmann/json.hpp>
#include <set>

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/json_text.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// With 200 receipts asked for per page, a lookup covers up to 20 * 200 = 4000 before it gives up
// with an error.
constexpr int kMaxReceiptPages = 20;
constexpr std::int64_t kReceiptPageSize = 200;

// The context ID only fills a gap in the lookup request. Returned receipts are still compared with
// the push request's own IDs.
std::string lookupScopeId(const std::optional<std::string>& sentId, const std::string& contextId) {
    if (sentId && !text::isBlank(*sentId)) return *sentId;
    return contextId;
}

// Turns an absent member into JSON null, so omitted and null scope IDs produce the same evidence
// text.
JsonMap optionalMember(const JsonMap& object, const char* key) {
    const JsonMap* value = fields::findMember(object, key);
    return value ? *value : JsonMap();
}

}  // namespace

// Tells a missing receipt route from a real refusal. 405 and 501 are enough alone, but a 404 may
// concern something else and needs a known code or a telling message: "Receipt endpoint not found"
// counts, "Store not found" does not.
bool SyncCoordinator::_isReceiptLookupEndpointUnsupported(const RemoteSyncRejectedException& rejection) {
    if (rejection.statusCode() == 405 || rejection.statusCode() == 501) return true;
    if (rejection.statusCode() != 404) return false;
    const std::string code = normalizedRemoteCode(rejection.code().value_or(""));
    if (code == "endpoint_not_found" || code == "route_not_found" || code == "unsupported_endpoint" ||
        code == "not_implemented") {
        return true;
    }
    const std::string message = text::asciiLower(text::trim(rejection.message()));
    auto has = [&](const char* word) { return message.find(word) != std::string::npos; };
    return has("receipt") && (has("endpoint") || has("route")) &&
           (has("not available") || has("not found") || has("unsupported") || has("not implemented"));
}

// Both parameters are taken by value because the coroutine uses them after suspending, when a
// caller's objects could be gone. An empty result means the task has no key, the route is missing
// or no listed receipt has a decisive status.
QCoro::Task<std::optional<SyncCoordinator::RemoteReceiptMatch>> SyncCoordinator::_findRemoteReceiptForTask(
    SyncTask task, Cancellation cancellation) {
    cancellation->throwIfCancelled();
    if (!task.idempotencyKey) co_return std::nullopt;
    const std::string key = *task.idempotencyKey;
    if (!canonical_id::isCanonical(key)) {
        throw FormatException("Sync task idempotency key must be canonical before receipt reconciliation.");
    }
    // This reference keeps one port alive across the awaits, so the push request and all pages
    // come from the same port even if the member is replaced meanwhile.
    const std::shared_ptr<RemotePullLookupPort> remote = _remote;
    // Looked up under the scope the port pushes the task with, so the receipt found is the one a push would get.
    const RemoteSyncRequest pushRequest = remote->pushRequestFor(task);
    // The cursor is left out for the first page; it is the one field the loop changes afterwards.
    RemotePullRequest request{
        .tenantId = lookupScopeId(pushRequest.tenantId, _syncContext.tenantId),
        .storeId = lookupScopeId(pushRequest.storeId, _syncContext.storeId),
        .branchId = lookupScopeId(pushRequest.branchId, _syncContext.branchId),
        .deviceId = lookupScopeId(pushRequest.deviceId, _syncContext.deviceId),
        .sinceRevision = "0",
        .limit = kReceiptPageSize,
        .idempotencyKey = key,
    };
    const std::string fingerprint = pushRequest.requestFingerprint();
    const std::string mutationId = pushRequest.mutationId();

    std::optional<RemoteReceiptMatch> match;
    std::optional<std::string> evidence;
    std::set<std::string> seenCursors;
    bool hasMore = true;
    // Running out of pages leaves hasMore true, which the check after the loop turns into an
    // error. A last allowed page that reports no more still succeeds.
    for (int page = 0; page < kMaxReceiptPages && hasMore; ++page) {
        cancellation->throwIfCancelled();
        RemoteReceiptListResponse response;
        std::exception_ptr failure;
        try {
            response = co_await remote->listReceiptsCancellable(request, cancellation);
        } catch (...) {
            failure = std::current_exception();
        }
        bool routeMissing = false;
        if (failure) {
            // Rethrowing here lets the handler pick out rejections; a failure of another type
            // passes through to the caller unchanged.
            try {
                std::rethrow_exception(failure);
            } catch (const RemoteSyncRejectedException& rejection) {
                // When the run was cancelled too, that is reported in preference to the rejection.
                cancellation->throwIfCancelled();
                if (!_isReceiptLookupEndpointUnsupported(rejection)) throw;
                routeMissing = true;
            }
        }
        // A side without a receipt route has no receipt to offer: the push goes ahead.
        if (routeMissing) co_return std::nullopt;
        cancellation->throwIfCancelled();
        for (const JsonMap& receipt : response.receipts) {
            // A receipt without the key yields null here and fails as well, whatever its status.
            if (optionalMember(receipt, "idempotencyKey") != JsonMap(key)) {
                throw FormatException("Targeted remote sync receipt lookup returned an unrelated idempotency key.");
            }
            const JsonMap* statusValue = fields::findMember(receipt, "status");
            if (!statusValue || !statusValue->is_string() || statusValue->get<std::string>().empty() ||
                text::trim(statusValue->get<std::string>()) != statusValue->get<std::string>()) {
                throw FormatException("Remote sync receipt status must be a canonical string.");
            }
            const std::string& rawStatus = statusValue->get_ref<const std::string&>();
            const std::string status = text::asciiUpper(rawStatus);
            // Other statuses are skipped before the case check. "PENDING" is passed over, while
            // "Applied" is recognised by its uppercase form and then refused for its spelling.
            if (status != "APPLIED" && status != "DUPLICATE" && status != "CONFLICT") continue;
            if (status != rawStatus) throw FormatException("Remote sync receipt status must be canonical uppercase.");
            if (!_receiptMatchesTaskScope(receipt, pushRequest)) {
                throw FormatException("Remote sync receipt is outside the requested sync scope.");
            }
            const std::string receiptId = _requireRemoteReceiptId(receipt);
            const DateTime timestamp = _requireRemoteReceiptTimestamp(receipt);
            // The conflict must carry valid evidence for this request before it is believed. It
            // then ends the lookup at once, even if an earlier receipt matched.
            if (status == "CONFLICT") {
                _requireRemoteReceiptConflictEvidence(receipt, fingerprint);
                throw RemoteSyncRejectedException::conflictReceipt();
            }
            _requireRemoteReceiptMutationEvidence(receipt, mutationId, fingerprint);
            // Reduces a receipt to the fields that matter, with identity and time already resolved
            // from their aliases. Two copies that differ only in alias names or extra members
            // compare equal; APPLIED beside DUPLICATE does not.
            JsonMap text = JsonMap::object();
            text["receiptId"] = receiptId;
            text["tenantId"] = optionalMember(receipt, "tenantId");
            text["storeId"] = optionalMember(receipt, "storeId");
            text["branchId"] = optionalMember(receipt, "branchId");
            text["deviceId"] = optionalMember(receipt, "deviceId");
            text["idempotencyKey"] = key;
            text["requestFingerprint"] = fingerprint;
            text["mutationId"] = mutationId;
            text["status"] = status;
            text["timestamp"] = timestamp.toIso8601();
            const std::string receiptEvidence = json::compact(text);
            if (evidence && *evidence != receiptEvidence) {
                throw FormatException(
                    "Remote sync receipt list contains conflicting evidence for one idempotency key.");
            }
            evidence = receiptEvidence;
            if (!match) {
                match = RemoteReceiptMatch{.receipt = receipt, .statusCode = response.statusCode, .status = status};
            } else if (match->statusCode != response.statusCode || match->status != status) {
                throw FormatException("Remote sync receipt list contains conflicting transport or outcome evidence.");
            }
        }
        hasMore = response.hasMore;
        if (!hasMore) break;
        const std::optional<std::string> cursor = text::trimToNull(response.nextCursor);
        if (!cursor) {
            throw FormatException("Remote sync receipt list response must include nextCursor when hasMore is true.");
        }
        // Guards against paging in circles: cursors A, B, A stop at the second A instead of using
        // up the page limit.
        if (!seenCursors.insert(*cursor).second) {
            throw FormatException("Remote sync receipt list cursor repeated before the result set was exhausted.");
        }
        request.cursor = *cursor;
    }
    if (hasMore) throw FormatException("Remote sync receipt list exceeded the maximum reconciliation page count.");
    co_return match;
}

}  // namespace pos
