#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/offline_support_permission_profile.h"

namespace pos {

struct OfflineSupportPassSignedPayload;

enum class NelbarSupportAuthorizationSource { onlineCredential, offlinePass };

std::string_view name(NelbarSupportAuthorizationSource value);

// The support person acting on this register during a support session. Immutable; times are UTC.
// controlCredential is a secret: it never reaches the audit map, a log or the screen.
struct NelbarSupportSessionPrincipal {
    std::string authorizationId{};
    NelbarSupportAuthorizationSource source = NelbarSupportAuthorizationSource::onlineCredential;
    std::string actorPlatformUserId{};
    std::optional<std::string> actorSuperadminUserId{};
    std::string actorDisplayName{};
    std::string actorEmail{};
    std::string targetSupportDelegateUserId{};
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
    std::optional<std::string> authorizationFingerprint{};
    std::optional<std::string> controlCredential{};

    // The principal of a verified pass, times in UTC; the pass's role assignment, key id, signature and checksum
    // stay behind. The fingerprint is the first 16 hex digits of the SHA-256 of the signed canonical JSON.
    static NelbarSupportSessionPrincipal fromOfflinePass(const OfflineSupportPassSignedPayload& payload);

    // True unless the time is before expiresAt.
    bool isExpiredAt(const DateTime& time) const;
    // Time left until expiresAt, zero once it has passed.
    std::chrono::microseconds remainingAt(const DateTime& time) const;
    // The audit details of the principal, optional members only when present; never the control credential.
    JsonMap toAuditMap() const;
};

}  // namespace pos
