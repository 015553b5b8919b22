/*
 * Builds the principal of an offline support pass, measures its remaining life and writes its
 * audit details. fromOfflinePass copies the signed payload field by field, turns its times into
 * UTC and derives a fingerprint from the payload itself. isExpiredAt and remainingAt then compare
 * a caller's time with the stored expiresAt, so no clock is read here.
 */
#include "data_remote/support/session_principal.h"

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/value_objects/offline_support_pass.h"

namespace pos {

// Any value other than offlinePass gives "onlineCredential". The text goes into the audit map, so
// changing it changes what audit records say.
std::string_view name(NelbarSupportAuthorizationSource value) {
    return value == NelbarSupportAuthorizationSource::offlinePass ? "offlinePass" : "onlineCredential";
}

NelbarSupportSessionPrincipal NelbarSupportSessionPrincipal::fromOfflinePass(
    const OfflineSupportPassSignedPayload& payload) {
    // The hash needs the same text for the same payload, which the canonical form provides; one
    // changed character would give another fingerprint.
    const std::string signedJson = canonicalOfflineSupportJson(payload.toSignedCanonicalMap());
    // controlCredential is not named here and so stays unset: an offline principal has nothing to
    // present to the live authority.
    return NelbarSupportSessionPrincipal{.authorizationId = payload.supportPassId,
                                         .source = NelbarSupportAuthorizationSource::offlinePass,
                                         .actorPlatformUserId = payload.actorPlatformUserId,
                                         .actorSuperadminUserId = payload.actorSuperadminUserId,
                                         .actorDisplayName = payload.actorDisplayName,
                                         .actorEmail = payload.actorEmail,
                                         .targetSupportDelegateUserId = payload.targetSupportDelegateUserId,
                                         .tenantId = payload.tenantId,
                                         .organizationId = payload.organizationId,
                                         .storeId = payload.storeId,
                                         .branchId = payload.branchId,
                                         .deviceId = payload.deviceId,
                                         .supportCaseId = payload.supportCaseId,
                                         .reason = payload.reason,
                                         .permissionProfile = payload.permissionProfile,
                                         .issuedAt = payload.issuedAt.toUtc(),
                                         .notBefore = payload.notBefore.toUtc(),
                                         .expiresAt = payload.expiresAt.toUtc(),
                                         .authorizationFingerprint = crypto::sha256Hex(signedJson).substr(0, 16)};
}

// A time equal to expiresAt already counts as expired.
bool NelbarSupportSessionPrincipal::isExpiredAt(const DateTime& time) const { return !time.toUtc().isBefore(expiresAt); }

std::chrono::microseconds NelbarSupportSessionPrincipal::remainingAt(const DateTime& time) const {
    // Both sides count from the epoch, so no conversion to UTC is needed. An expiry of 5,000,000
    // against a time of 3,000,000 leaves two seconds; the other way round the difference is
    // negative and becomes zero.
    const std::int64_t left = expiresAt.microsecondsSinceEpoch() - time.microsecondsSinceEpoch();
    return std::chrono::microseconds(left > 0 ? left : 0);
}

JsonMap NelbarSupportSessionPrincipal::toAuditMap() const {
    JsonMap map = JsonMap::object();
    map["authorizationId"] = authorizationId;
    map["source"] = std::string(name(source));
    map["actorPlatformUserId"] = actorPlatformUserId;
    // Optional members add their key only when set, so a missing key means the pass or session
    // gave no value.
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
    map["issuedAt"] = issuedAt.toUtc().toIso8601();
    map["notBefore"] = notBefore.toUtc().toIso8601();
    map["expiresAt"] = expiresAt.toUtc().toIso8601();
    if (authorizationFingerprint) map["authorizationFingerprint"] = *authorizationFingerprint;
    return map;
}

}  // namespace pos
