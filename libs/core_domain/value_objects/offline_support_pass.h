#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/offline_support_permission_profile.h"

namespace pos {

// The register a support authorisation must be issued for. The controller never sets organizationId, so a pass
// naming an organisation never binds.
struct OfflineSupportPassBoundary {
    std::string tenantId{};
    std::optional<std::string> organizationId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
};

// The signed content of one support pass. Only fromMap builds a checked one.
struct OfflineSupportPassSignedPayload {
    std::string supportPassId{};
    std::string actorPlatformUserId{};
    std::optional<std::string> actorSuperadminUserId{};
    std::string actorDisplayName{};
    std::string actorEmail{};
    std::string targetSupportDelegateUserId{};
    std::string authorityRoleAssignmentId{};
    std::string tenantId{};
    std::optional<std::string> organizationId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
    std::optional<std::string> supportCaseId{};
    std::string reason{};
    OfflineSupportPermissionProfile permissionProfile = OfflineSupportPermissionProfile::diagnostics;
    DateTime issuedAt{};
    DateTime notBefore{};
    DateTime expiresAt{};
    std::string keyId{};
    // Base64url without padding, 64 to 128 characters.
    std::string signature{};
    // 16 lower-case hex digits.
    std::string checksum{};

    // Reads and checks a JSON object; throws OfflineSupportPassParseException (the first broken rule wins).
    static OfflineSupportPassSignedPayload fromMap(const JsonMap& map);
    // Everything that is signed, with the fixed contract members.
    JsonMap toUnsignedCanonicalMap() const;
    // The unsigned map plus signature and checksum.
    JsonMap toSignedCanonicalMap() const;
    bool isBoundTo(const OfflineSupportPassBoundary& boundary) const;

    bool operator==(const OfflineSupportPassSignedPayload&) const = default;
};

// A support pass read from its text form ("NSP1." + base64url) or its file form (the canonical JSON itself).
class OfflineSupportPass {
public:
    static constexpr std::string_view kTextPrefix = "NSP1.";
    // Shared with the pass issuer; keeps pass checksums and signatures apart from anything else signed with the
    // same keys.
    static constexpr std::string_view kDomainTag = "NELBAR-POS-OFFLINE-SUPPORT-V1:";
    static_assert(kDomainTag.size() == 30);

    // Throws OfflineSupportPassParseException, or FormatException for text that does not decode as base64url,
    // UTF-8 or JSON.
    static OfflineSupportPass parse(std::string_view text);

    const OfflineSupportPassSignedPayload& payload() const { return _payload; }

private:
    explicit OfflineSupportPass(OfflineSupportPassSignedPayload payload) : _payload(std::move(payload)) {}
    OfflineSupportPassSignedPayload _payload;
};

// Canonical JSON of support documents: members sorted by name at every level, null members dropped, no white
// space.
std::string canonicalOfflineSupportJson(const JsonMap& map);
// The canonical JSON of the unsigned map.
std::string canonicalOfflineSupportPayload(const OfflineSupportPassSignedPayload& payload);
// First 16 hex digits of SHA-256 over tag, NUL, payload JSON, ".", signature.
std::string offlineSupportPassChecksum(std::string_view payloadJson, std::string_view signature);
// The bytes the Ed25519 signature covers: tag, line feed, payload JSON.
std::string offlineSupportPassSigningMessage(std::string_view payloadJson);

}  // namespace pos
