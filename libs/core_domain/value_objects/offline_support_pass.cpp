/*
 * Reads a support pass from its text or file form into a checked payload, and builds the bytes
 * that its checksum and signature are computed over. parse undoes the outer encoding, fromMap
 * checks the rules on the JSON, and checkedCanonical writes the payload out again and demands the
 * same text. The reader and the writer must therefore change together, or that comparison fails.
 * Signature and checksum are checked for form only here, so verifying them, testing isBoundTo and
 * comparing the validity times with the clock are left to the caller.
 */
#include "core_domain/value_objects/offline_support_pass.h"

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {
namespace {

// Two hours: 2 x 3,600 s x 1,000,000.
constexpr std::int64_t kMaxPassWindowMicros = 7'200'000'000;
constexpr std::size_t kMaxPassTextLength = 500;

// The noreturn mark lets passOptionalText end on this call without a return value; the code after
// each refusal relies on it not coming back.
[[noreturn]] void refusePass(const std::string& message) { throw OfflineSupportPassParseException(message); }

// Accepts an empty text, so callers test the length themselves. The "=" of padding is refused.
bool isBase64UrlText(std::string_view s) {
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

bool isLowerHex(std::string_view s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The pointer leads into the map and lasts only as long as the map does. A member holding JSON
// null gives a non-null pointer.
const JsonMap* passMember(const JsonMap& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Text with blanks around it is refused, not trimmed. A missing member arrives as a null pointer
// and fails here, so callers need no test of their own.
bool isCleanRequiredText(const JsonMap* value) {
    if (value == nullptr || !value->is_string()) return false;
    const auto& s = value->get_ref<const std::string&>();
    return !s.empty() && text::trim(s) == s && text::utf16Length(s) <= kMaxPassTextLength &&
           !text::hasControlCharacters(s);
}

std::string passRequiredText(const JsonMap& map, const char* key) {
    const JsonMap* value = passMember(map, key);
    if (!isCleanRequiredText(value)) refusePass(std::string("Missing or invalid offline support pass field: ") + key + ".");
    return value->get<std::string>();
}

std::optional<std::string> passOptionalText(const JsonMap& map, const char* key) {
    const JsonMap* value = passMember(map, key);
    // Absent and null both read as none here, but a null in the input of parse still fails later,
    // because the rebuilt text leaves the member out.
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (value->is_string()) {
        const auto& s = value->get_ref<const std::string&>();
        if (!s.empty() && text::trim(s) == s) return s;
    }
    refusePass(std::string("Invalid offline support pass field: ") + key + ".");
}

DateTime passUtcTime(const JsonMap& map, const char* key) {
    const JsonMap* value = passMember(map, key);
    const std::string message = std::string("Offline support pass ") + key + " must be canonical UTC ISO-8601.";
    if (!isCleanRequiredText(value)) refusePass(message);
    const auto& s = value->get_ref<const std::string&>();
    const auto parsed = DateTime::tryParse(s);
    // The time must come back letter for letter after parsing and rewriting, so other spellings of
    // the same instant are refused.
    if (!parsed || !text::endsWith(s, "Z") || parsed->toUtc().toIso8601() != s) refusePass(message);
    return parsed->toUtc();
}

bool isContractIdentity(const JsonMap& map) {
    const JsonMap* version = passMember(map, "version");
    const JsonMap* artifactType = passMember(map, "artifactType");
    const JsonMap* productCode = passMember(map, "productCode");
    const JsonMap* oneTime = passMember(map, "oneTime");
    const JsonMap* algorithm = passMember(map, "signatureAlgorithm");
    // 1.0 passes too, as nlohmann compares numbers by value; parse refuses it later, since the
    // rebuilt text has 1.
    const bool versionOne = version != nullptr && version->is_number() && !version->is_boolean() && *version == 1;
    return versionOne && artifactType != nullptr && *artifactType == "NELBAR_SUPPORT_PASS" &&
           productCode != nullptr && *productCode == "POS_HOTEL" && oneTime != nullptr && *oneTime == true &&
           algorithm != nullptr && *algorithm == "Ed25519";
}

// Drops null members of objects at every level; arrays keep their nulls.
JsonMap withoutNullMembers(const JsonMap& value) {
    if (value.is_object()) {
        JsonMap out = JsonMap::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The null test follows the recursion, and an object emptied by it stays:
            // {"a":null,"b":[null,{"c":null}]} becomes {"b":[null,{}]}.
            JsonMap member = withoutNullMembers(it.value());
            if (!member.is_null()) out[it.key()] = std::move(member);
        }
        return out;
    }
    if (value.is_array()) {
        JsonMap out = JsonMap::array();
        for (const auto& element : value) out.push_back(withoutNullMembers(element));
        return out;
    }
    return value;
}

OfflineSupportPassSignedPayload checkedCanonical(const JsonMap& decoded, std::string_view decodedText,
                                                 const char* notObjectMessage, const char* notCanonicalMessage) {
    if (!decoded.is_object()) refusePass(notObjectMessage);
    auto payload = OfflineSupportPassSignedPayload::fromMap(decoded);
    // Comparing whole texts refuses what fromMap passes over: unknown members, another member
    // order, extra white space. decodedText must be the text that decoded was parsed from.
    if (canonicalOfflineSupportJson(payload.toSignedCanonicalMap()) != decodedText) refusePass(notCanonicalMessage);
    return payload;
}

}  // namespace

OfflineSupportPassSignedPayload OfflineSupportPassSignedPayload::fromMap(const JsonMap& map) {
    if (!map.is_object() || !isContractIdentity(map)) refusePass("Offline support pass contract identity is invalid.");
    OfflineSupportPassSignedPayload p;
    p.permissionProfile = offlineSupportPermissionProfileParse(passRequiredText(map, "permissionProfile"));
    p.supportCaseId = passOptionalText(map, "supportCaseId");
    // These are the two profiles for which isReadOnly answers false; the other two may leave the
    // case out.
    if (!p.supportCaseId && (p.permissionProfile == OfflineSupportPermissionProfile::assistedOperations ||
                             p.permissionProfile == OfflineSupportPermissionProfile::recoveryElevated)) {
        refusePass("Assisted or recovery offline support pass requires a support case.");
    }
    p.issuedAt = passUtcTime(map, "issuedAt");
    p.notBefore = passUtcTime(map, "notBefore");
    p.expiresAt = passUtcTime(map, "expiresAt");
    // Both limits are inclusive: notBefore may equal issuedAt, and 10:00 to 12:00 is accepted
    // while one microsecond more is not.
    const std::int64_t window = p.expiresAt.microsecondsSinceEpoch() - p.notBefore.microsecondsSinceEpoch();
    if (p.notBefore.isBefore(p.issuedAt) || window <= 0 || window > kMaxPassWindowMicros) {
        refusePass("Offline support pass validity window is invalid.");
    }
    const JsonMap* signature = passMember(map, "signature");
    const JsonMap* checksum = passMember(map, "checksum");
    const char* encodingMessage = "Offline support pass signature/checksum encoding is invalid.";
    if (!isCleanRequiredText(signature) || !isCleanRequiredText(checksum)) refusePass(encodingMessage);
    p.signature = signature->get<std::string>();
    p.checksum = checksum->get<std::string>();
    // An Ed25519 signature is 64 bytes, which makes 86 characters of unpadded base64url, inside
    // these bounds. The 16 digits are the length offlineSupportPassChecksum returns.
    if (p.signature.size() < 64 || p.signature.size() > 128 || !isBase64UrlText(p.signature) ||
        p.checksum.size() != 16 || !isLowerHex(p.checksum)) {
        refusePass(encodingMessage);
    }
    p.supportPassId = passRequiredText(map, "supportPassId");
    p.actorPlatformUserId = passRequiredText(map, "actorPlatformUserId");
    p.actorSuperadminUserId = passOptionalText(map, "actorSuperadminUserId");
    p.actorDisplayName = passRequiredText(map, "actorDisplayName");
    p.actorEmail = passRequiredText(map, "actorEmail");
    p.targetSupportDelegateUserId = passRequiredText(map, "targetSupportDelegateUserId");
    p.authorityRoleAssignmentId = passRequiredText(map, "authorityRoleAssignmentId");
    p.tenantId = passRequiredText(map, "tenantId");
    p.organizationId = passOptionalText(map, "organizationId");
    p.storeId = passRequiredText(map, "storeId");
    p.branchId = passRequiredText(map, "branchId");
    p.deviceId = passRequiredText(map, "deviceId");
    p.reason = passRequiredText(map, "reason");
    p.keyId = passRequiredText(map, "keyId");
    return p;
}

// Leaves out signature and checksum because both are computed over this content. The fixed members
// must stay equal to those isContractIdentity demands, or no pass would survive the comparison in
// checkedCanonical.
JsonMap OfflineSupportPassSignedPayload::toUnsignedCanonicalMap() const {
    JsonMap map = JsonMap::object();
    map["version"] = 1;
    map["artifactType"] = "NELBAR_SUPPORT_PASS";
    map["productCode"] = "POS_HOTEL";
    map["supportPassId"] = supportPassId;
    map["actorPlatformUserId"] = actorPlatformUserId;
    if (actorSuperadminUserId) map["actorSuperadminUserId"] = *actorSuperadminUserId;
    map["actorDisplayName"] = actorDisplayName;
    map["actorEmail"] = actorEmail;
    map["targetSupportDelegateUserId"] = targetSupportDelegateUserId;
    map["authorityRoleAssignmentId"] = authorityRoleAssignmentId;
    map["tenantId"] = tenantId;
    if (organizationId) map["organizationId"] = *organizationId;
    map["storeId"] = storeId;
    map["branchId"] = branchId;
    map["deviceId"] = deviceId;
    if (supportCaseId) map["supportCaseId"] = *supportCaseId;
    map["reason"] = reason;
    map["permissionProfile"] = std::string(wireCode(permissionProfile));
    map["issuedAt"] = issuedAt.toUtc().toIso8601();
    map["notBefore"] = notBefore.toUtc().toIso8601();
    map["expiresAt"] = expiresAt.toUtc().toIso8601();
    map["oneTime"] = true;
    map["keyId"] = keyId;
    map["signatureAlgorithm"] = "Ed25519";
    return map;
}

JsonMap OfflineSupportPassSignedPayload::toSignedCanonicalMap() const {
    JsonMap map = toUnsignedCanonicalMap();
    map["signature"] = signature;
    map["checksum"] = checksum;
    return map;
}

// A pass without an organisation binds whatever the boundary holds there; one that names it needs
// the same value, and an unset boundary value does not match.
bool OfflineSupportPassSignedPayload::isBoundTo(const OfflineSupportPassBoundary& boundary) const {
    return tenantId == boundary.tenantId && storeId == boundary.storeId && branchId == boundary.branchId &&
           deviceId == boundary.deviceId && (!organizationId || organizationId == boundary.organizationId);
}

OfflineSupportPass OfflineSupportPass::parse(std::string_view input) {
    const std::string trimmed = text::trim(input);
    if (trimmed.empty()) refusePass("Offline support pass is empty.");
    if (text::startsWith(trimmed, kTextPrefix)) {
        std::string encoded = trimmed.substr(kTextPrefix.size());
        // Padding is refused in the text and then restored for the decoder: 86 characters gain two
        // "=" to reach 88.
        if (encoded.empty() || !isBase64UrlText(encoded)) refusePass("Offline support pass encoding is invalid.");
        while (encoded.size() % 4 != 0) encoded += '=';
        const auto bytes = crypto::base64Decode(encoded);
        if (!bytes) throw FormatException("Invalid base64url data in offline support pass.");
        if (!text::isValidUtf8(*bytes)) throw FormatException("Invalid UTF-8 data in offline support pass.");
        return OfflineSupportPass(checkedCanonical(json::parse(*bytes), *bytes, "Offline support pass JSON is invalid.",
                                                   "Offline support pass encoding is not canonical."));
    }
    // Trimming came first, so a line break at the end of the file is accepted, while one between
    // members is refused.
    return OfflineSupportPass(checkedCanonical(json::parse(trimmed), trimmed, ".nelsupport JSON is invalid.",
                                               ".nelsupport JSON must be canonical without extra whitespace."));
}

std::string canonicalOfflineSupportJson(const JsonMap& map) { return json::canonical(withoutNullMembers(map)); }

std::string canonicalOfflineSupportPayload(const OfflineSupportPassSignedPayload& payload) {
    return canonicalOfflineSupportJson(payload.toUnsignedCanonicalMap());
}

std::string offlineSupportPassChecksum(std::string_view payloadJson, std::string_view signature) {
    std::string bytes(OfflineSupportPass::kDomainTag);
    // The NUL is appended as a char; a "\0" literal would add nothing. It also makes the checksum
    // input differ from the signing message, which has a line feed after the tag. The 16 digits
    // kept below are the first 8 bytes of the hash.
    bytes += '\0';
    bytes += payloadJson;
    bytes += '.';
    bytes += signature;
    return crypto::sha256Hex(bytes).substr(0, 16);
}

std::string offlineSupportPassSigningMessage(std::string_view payloadJson) {
    std::string bytes(OfflineSupportPass::kDomainTag);
    bytes += '\n';
    bytes += payloadJson;
    return bytes;
}

}  // namespace pos
