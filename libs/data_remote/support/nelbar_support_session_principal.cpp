/*
 * Decides when a support session's principal has expired and flattens the principal into JSON for
 * the audit trail.
 */
#include "data_remote/support/nelbar_support_session_principal.h"

#include <nlohmann/json.hpp>

namespace pos {

// The end is exclusive: with expiresAt at 11:00, a time of 10:59 is still valid and 11:00 itself
// is expired.
bool NelbarSupportSessionPrincipal::isExpiredAt(const DateTime& time) const { return !time.toUtc().isBefore(expiresAt); }

JsonMap NelbarSupportSessionPrincipal::toAuditMap() const {
    JsonMap map = JsonMap::object();
    map["authorizationId"] = authorizationId;
    map["source"] = std::string(name(source));
    map["actorPlatformUserId"] = actorPlatformUserId;
    // An absent optional leaves its key out instead of writing null, so readers must test for the
    // key.
    if (actorSuperadminUserId) map["actorSuperadminUserId"] = *actorSuperadminUserId;
    map["actorDisplayName"] = actorDisplayName;
    map["actorEmail"] = actorEmail;
    map["targetSupportDelegateUserId"] = targetSupportDelegateUserId;
    map["tenantId"] = tenantId;
    if (organizationId) map["organizationId"] = *organizationId;
    map["storeId"] = storeId;
    map["branchId"] = branchId;
    map["deviceId"] = deviceId;
    if (supportCaseId) map["supportCaseId"] = *supportCaseId;
    map["reason"] = reason;
    map["permissionProfile"] = std::string(wireCode(permissionProfile));
    // Times go out as ISO 8601 text in UTC.
    map["issuedAt"] = issuedAt.toUtc().toIso8601();
    map["notBefore"] = notBefore.toUtc().toIso8601();
    map["expiresAt"] = expiresAt.toUtc().toIso8601();
    if (authorizationFingerprint) map["authorizationFingerprint"] = *authorizationFingerprint;
    return map;
}

}  // namespace pos
