/*
 * Builds, checks and encodes the grant that pairs a client register with a Main register. The JSON
 * map is the source of truth: the typed fields are copied from it, and the proof, the code and
 * equality are computed from it. New grants and decoded codes both end in fromMap, which validates
 * the map, then compares the proof, and only then fills the fields. The proof is an HMAC keyed
 * with the token inside the same map.
 */
#include "core_domain/value_objects/lan_pairing_grant.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/canonical_identity.h"
#include "core_domain/text.h"

namespace pos {

namespace {

constexpr std::size_t kMaxFieldLength = 1024;
constexpr std::size_t kTokenBytes = 32;
const char* const kRequiredTextKeys[] = {"grantId",        "tenantId", "storeId", "branchId", "authorityDeviceId",
                                         "clientDeviceId", "host",     "token",   "issuedAt", "expiresAt"};

std::optional<std::int64_t> integerValue(const JsonMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Accepts a whole number stored as a float, so 2.0 counts as 2 and 2.5 is refused. The
        // 1e15 limit stays below 2^53, where doubles still hold every integer exactly, and keeps
        // the cast in range.
        if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 1e15) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<std::string> requiredText(const JsonMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    const std::string& value = it->get_ref<const std::string&>();
    if (!canonical_id::isCanonical(value, kMaxFieldLength)) return std::nullopt;
    return value;
}

// Version, required texts, port and validity window, in this order.
void validateBase(const JsonMap& map) {
    if (!map.is_object()) throw StateError("LAN pairing code version is unsupported.");
    // A missing or non-integer version is nullopt, which never equals kVersion, so it fails here
    // too.
    if (integerValue(map, "version") != LanPairingGrant::kVersion) {
        throw StateError("LAN pairing code version is unsupported.");
    }
    for (const char* key : kRequiredTextKeys) {
        if (!requiredText(map, key)) throw StateError(std::string("LAN pairing field ") + key + " is invalid.");
    }
    const std::optional<std::int64_t> port = integerValue(map, "port");
    if (!port || *port < 1 || *port > 65535) throw StateError("LAN pairing port is invalid.");
    // The loop above has already shown that both texts are present, so they can be dereferenced.
    // Equal times are refused as well as reversed ones.
    const std::optional<DateTime> issued = DateTime::tryParse(*requiredText(map, "issuedAt"));
    const std::optional<DateTime> expires = DateTime::tryParse(*requiredText(map, "expiresAt"));
    if (!issued || !expires || !expires->isAfter(*issued)) throw StateError("LAN pairing validity window is invalid.");
}

std::string proofOf(const JsonMap& map, const std::string& token) {
    JsonMap unsigned_ = map;
    // The proof cannot cover itself. Dropping it lets create, which has none yet, and fromMap,
    // which has one, compute the same value, while unknown keys stay in and remain covered.
    unsigned_.erase("proof");
    return crypto::hmacSha256Hex(token, json::canonical(unsigned_));
}

}  // namespace

LanPairingGrant LanPairingGrant::create(const std::string& authorityDeviceId, const std::string& branchId,
                                        const std::string& clientDeviceId, const std::string& host,
                                        const DateTime& issuedAt, std::int64_t port, const std::string& storeId,
                                        const std::string& tenantId, std::chrono::microseconds validity) {
    const DateTime issued = issuedAt.toUtc();
    const std::string token = crypto::base64UrlEncode(crypto::randomBytes(kTokenBytes), false);
    // A time before 1970 is clamped to 0, since a negative count would turn into a huge unsigned
    // number.
    const std::uint64_t micros = static_cast<std::uint64_t>(std::max<std::int64_t>(0, issued.microsecondsSinceEpoch()));
    JsonMap map = JsonMap::object();
    map["version"] = kVersion;
    // The id joins the issue time with ten hex digits of the token's hash, so it differs between
    // tokens without containing the token itself.
    map["grantId"] = "lan_" + text::toBase36(micros) + "_" + crypto::sha256Hex(token).substr(0, 10);
    map["tenantId"] = text::trim(tenantId);
    map["storeId"] = text::trim(storeId);
    map["branchId"] = text::trim(branchId);
    map["authorityDeviceId"] = text::trim(authorityDeviceId);
    map["clientDeviceId"] = text::trim(clientDeviceId);
    map["host"] = text::trim(host);
    map["port"] = port;
    map["token"] = token;
    map["issuedAt"] = issued.toIso8601();
    map["expiresAt"] = issued.addMicros(validity.count()).toIso8601();
    // Validation comes first so that bad arguments, such as a validity of zero, raise the specific
    // message. The proof must be added last because it covers the other keys.
    validateBase(map);
    map["proof"] = proofOf(map, token);
    // Going through fromMap puts a new grant under the same checks as a received one and leaves
    // one place that fills the fields.
    return fromMap(map);
}

LanPairingGrant LanPairingGrant::fromMap(const JsonMap& map) {
    validateBase(map);
    const std::string token = *requiredText(map, "token");
    const std::optional<std::string> proof = requiredText(map, "proof");
    if (!proof || !crypto::constantTimeEquals(proofOf(map, token), *proof)) {
        throw StateError("LAN pairing code integrity proof is invalid.");
    }
    LanPairingGrant grant;
    // Keeps the whole map, unknown keys included. Rebuilding it from the fields would lose those
    // keys and the proof would no longer match.
    grant._map = map;
    grant._version = static_cast<int>(*integerValue(map, "version"));
    grant._grantId = *requiredText(map, "grantId");
    grant._tenantId = *requiredText(map, "tenantId");
    grant._storeId = *requiredText(map, "storeId");
    grant._branchId = *requiredText(map, "branchId");
    grant._authorityDeviceId = *requiredText(map, "authorityDeviceId");
    grant._clientDeviceId = *requiredText(map, "clientDeviceId");
    grant._host = *requiredText(map, "host");
    grant._port = *integerValue(map, "port");
    grant._token = token;
    grant._issuedAt = DateTime::parse(*requiredText(map, "issuedAt")).toUtc();
    grant._expiresAt = DateTime::parse(*requiredText(map, "expiresAt")).toUtc();
    grant._proof = *proof;
    return grant;
}

LanPairingGrant LanPairingGrant::fromCode(std::string_view code) {
    const std::string trimmed = text::trim(code);
    if (!text::startsWith(trimmed, kCodePrefix)) throw StateError("LAN pairing code is not recognized.");
    try {
        const std::string payload = text::trim(std::string_view(trimmed).substr(kCodePrefix.size()));
        const std::optional<std::string> bytes = crypto::base64Decode(payload);
        if (!bytes || !text::isValidUtf8(*bytes)) throw FormatException("payload");
        const JsonMap map = json::parse(*bytes);
        if (!map.is_object()) throw FormatException("payload");
        return fromMap(map);
    } catch (const std::exception&) {
        // The specific messages from fromMap are replaced as well, so a bad version and a damaged
        // payload look alike to the caller. Call fromMap directly to learn which check failed.
        throw StateError("LAN pairing code could not be decoded.");
    }
}

std::string LanPairingGrant::toCode() const {
    return std::string(kCodePrefix) + crypto::base64UrlEncode(json::compact(_map), false);
}

std::string LanPairingGrant::mainRegisterFingerprint(std::string_view authorityDeviceId, std::string_view tenantId,
                                                     std::string_view storeId, std::string_view branchId,
                                                     std::string_view host, std::int64_t port) {
    JsonMap identity = JsonMap::object();
    identity["authorityDeviceId"] = std::string(authorityDeviceId);
    identity["tenantId"] = std::string(tenantId);
    identity["storeId"] = std::string(storeId);
    identity["branchId"] = std::string(branchId);
    // Only the host is normalised, so "MAIN.local " and "main.local" give one fingerprint. The
    // other values must match character for character.
    identity["host"] = text::asciiLower(text::trim(host));
    identity["port"] = port;
    const std::string hex = text::asciiUpper(crypto::sha256Hex(json::canonical(identity)));
    // Shows the first 12 hex digits, 48 bits of the hash. The token and the times are not part of
    // it, so new codes for the same register, scope, host and port keep the same fingerprint.
    return hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4);
}

std::string LanPairingGrant::mainRegisterFingerprint() const {
    return mainRegisterFingerprint(_authorityDeviceId, _tenantId, _storeId, _branchId, _host, _port);
}

std::string LanPairingGrant::tokenSha256() const { return crypto::sha256Hex(_token); }

}  // namespace pos
