/*
 * Merges changes into a register's profile and writes it as a map, in a full form and in one
 * without the sync credential. Both maps share one field list, since toSupportMap() edits the
 * result of toMap().
 */
#include "core_domain/entities/terminal_profile.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

TerminalProfile TerminalProfile::copyWith(const Changes& c) const {
    TerminalProfile out = *this;
    out.deviceId = keepOr(c.deviceId, deviceId);
    out.deviceLabel = keepOr(c.deviceLabel, deviceLabel);
    out.provisionedAt = keepOr(c.provisionedAt, provisionedAt);
    // The target is itself optional, and an absent change means "keep". This form can therefore
    // set or replace the value but not clear it; the same goes for the other members merged with a
    // conditional here.
    out.tenantId = c.tenantId ? c.tenantId : tenantId;
    out.storeId = c.storeId ? c.storeId : storeId;
    out.branchId = c.branchId ? c.branchId : branchId;
    out.lastProvisioningAttemptAt =
        c.lastProvisioningAttemptAt ? c.lastProvisioningAttemptAt : lastProvisioningAttemptAt;
    out.lastSeenAt = c.lastSeenAt ? c.lastSeenAt : lastSeenAt;
    // Clearable tells "leave as is" from "set to null", so a cloud link can be removed through
    // these members.
    out.cloudTenantId = c.cloudTenantId.apply(cloudTenantId);
    out.cloudStoreId = c.cloudStoreId.apply(cloudStoreId);
    out.cloudBranchId = c.cloudBranchId.apply(cloudBranchId);
    out.cloudDeviceId = c.cloudDeviceId.apply(cloudDeviceId);
    out.cloudProvisioningStatus = keepOr(c.cloudProvisioningStatus, cloudProvisioningStatus);
    // Merged independently of the status above: a new status does not remove an old error, so the
    // caller must clear it in the same change.
    out.cloudProvisioningError = c.cloudProvisioningError.apply(cloudProvisioningError);
    out.cloudLinkedAt = c.cloudLinkedAt ? c.cloudLinkedAt : cloudLinkedAt;
    // Token, issue time and expiry are three separate changes. Dropping the credential completely
    // means clearing all three.
    out.deviceSyncToken = c.deviceSyncToken.apply(deviceSyncToken);
    out.deviceSyncTokenIssuedAt = c.deviceSyncTokenIssuedAt.apply(deviceSyncTokenIssuedAt);
    out.deviceSyncTokenExpiresAt = c.deviceSyncTokenExpiresAt.apply(deviceSyncTokenExpiresAt);
    return out;
}

JsonMap TerminalProfile::toMap() const {
    JsonMap map = JsonMap::object();
    map["deviceId"] = deviceId;
    map["deviceLabel"] = deviceLabel;
    map["provisionedAt"] = provisionedAt.toIso8601();
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = fields::nullable(storeId);
    map["branchId"] = fields::nullable(branchId);
    map["registrationStatus"] = std::string(name(registrationStatus));
    map["backendTerminalId"] = fields::nullable(backendTerminalId);
    map["registeredAt"] = fields::nullable(registeredAt);
    map["lastProvisioningAttemptAt"] = fields::nullable(lastProvisioningAttemptAt);
    map["lastProvisioningError"] = fields::nullable(lastProvisioningError);
    map["lastSeenAt"] = fields::nullable(lastSeenAt);
    map["cloudTenantId"] = fields::nullable(cloudTenantId);
    map["cloudStoreId"] = fields::nullable(cloudStoreId);
    map["cloudBranchId"] = fields::nullable(cloudBranchId);
    map["cloudDeviceId"] = fields::nullable(cloudDeviceId);
    map["cloudProvisioningStatus"] = std::string(name(cloudProvisioningStatus));
    map["cloudProvisioningError"] = fields::nullable(cloudProvisioningError);
    map["cloudLinkedAt"] = fields::nullable(cloudLinkedAt);
    map["deviceSyncToken"] = fields::nullable(deviceSyncToken);
    map["deviceSyncTokenIssuedAt"] = fields::nullable(deviceSyncTokenIssuedAt);
    map["deviceSyncTokenExpiresAt"] = fields::nullable(deviceSyncTokenExpiresAt);
    return map;
}

// Works by removal, so a field added to toMap() appears here as well; a new secret must also be
// set to null below. The keys stay present, which keeps the shape of both maps the same.
JsonMap TerminalProfile::toSupportMap() const {
    JsonMap map = toMap();
    map["deviceSyncToken"] = nullptr;
    map["deviceSyncTokenIssuedAt"] = nullptr;
    map["deviceSyncTokenExpiresAt"] = nullptr;
    return map;
}

}  // namespace pos
