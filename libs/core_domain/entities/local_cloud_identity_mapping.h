#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/local_cloud_mapping_status.h"
#include "core_domain/value_objects/clearable.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// Pairs the shop's local ids with its cloud ids once the shop is linked.
struct LocalCloudIdentityMapping {
    std::string id{};
    std::string localTenantId{};
    std::string localStoreId{};
    std::string localBranchId{};
    std::string localDeviceId{};
    std::string localOwnerAdminId{};
    std::optional<std::string> cloudTenantId{};
    std::optional<std::string> cloudStoreId{};
    std::optional<std::string> cloudBranchId{};
    std::optional<std::string> cloudDeviceId{};
    std::optional<std::string> cloudOwnerAdminId{};
    LocalCloudMappingStatus mappingStatus = LocalCloudMappingStatus::localOnly;
    DateTime createdAt{};
    DateTime updatedAt{};
    std::optional<DateTime> linkedAt{};

    struct Changes {
        Clearable<std::string> cloudTenantId{};
        Clearable<std::string> cloudStoreId{};
        Clearable<std::string> cloudBranchId{};
        Clearable<std::string> cloudDeviceId{};
        Clearable<std::string> cloudOwnerAdminId{};
        std::optional<LocalCloudMappingStatus> mappingStatus{};
        Clearable<DateTime> linkedAt{};
    };

    // updatedAt always replaces the stored value; the id, the local ids and createdAt are always kept.
    LocalCloudIdentityMapping copyWith(const DateTime& updatedAt, const Changes& changes) const;
    LocalCloudIdentityMapping copyWith(const DateTime& updatedAt) const;
};

}  // namespace pos
