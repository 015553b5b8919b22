#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/support/offline_support_permission_profile.h"

namespace pos {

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

    // True unless the time is before expiresAt.
    bool isExpiredAt(const DateTime& time) const;
    // The audit details of the principal, optional members only when present; never the control credential.
    JsonMap toAuditMap() const;
};

}  // namespace pos
