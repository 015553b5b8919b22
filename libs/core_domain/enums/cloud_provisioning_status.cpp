/*
 * Maps the cloud link status to its name, to the text shown to customers and back from loosely
 * written text. The three use separate vocabularies: name() gives the enum's own word,
 * customerLabel() looks up a hyphenated key, and the parser takes folded aliases. Every name()
 * result parses back to its own value, localOnly by way of the fallback.
 */
#include "core_domain/enums/cloud_provisioning_status.h"

#include "core_domain/enums/folded_alias.h"
#include "core_domain/services/user_facing_status_labels.h"

namespace pos {

std::string_view name(CloudProvisioningStatus value) {
    switch (value) {
        case CloudProvisioningStatus::localOnly:
            return "localOnly";
        case CloudProvisioningStatus::pending:
            return "pending";
        case CloudProvisioningStatus::syncing:
            return "syncing";
        case CloudProvisioningStatus::linked:
            return "linked";
        case CloudProvisioningStatus::failed:
            return "failed";
    }
    return "localOnly";
}

std::string toString(CloudProvisioningStatus value) { return "CloudProvisioningStatus." + std::string(name(value)); }

// The wording comes from UserFacingStatusLabels; only the lookup key is chosen here. Keys are not
// the enum names: linked asks for "cloud-linked" and localOnly for "first-device-offline".
std::string customerLabel(CloudProvisioningStatus value) {
    switch (value) {
        case CloudProvisioningStatus::localOnly:
            return UserFacingStatusLabels::labelFor("first-device-offline");
        case CloudProvisioningStatus::pending:
            return UserFacingStatusLabels::labelFor("pending-cloud-link");
        case CloudProvisioningStatus::syncing:
            return UserFacingStatusLabels::labelFor("syncing");
        case CloudProvisioningStatus::linked:
            return UserFacingStatusLabels::labelFor("cloud-linked");
        case CloudProvisioningStatus::failed:
            return UserFacingStatusLabels::labelFor("link-failed");
    }
    return UserFacingStatusLabels::labelFor("first-device-offline");
}

CloudProvisioningStatus cloudProvisioningStatusFromName(const std::optional<std::string>& text) {
    using S = CloudProvisioningStatus;
    // Alias words must be written already folded, in lower case without separators, or they can
    // never match. "Pending-Cloud" folds to "pendingcloud" and gives pending; "localOnly" folds to
    // "localonly", has no entry and reaches the fallback.
    return fromFoldedAlias<S>(text,
                              {{"pending", S::pending},
                               {"pendingcloud", S::pending},
                               {"pendingprovisioning", S::pending},
                               {"syncing", S::syncing},
                               {"provisioning", S::syncing},
                               {"linked", S::linked},
                               {"synced", S::linked},
                               {"provisioned", S::linked},
                               {"failed", S::failed},
                               {"error", S::failed}},
                              S::localOnly);
}

}  // namespace pos
