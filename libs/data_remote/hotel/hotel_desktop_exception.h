/*
 * Defines the exception that hotel requests fail with and the code strings it can carry. The
 * sentence is for display, while the code is what logic branches on: isTransportFailure compares
 * its text with four of the constants below, and a failure with another code or with none is not a
 * lost connection. A new constant therefore counts as a lost connection only once
 * isTransportFailure lists it too.
 */
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pos {

// Shown whenever the hotel service cannot be reached and no cached state answers instead.
inline constexpr std::string_view kHotelOfflineMessage =
    "Hotel is offline. Use the last verified local property state or reconnect to refresh.";

// The one failure of the hotel requests: a sentence for the user, and an upper-snake code when the failure has one.
class HotelDesktopException : public std::runtime_error {
public:
    // Leaving out code is how the hotel_read readers report a missing or invalid field, so such a
    // failure never leads to the offline fallback.
    explicit HotelDesktopException(std::string message, std::optional<std::string> code = std::nullopt);
    const std::string& message() const noexcept { return _message; }
    const std::optional<std::string>& code() const noexcept { return _code; }
    // The four codes of a lost connection, on which callers fall back to the offline cache and queue.
    bool isTransportFailure() const;

private:
    // Kept beside the text in std::runtime_error so message() can hand out a std::string
    // reference, valid as long as the exception object lives.
    std::string _message;
    std::optional<std::string> _code;
};

namespace hotel_code {
// For a malformed path: no leading slash, a forbidden character, or a dot segment. A well-formed
// path under another prefix gets kPathRejected instead.
inline constexpr const char* kPathInvalid = "HOTEL_DESKTOP_PATH_INVALID";
inline constexpr const char* kPathRejected = "HOTEL_DESKTOP_PATH_REJECTED";
inline constexpr const char* kOriginRejected = "HOTEL_DESKTOP_ORIGIN_REJECTED";
// Counted as a transport failure although nothing was sent: without a token the hotel cannot be
// asked.
inline constexpr const char* kAccessTokenMissing = "HOTEL_DESKTOP_ACCESS_TOKEN_MISSING";
inline constexpr const char* kTimeout = "HOTEL_DESKTOP_TIMEOUT";
inline constexpr const char* kOffline = "HOTEL_DESKTOP_OFFLINE";
// Raised for a protocol failure of the exchange, not for an HTTP error status; a status such as
// 403 becomes the server's own message and code.
inline constexpr const char* kHttpFailure = "HOTEL_DESKTOP_HTTP_FAILURE";
inline constexpr const char* kResponseTooLarge = "HOTEL_DESKTOP_RESPONSE_TOO_LARGE";
inline constexpr const char* kResponseEncodingInvalid = "HOTEL_DESKTOP_RESPONSE_ENCODING_INVALID";
// Covers a 2xx answer that is not a JSON object, and a room lookup without a list of rows.
inline constexpr const char* kPosResponseInvalid = "HOTEL_POS_RESPONSE_INVALID";
inline constexpr const char* kScopeMismatch = "HOTEL_DESKTOP_SCOPE_MISMATCH";
inline constexpr const char* kLanOperatorRequired = "LAN_HOTEL_OPERATOR_REQUIRED";
inline constexpr const char* kLanResponseTooLarge = "LAN_HOTEL_RESPONSE_TOO_LARGE";
inline constexpr const char* kLanResponseInvalid = "LAN_HOTEL_RESPONSE_INVALID";
inline constexpr const char* kLanRejected = "LAN_HOTEL_REJECTED";
inline constexpr const char* kLanScopeMismatch = "LAN_HOTEL_SCOPE_MISMATCH";
inline constexpr const char* kLanPermissionRequired = "LAN_HOTEL_PERMISSION_REQUIRED";
inline constexpr const char* kLanOperatorRejected = "LAN_HOTEL_OPERATOR_REJECTED";
inline constexpr const char* kLanRbacRejected = "LAN_HOTEL_RBAC_REJECTED";
inline constexpr const char* kLanNotHydrated = "LAN_HOTEL_NOT_HYDRATED";
inline constexpr const char* kOfflineSnapshotMissing = "HOTEL_OFFLINE_SNAPSHOT_MISSING";
inline constexpr const char* kOfflineWriteUnsupported = "HOTEL_OFFLINE_WRITE_UNSUPPORTED";
inline constexpr const char* kModuleDisabled = "HOTEL_MODULE_DISABLED";
inline constexpr const char* kBoundaryOverrideRejected = "HOTEL_DESKTOP_BOUNDARY_OVERRIDE_REJECTED";
inline constexpr const char* kOfflineNotReady = "HOTEL_OFFLINE_NOT_READY";
inline constexpr const char* kLocalPermissionDenied = "HOTEL_DESKTOP_LOCAL_PERMISSION_DENIED";
inline constexpr const char* kPermissionDenied = "HOTEL_DESKTOP_PERMISSION_DENIED";
inline constexpr const char* kReplayFailed = "HOTEL_REPLAY_FAILED";
inline constexpr const char* kPosPermissionDenied = "HOTEL_POS_PERMISSION_DENIED";
inline constexpr const char* kPosStayNotActive = "HOTEL_POS_STAY_NOT_ACTIVE";
inline constexpr const char* kPosResponseMismatch = "HOTEL_POS_RESPONSE_MISMATCH";
inline constexpr const char* kPosCurrencyMismatch = "HOTEL_POS_CURRENCY_MISMATCH";
}  // namespace hotel_code

}  // namespace pos
