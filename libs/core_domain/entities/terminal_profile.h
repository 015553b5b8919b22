#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/cloud_provisioning_status.h"
#include "core_domain/enums/terminal_registration_status.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/clearable.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// This register's identity, provisioning state and cloud sync credential.
//
// deviceSyncToken is a bearer credential: never log it or show it. toMap() carries it (the provisioning request
// needs it); anything written for support, exports or snapshots must use toSupportMap().
struct TerminalProfile {
    std::string deviceId{};
    std::string deviceLabel{};
    DateTime provisionedAt{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    TerminalRegistrationStatus registrationStatus = TerminalRegistrationStatus::localOnly;
    std::optional<std::string> backendTerminalId{};
    std::optional<DateTime> registeredAt{};
    std::optional<DateTime> lastProvisioningAttemptAt{};
    std::optional<std::string> lastProvisioningError{};
    std::optional<DateTime> lastSeenAt{};
    std::optional<std::string> cloudTenantId{};
    std::optional<std::string> cloudStoreId{};
    std::optional<std::string> cloudBranchId{};
    std::optional<std::string> cloudDeviceId{};
    CloudProvisioningStatus cloudProvisioningStatus = CloudProvisioningStatus::localOnly;
    std::optional<std::string> cloudProvisioningError{};
    std::optional<DateTime> cloudLinkedAt{};
    std::optional<std::string> deviceSyncToken{};
    std::optional<DateTime> deviceSyncTokenIssuedAt{};
    std::optional<DateTime> deviceSyncTokenExpiresAt{};

    // registrationStatus, backendTerminalId, registeredAt and lastProvisioningError are always kept.
    struct Changes {
        std::optional<std::string> deviceId{};
        std::optional<std::string> deviceLabel{};
        std::optional<DateTime> provisionedAt{};
        std::optional<std::string> tenantId{};
        std::optional<std::string> storeId{};
        std::optional<std::string> branchId{};
        std::optional<DateTime> lastProvisioningAttemptAt{};
        std::optional<DateTime> lastSeenAt{};
        Clearable<std::string> cloudTenantId{};
        Clearable<std::string> cloudStoreId{};
        Clearable<std::string> cloudBranchId{};
        Clearable<std::string> cloudDeviceId{};
        std::optional<CloudProvisioningStatus> cloudProvisioningStatus{};
        Clearable<std::string> cloudProvisioningError{};
        std::optional<DateTime> cloudLinkedAt{};
        Clearable<std::string> deviceSyncToken{};
        Clearable<DateTime> deviceSyncTokenIssuedAt{};
        Clearable<DateTime> deviceSyncTokenExpiresAt{};
    };

    TerminalProfile copyWith(const Changes& changes) const;
    // Every field, the sync token and its times included; enums by name, times as ISO-8601 or null.
    JsonMap toMap() const;
    // toMap() with "deviceSyncToken", "deviceSyncTokenIssuedAt" and "deviceSyncTokenExpiresAt" set to null.
    JsonMap toSupportMap() const;
};

}  // namespace pos
