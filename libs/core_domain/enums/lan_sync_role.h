#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// authority: this register is the Main register that serves the others; client: it syncs through one.
enum class LanSyncRole { disabled, authority, client };

std::string_view name(LanSyncRole value);
// "LanSyncRole.authority"
std::string toString(LanSyncRole value);
// Folded to a-z0-9: authority, main, mainregister, host give authority; client, satellite, register, peer give
// client; anything else, null included, disabled.
LanSyncRole lanSyncRoleFromName(const std::optional<std::string>& text);

}  // namespace pos
