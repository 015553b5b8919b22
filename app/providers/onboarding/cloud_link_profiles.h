#pragma once

#include <string>

#include "core_domain/entities/local_cloud_identity_mapping.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/value_objects/date_time.h"

// The profiles of a register that the cloud has just linked, from the cloud's answer (a provisioning or a duplicate
// resolution result: both carry the four cloud ids, linkedAt and the token's times).
namespace pos::cloud_link {

// The mapping's local ids with the cloud tenant, store and branch.
template <class Answer>
StoreProfile linkedStore(const StoreProfile& store, const LocalCloudIdentityMapping& mapping, const Answer& answer) {
    return store.copyWith({.id = mapping.localStoreId,
                           .tenantId = mapping.localTenantId,
                           .branchId = mapping.localBranchId,
                           .deviceId = mapping.localDeviceId,
                           .cloudTenantId = answer.cloudTenantId,
                           .cloudStoreId = answer.cloudStoreId,
                           .cloudBranchId = answer.cloudBranchId});
}

// The four cloud ids, status linked without an error, the attempt time and the trimmed token with its times.
template <class Answer>
TerminalProfile linkedTerminal(const TerminalProfile& terminal, const Answer& answer, const std::string& token,
                               const DateTime& now) {
    return terminal.copyWith({.lastProvisioningAttemptAt = now,
                              .cloudTenantId = answer.cloudTenantId,
                              .cloudStoreId = answer.cloudStoreId,
                              .cloudBranchId = answer.cloudBranchId,
                              .cloudDeviceId = answer.cloudDeviceId,
                              .cloudProvisioningStatus = CloudProvisioningStatus::linked,
                              .cloudProvisioningError = std::nullopt,
                              .cloudLinkedAt = answer.linkedAt,
                              .deviceSyncToken = token,
                              .deviceSyncTokenIssuedAt = Clearable<DateTime>(answer.deviceSyncTokenIssuedAt),
                              .deviceSyncTokenExpiresAt = Clearable<DateTime>(answer.deviceSyncTokenExpiresAt)});
}

}  // namespace pos::cloud_link
