/*
 * Turns a refusing HTTP answer into one exception that tells the caller whether to retry.
 * buildSyncRejectedException finds the nested error object, reads values from it before the top
 * level, settles the operation identity and then decides on the retry. A code, message or
 * retryable flag of the wrong type is ignored, but a bad structured text field or operation
 * identity throws a different exception in place of the refusal.
 */
#include "sync_engine/port/remote_sync_errors.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {

namespace {

// Takes null and non-objects so that lookups can be chained without tests between them. The result
// points into the object and lives only as long as it does. A member that holds JSON null is
// returned as found, not as nullptr.
const JsonMap* memberOf(const JsonMap* object, const char* key) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

void readText(const JsonMap& map, const char* key, std::string& field) {
    const auto it = map.find(key);
    // A missing or null field keeps the default already in place; only a value of another type is
    // malformed.
    if (it == map.end() || it->is_null()) return;
    if (!it->is_string()) throw FormatException(std::string("Remote structured sync error field ") + key +
                                                " must be a string.");
    field = it->get<std::string>();
}

// Only a JSON true counts: the text "true" and the number 1 both read as false.
bool isTrue(const JsonMap& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

// The code must stay readable in this text: it is stored as the task's last error, and
// mentionsLanTrustRefusal searches such stored text for codes.
std::string rejectedText(std::int64_t status, bool retryable, const std::string& message,
                         const std::optional<std::string>& code, const std::optional<std::string>& uri) {
    std::string text = "RemoteSyncRejectedException(statusCode: " + std::to_string(status) +
                       ", retryable: " + (retryable ? "true" : "false");
    if (code) text += ", code: " + *code;
    text += ", message: " + message;
    if (uri) text += ", uri: " + *uri;
    return text + ")";
}

// Punctuation is allowed after the first character only, so "req-1:a" passes and "-req" does not.
bool isOperationIdCharacter(char c, bool first) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return alnum || (!first && (c == '.' || c == '_' || c == ':' || c == '-'));
}

bool isCanonicalOperationId(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (!isOperationIdCharacter(id[i], i == 0)) return false;
    }
    return true;
}

std::optional<std::string> resolveRemoteOperationId(const std::optional<std::string>& header, const JsonMap* body,
                                                    const JsonMap* nested, const std::optional<std::string>& uri) {
    struct Candidate {
        const char* label;
        std::optional<JsonMap> value;
    };
    // A member that is JSON null still yields a value here, so it is refused below as not
    // canonical instead of being skipped as absent.
    auto valueOf = [](const JsonMap* object, const char* key) -> std::optional<JsonMap> {
        const JsonMap* found = memberOf(object, key);
        return found ? std::optional<JsonMap>(*found) : std::nullopt;
    };
    // The header is wrapped as JSON so that it passes through the same checks as the body's
    // members. The labels appear in the error text.
    const std::array<Candidate, 5> candidates = {{
        {"x-request-id", header ? std::optional<JsonMap>(*header) : std::nullopt},
        {"requestId", valueOf(body, "requestId")},
        {"operationId", valueOf(body, "operationId")},
        {"error.requestId", valueOf(nested, "requestId")},
        {"error.operationId", valueOf(nested, "operationId")},
    }};
    std::optional<std::string> accepted;
    // The loop goes on after a match, because all identities present must agree. A header "a1"
    // with requestId "a1" gives "a1"; an operationId "b2" beside them throws. When none is present
    // the result is empty, which is no error.
    for (const Candidate& candidate : candidates) {
        if (!candidate.value) continue;
        if (!candidate.value->is_string() || !isCanonicalOperationId(candidate.value->get<std::string>())) {
            throw HttpFailure(std::string("Remote response ") + candidate.label +
                                  " must be a canonical operation identity.",
                              uri);
        }
        const std::string id = candidate.value->get<std::string>();
        if (accepted && *accepted != id) throw HttpFailure("Remote response operation identity aliases conflict.", uri);
        accepted = id;
    }
    return accepted;
}

}  // namespace

RemoteStructuredSyncError RemoteStructuredSyncError::fromMap(const JsonMap& map) {
    RemoteStructuredSyncError error;
    readText(map, "code", error.code);
    readText(map, "category", error.category);
    readText(map, "severity", error.severity);
    error.retryable = isTrue(map, "retryable");
    error.requiresManagerReview = isTrue(map, "requiresManagerReview");
    readText(map, "supportLabel", error.supportLabel);
    readText(map, "operatorMessage", error.operatorMessage);
    readText(map, "recommendedAction", error.recommendedAction);
    return error;
}

// The base class is built before the members, so its text is made while message and uri still hold
// their values; the moves come after. The constructors below rely on the same order.
HttpFailure::HttpFailure(std::string message, std::optional<std::string> uri)
    : std::runtime_error(uri ? message + ", uri = " + *uri : message), _message(std::move(message)),
      _uri(std::move(uri)) {}

RemoteTransportException::RemoteTransportException(std::string message, std::string uri, bool timedOut)
    : std::runtime_error(message + ", uri = " + uri), _message(std::move(message)), _timedOut(timedOut) {}

RemoteSyncRejectedException::RemoteSyncRejectedException(std::int64_t statusCode, bool retryable, std::string message,
                                                         std::optional<std::string> code,
                                                         std::optional<RemoteStructuredSyncError> structuredError,
                                                         std::optional<std::string> remoteOperationId,
                                                         std::optional<std::string> uri)
    : std::runtime_error(rejectedText(statusCode, retryable, message, code, uri)),
      _statusCode(statusCode),
      _retryable(retryable),
      _message(std::move(message)),
      _code(std::move(code)),
      _structuredError(std::move(structuredError)),
      _remoteOperationId(std::move(remoteOperationId)),
      _uri(std::move(uri)) {}

RemoteSyncRejectedException RemoteSyncRejectedException::conflictReceipt(std::optional<std::string> uri) {
    // The same code goes here and into the exception itself, so code() and structuredError() agree
    // for a caller that reads either one.
    RemoteStructuredSyncError structured{
        .code = "sync_conflict_receipt",
        .category = "conflict",
        .severity = "warning",
        .retryable = false,
        .requiresManagerReview = true,
        .supportLabel = "Sell sync conflict",
        .operatorMessage = "The backend recorded a conflict for this exact Sell mutation.",
        .recommendedAction = "Review and resolve the queued Sell mutation before retrying.",
    };
    return RemoteSyncRejectedException(409, false,
                                       "Remote sync receipt reports a mutation conflict requiring manager review.",
                                       "sync_conflict_receipt", std::move(structured), std::nullopt, std::move(uri));
}

std::string RemoteSyncRejectedException::resolutionReason() const {
    if (_code) return "backend rejected as non-retryable (" + *_code + "): " + _message;
    return "backend rejected as non-retryable: " + _message;
}

std::string normalizedRemoteCode(std::string_view code) {
    // The order matters: lowering comes before collapsing, and trimming first keeps outer spaces
    // from becoming underscores. " Token-Expired " ends as "token_expired", which matches the list
    // below.
    return text::collapseNonAsciiAlnum(text::asciiLower(text::trim(code)), '_');
}

bool isAuthOrTokenFailure(std::int64_t statusCode, const std::optional<std::string>& code) {
    if (statusCode == 401) return true;
    static const std::array<std::string_view, 11> kTokenCodes = {
        "missing_access_token", "access_token_missing", "invalid_access_token",   "access_token_invalid",
        "expired_access_token", "access_token_expired", "token_expired",          "invalid_token",
        "unauthorized",         "auth_required",        "authentication_required"};
    const std::string normalized = normalizedRemoteCode(code.value_or(""));
    for (std::string_view tokenCode : kTokenCodes) {
        if (normalized == tokenCode) return true;
    }
    return false;
}

RemoteSyncRejectedException buildSyncRejectedException(const std::optional<std::string>& requestIdHeader,
                                                       const std::optional<JsonMap>& body, std::int64_t statusCode,
                                                       const std::optional<std::string>& uri) {
    const JsonMap* top = body && body->is_object() ? &*body : nullptr;
    const JsonMap* nested = nullptr;
    // An object under "message" wins over one under "error". A message that is plain text does not
    // count as nested, so "error" is then tried.
    if (const JsonMap* message = memberOf(top, "message"); message && message->is_object()) {
        nested = message;
    } else if (const JsonMap* error = memberOf(top, "error"); error && error->is_object()) {
        nested = error;
    }
    // The nested member hides the top-level one even when its type is unusable: a null code inside
    // "error" beats a text code beside it, and the refusal then has no code.
    auto firstOf = [&](const char* key) {
        const JsonMap* value = memberOf(nested, key);
        return value ? value : memberOf(top, key);
    };
    const JsonMap* code = firstOf("code");
    const JsonMap* message = firstOf("message");
    const JsonMap* retryableValue = firstOf("retryable");
    // Unlike the three values above, this is looked up in the nested object only, so a flat body
    // gives no structured error.
    const JsonMap* structured = memberOf(nested, "structuredError");

    std::optional<RemoteStructuredSyncError> structuredError;
    if (structured && structured->is_object()) structuredError = RemoteStructuredSyncError::fromMap(*structured);
    std::optional<std::string> codeText;
    if (code && code->is_string()) codeText = text::trimToNull(code->get<std::string>());
    std::optional<std::string> operationId = resolveRemoteOperationId(requestIdHeader, top, nested, uri);

    bool retryable;
    // The token test comes before the server's own flag: a 401 that says retryable false is still
    // retryable, while a 403 without a token code follows the flag.
    if (isAuthOrTokenFailure(statusCode, codeText)) {
        retryable = true;
    } else if (retryableValue && retryableValue->is_boolean()) {
        retryable = retryableValue->get<bool>();
    } else {
        // With no flag from the server the status decides: time-out, too early, too many requests
        // and server errors may pass with time. So 503 is retryable and 404 is not.
        retryable = statusCode == 408 || statusCode == 425 || statusCode == 429 || statusCode >= 500;
    }
    std::string messageText = "Remote sync failed with HTTP " + std::to_string(statusCode) + ".";
    // If the nested object is the top-level "message" and has no message of its own, the lookup
    // returns that object itself. The type test then keeps the default text.
    if (message && message->is_string() && !text::isBlank(message->get<std::string>())) {
        messageText = text::trim(message->get<std::string>());
    }
    return RemoteSyncRejectedException(statusCode, retryable, std::move(messageText), std::move(codeText),
                                       std::move(structuredError), std::move(operationId), uri);
}

}  // namespace pos
