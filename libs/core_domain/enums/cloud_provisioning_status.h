#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// State of the shop's cloud link; stored by name.
enum class CloudProvisioningStatus { localOnly, pending, syncing, linked, failed };

std::string_view name(CloudProvisioningStatus value);
// "CloudProvisioningStatus.linked"
std::string toString(CloudProvisioningStatus value);
// The short status text screens show ("Cloud linked", ...).
std::string customerLabel(CloudProvisioningStatus value);
// Tolerant; unknown text is localOnly.
CloudProvisioningStatus cloudProvisioningStatusFromName(const std::optional<std::string>& text);

}  // namespace pos
