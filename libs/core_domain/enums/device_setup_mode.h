#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// How this device was set up; stored by name.
enum class DeviceSetupMode { createNewShop, joinExistingShop, recoverExistingShop, restoreBackup, importSetupPack };

std::string_view name(DeviceSetupMode value);
// "DeviceSetupMode.joinExistingShop"
std::string toString(DeviceSetupMode value);
// Tolerant; unknown text or null is createNewShop.
DeviceSetupMode deviceSetupModeFromName(const std::optional<std::string>& text);

}  // namespace pos
