/*
 * Builds updated copies of a local-to-cloud id mapping and leaves the source object as it was.
 */
#include "core_domain/entities/local_cloud_identity_mapping.h"

namespace pos {

LocalCloudIdentityMapping LocalCloudIdentityMapping::copyWith(const DateTime& newUpdatedAt, const Changes& c) const {
    LocalCloudIdentityMapping out = *this;
    // apply is handed the current value, so a nullable field can be kept, replaced or set back to
    // null; a plain optional could not tell keeping from clearing.
    out.cloudTenantId = c.cloudTenantId.apply(cloudTenantId);
    out.cloudStoreId = c.cloudStoreId.apply(cloudStoreId);
    out.cloudBranchId = c.cloudBranchId.apply(cloudBranchId);
    out.cloudDeviceId = c.cloudDeviceId.apply(cloudDeviceId);
    out.cloudOwnerAdminId = c.cloudOwnerAdminId.apply(cloudOwnerAdminId);
    // The status is never null, so a plain optional is enough here: null keeps the current status.
    out.mappingStatus = keepOr(c.mappingStatus, mappingStatus);
    out.linkedAt = c.linkedAt.apply(linkedAt);
    out.updatedAt = newUpdatedAt;
    return out;
}

LocalCloudIdentityMapping LocalCloudIdentityMapping::copyWith(const DateTime& newUpdatedAt) const {
    return copyWith(newUpdatedAt, Changes{});
}

}  // namespace pos
