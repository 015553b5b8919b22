#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_domain/entities/lan_trusted_device_record.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// The proof a client register adds to every request to its Main register, and the Main register's signature on
// every answer to a proven request. Both are HMAC-SHA256 keyed with the ASCII of the SHA-256 hex of the pairing
// token: the client derives the key from its token, the Main register holds only the hash.
class LanRequestProof {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::string_view kVersionHeader = "x-lan-proof-version";
    static constexpr std::string_view kTimestampHeader = "x-lan-timestamp";
    static constexpr std::string_view kNonceHeader = "x-lan-nonce";
    static constexpr std::string_view kSignatureHeader = "x-lan-signature";
    static constexpr std::string_view kAnswerSignatureHeader = "x-lan-answer-signature";
    static constexpr std::int64_t kClockWindowMillis = 300'000;

    // The four headers, in order, for the exact body text sent (empty for GET) and the request URI (absolute or
    // a bare target); the URI's path and query are signed as it encodes them.
    static Headers headersFor(const std::string& body, const std::string& method, const std::string& token,
                              const std::string& uri, const Clock& clock = SystemClock::instance());
    static std::string signatureForTokenHash(const std::string& body, const std::string& method,
                                             const std::string& nonce, const std::string& timestamp,
                                             const std::string& tokenHash, const std::string& uri);
    static std::string canonicalRequest(const std::string& body, const std::string& method, const std::string& nonce,
                                        const std::string& timestamp, const std::string& uri);
    // 18 secure random bytes in base64url without padding.
    static std::string newNonce();
    // A bare target ("/path?query") unchanged; of an absolute URI the path with its query as QUrl encodes them,
    // which is what the HTTP client sends as the request target.
    static std::string requestTarget(const std::string& uri);

    // Remembers (trust id, nonce) at the time; false when the pair was already remembered.
    using NonceClaim = std::function<bool(const std::string& trustId, const std::string& nonce, const DateTime& now)>;
    // Checks a received request against the client's trust record; `target` is the request target as received.
    // Throws LanRequestFailure (401 or 409), or StateError for a proof header sent twice. The method must come in
    // upper case, as it is signed: HTTP methods are case-sensitive, and the router knows only upper-case ones.
    static void verify(const std::string& method, const std::string& target, const Headers& headers,
                       const std::string& body, const LanTrustedDeviceRecord& record, const DateTime& now,
                       const NonceClaim& claimNonce);

    // Whether the request carries one well-formed proof whose signature holds for this token hash, whatever its
    // timestamp's distance from now and the trust record's state. Only such a request's refusal may be signed:
    // signing a refusal of a request that proved nothing hands anybody a refusal the till must believe.
    static bool signatureHolds(const std::string& method, const std::string& target, const Headers& headers,
                               const std::string& body, const std::string& tokenHash);

    // The Main register's signature on an answer to a proven request: over the request's nonce, the status and
    // the SHA-256 of the body. Sent as kAnswerSignatureHeader.
    static std::string answerSignature(const std::string& tokenHash, const std::string& nonce, int status,
                                       const std::string& body);
    // What a client port checks on every answer: the header holds the signature its token gives for the nonce it
    // sent. A missing header is a failed check.
    static bool answerIsSigned(const std::string& token, const std::string& nonce, int status, const std::string& body,
                               const std::optional<std::string>& signatureHeader);

    // The single value of a header (names compared in any letter case); StateError when it occurs twice.
    static std::optional<std::string> singleHeader(const Headers& headers, std::string_view name);
};

}  // namespace pos
