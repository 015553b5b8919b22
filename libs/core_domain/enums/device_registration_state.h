#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Where this device stands in joining and linking the shop; stored by name.
enum class DeviceRegistrationState {
    firstDeviceOffline,
    pendingCloudLink,
    cloudLinked,
    joinPending,
    joinLinked,
    disabled
};

std::string_view name(DeviceRegistrationState value);
// "DeviceRegistrationState.cloudLinked"
std::string toString(DeviceRegistrationState value);
// Tolerant; unknown text is firstDeviceOffline.
DeviceRegistrationState deviceRegistrationStateFromName(const std::optional<std::string>& text);

}  // namespace pos
