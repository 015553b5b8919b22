#include "sync_engine/lan/lan_request_proof.h"

#include <QUrl>
#include <algorithm>
#include <charconv>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "sync_engine/lan/lan_request_failure.h"

namespace pos {

namespace {

constexpr std::size_t kNonceBytes = 18;

bool isNonceText(std::string_view nonce) {
    return nonce.size() >= 16 && nonce.size() <= 256 && std::all_of(nonce.begin(), nonce.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
           });
}

bool isLowerHex64(std::string_view value) {
    return value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::int64_t> nonNegativeInteger(std::string_view value) {
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || parsed < 0) return std::nullopt;
    return parsed;
}

}  // namespace

std::string LanRequestProof::requestTarget(const std::string& uri) {
    // A bare target is signed and checked exactly as written: the server verifies the target it received.
    if (!uri.empty() && uri.front() == '/') return uri;
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(uri), QUrl::StrictMode);
    if (!url.isValid()) return uri;
    std::string target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment).toStdString();
    if (target.empty() || target.front() != '/') target.insert(target.begin(), '/');
    return target;
}

std::string LanRequestProof::canonicalRequest(const std::string& body, const std::string& method,
                                              const std::string& nonce, const std::string& timestamp,
                                              const std::string& uri) {
    return text::asciiUpper(method) + "\n" + requestTarget(uri) + "\n" + timestamp + "\n" + nonce + "\n" +
           crypto::sha256Hex(body);
}

std::string LanRequestProof::signatureForTokenHash(const std::string& body, const std::string& method,
                                                   const std::string& nonce, const std::string& timestamp,
                                                   const std::string& tokenHash, const std::string& uri) {
    return crypto::hmacSha256Hex(tokenHash, canonicalRequest(body, method, nonce, timestamp, uri));
}

std::string LanRequestProof::newNonce() { return crypto::base64UrlEncode(crypto::randomBytes(kNonceBytes), false); }

LanRequestProof::Headers LanRequestProof::headersFor(const std::string& body, const std::string& method,
                                                     const std::string& token, const std::string& uri,
                                                     const Clock& clock) {
    const std::string tokenHash = crypto::sha256Hex(token);
    const std::string timestamp = std::to_string(clock.nowUtc().microsecondsSinceEpoch() / 1000);
    const std::string nonce = newNonce();
    return {{std::string(kVersionHeader), "1"},
            {std::string(kTimestampHeader), timestamp},
            {std::string(kNonceHeader), nonce},
            {std::string(kSignatureHeader), signatureForTokenHash(body, method, nonce, timestamp, tokenHash, uri)}};
}

std::optional<std::string> LanRequestProof::singleHeader(const Headers& headers, std::string_view name) {
    std::optional<std::string> found;
    for (const auto& [key, value] : headers) {
        if (!text::equalsIgnoreAsciiCase(key, name)) continue;
        if (found) throw StateError("LAN request header " + std::string(name) + " was sent more than once.");
        found = value;
    }
    return found;
}

void LanRequestProof::verify(const std::string& method, const std::string& target, const Headers& headers,
                             const std::string& body, const LanTrustedDeviceRecord& record, const DateTime& now,
                             const NonceClaim& claimNonce) {
    const std::optional<std::string> version = singleHeader(headers, kVersionHeader);
    const std::optional<std::string> timestamp = singleHeader(headers, kTimestampHeader);
    const std::optional<std::string> nonce = singleHeader(headers, kNonceHeader);
    const std::optional<std::string> signature = singleHeader(headers, kSignatureHeader);
    if (version != "1" || !timestamp || !nonce || !signature) {
        throw LanRequestFailure(401, "LAN_PROOF_REQUIRED", "A signed LAN request proof is required.");
    }
    const std::optional<std::int64_t> millis = nonNegativeInteger(*timestamp);
    if (!millis) throw LanRequestFailure(401, "LAN_PROOF_TIMESTAMP_INVALID", "LAN request timestamp is invalid.");
    const std::int64_t nowMillis = now.toUtc().millisecondsSinceEpoch();
    const std::int64_t skew = *millis > nowMillis ? *millis - nowMillis : nowMillis - *millis;
    if (skew > kClockWindowMillis) {
        throw LanRequestFailure(401, "LAN_PROOF_EXPIRED", "LAN request proof is outside the allowed clock window.");
    }
    if (!isNonceText(*nonce) || !isLowerHex64(*signature)) {
        throw LanRequestFailure(401, "LAN_PROOF_INVALID", "LAN request proof is malformed.");
    }
    const std::string expected = signatureForTokenHash(body, method, *nonce, *timestamp, record.tokenSha256, target);
    if (method != text::asciiUpper(method) || !crypto::constantTimeEquals(expected, *signature)) {
        throw LanRequestFailure(401, "LAN_PROOF_INVALID", "LAN request proof is invalid.");
    }
    if (!claimNonce(record.trustId, *nonce, now)) {
        throw LanRequestFailure(409, "LAN_PROOF_REPLAYED", "LAN request proof was already used.");
    }
}

bool LanRequestProof::signatureHolds(const std::string& method, const std::string& target, const Headers& headers,
                                     const std::string& body, const std::string& tokenHash) {
    try {
        const std::optional<std::string> version = singleHeader(headers, kVersionHeader);
        const std::optional<std::string> timestamp = singleHeader(headers, kTimestampHeader);
        const std::optional<std::string> nonce = singleHeader(headers, kNonceHeader);
        const std::optional<std::string> signature = singleHeader(headers, kSignatureHeader);
        if (version != "1" || !timestamp || !nonce || !signature || !nonNegativeInteger(*timestamp) ||
            !isNonceText(*nonce) || !isLowerHex64(*signature) || method != text::asciiUpper(method)) {
            return false;
        }
        return crypto::constantTimeEquals(signatureForTokenHash(body, method, *nonce, *timestamp, tokenHash, target),
                                          *signature);
    } catch (const StateError&) {
        return false;
    }
}

std::string LanRequestProof::answerSignature(const std::string& tokenHash, const std::string& nonce, int status,
                                             const std::string& body) {
    return crypto::hmacSha256Hex(tokenHash,
                                 "LAN-ANSWER\n" + nonce + "\n" + std::to_string(status) + "\n" + crypto::sha256Hex(body));
}

bool LanRequestProof::answerIsSigned(const std::string& token, const std::string& nonce, int status,
                                     const std::string& body, const std::optional<std::string>& signatureHeader) {
    if (!signatureHeader) return false;
    return crypto::constantTimeEquals(answerSignature(crypto::sha256Hex(token), nonce, status, body),
                                      text::trim(*signatureHeader));
}

}  // namespace pos
