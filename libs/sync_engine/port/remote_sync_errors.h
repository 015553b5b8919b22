#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core_domain/json.h"

// How the other side of the sync (the cloud or a Main register) refuses or fails a call. The coordinator tells
// these apart by kind: a refusal backs off, goes to manager review or is resolved for good; a malformed answer
// and a transport failure back off.
namespace pos {

// The server's description of a refusal for operators; each field has its default when the server omits it.
struct RemoteStructuredSyncError {
    std::string code = "UNKNOWN_REMOTE_SYNC_ERROR";
    std::string category = "backend";
    std::string severity = "error";
    bool retryable = false;
    bool requiresManagerReview = false;
    std::string supportLabel = "Remote sync error";
    std::string operatorMessage = "Remote sync failed.";
    std::string recommendedAction = "Retry or contact support.";

    // A text field present with another JSON type makes the reply malformed (FormatException).
    static RemoteStructuredSyncError fromMap(const JsonMap& map);
};

// A request the client refused to send, or a success answer that does not hold up. what(): the message, then
// ", uri = " and the URI when there is one. The URI never carries user info.
class HttpFailure : public std::runtime_error {
public:
    explicit HttpFailure(std::string message, std::optional<std::string> uri = std::nullopt);
    const std::string& message() const noexcept { return _message; }
    const std::optional<std::string>& uri() const noexcept { return _uri; }

private:
    std::string _message;
    std::optional<std::string> _uri;
};

// The connection failed or an answer did not come in time. Its text names the host, so the coordinator never
// reads scope words in it.
class RemoteTransportException : public std::runtime_error {
public:
    RemoteTransportException(std::string message, std::string uri, bool timedOut);
    const std::string& message() const noexcept { return _message; }
    bool timedOut() const noexcept { return _timedOut; }

private:
    std::string _message;
    bool _timedOut;
};

// Remote work that ran past its deadline; what() is the message.
class RemoteDeadlineExceededException : public std::runtime_error {
public:
    RemoteDeadlineExceededException(const std::string& message, std::chrono::milliseconds duration)
        : std::runtime_error(message), _duration(duration) {}
    std::chrono::milliseconds duration() const noexcept { return _duration; }

private:
    std::chrono::milliseconds _duration;
};

// A status outside 200-299, or a push receipt that reports a conflict. what() is the toString form the
// coordinator stores as the task's last error.
class RemoteSyncRejectedException : public std::runtime_error {
public:
    RemoteSyncRejectedException(std::int64_t statusCode, bool retryable, std::string message,
                                std::optional<std::string> code = std::nullopt,
                                std::optional<RemoteStructuredSyncError> structuredError = std::nullopt,
                                std::optional<std::string> remoteOperationId = std::nullopt,
                                std::optional<std::string> uri = std::nullopt);

    // The fixed refusal of a receipt that reports a conflict: 409, not retryable, for manager review.
    static RemoteSyncRejectedException conflictReceipt(std::optional<std::string> uri = std::nullopt);

    std::int64_t statusCode() const noexcept { return _statusCode; }
    bool retryable() const noexcept { return _retryable; }
    const std::string& message() const noexcept { return _message; }
    const std::optional<std::string>& code() const noexcept { return _code; }
    const std::optional<RemoteStructuredSyncError>& structuredError() const noexcept { return _structuredError; }
    const std::optional<std::string>& remoteOperationId() const noexcept { return _remoteOperationId; }
    const std::optional<std::string>& uri() const noexcept { return _uri; }

    // "backend rejected as non-retryable (<code>): <message>", without the parenthesis when there is no code.
    std::string resolutionReason() const;

private:
    std::int64_t _statusCode;
    bool _retryable;
    std::string _message;
    std::optional<std::string> _code;
    std::optional<RemoteStructuredSyncError> _structuredError;
    std::optional<std::string> _remoteOperationId;
    std::optional<std::string> _uri;
};

// Trimmed, lower-cased, every run of characters other than a-z and 0-9 one "_".
std::string normalizedRemoteCode(std::string_view code);
// Status 401, or a code that normalises to one of the token-failure codes: a fresh token can cure these.
bool isAuthOrTokenFailure(std::int64_t statusCode, const std::optional<std::string>& code);

// The refusal the server's answer describes: flat bodies, an "error" object, or an object under "message".
// A malformed or conflicting operation identity raises HttpFailure with the URI in its place; a malformed
// structured error raises FormatException.
RemoteSyncRejectedException buildSyncRejectedException(const std::optional<std::string>& requestIdHeader,
                                                       const std::optional<JsonMap>& body, std::int64_t statusCode,
                                                       const std::optional<std::string>& uri);

}  // namespace pos
