#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// State of the pairing of the shop's local and cloud ids; stored by name.
enum class LocalCloudMappingStatus { localOnly, pendingCloudLink, cloudLinked, linkFailed };

std::string_view name(LocalCloudMappingStatus value);
// "LocalCloudMappingStatus.cloudLinked"
std::string toString(LocalCloudMappingStatus value);
// Tolerant; unknown text is localOnly.
LocalCloudMappingStatus localCloudMappingStatusFromName(const std::optional<std::string>& text);

}  // namespace pos
