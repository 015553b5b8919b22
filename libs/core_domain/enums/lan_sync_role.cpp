/*
 * Converts the LAN sync role to its name and reads it back from loose text, with disabled for
 * whatever is not recognised, so a typing error cannot switch syncing on.
 */
#include "core_domain/enums/lan_sync_role.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(LanSyncRole value) {
    switch (value) {
        case LanSyncRole::disabled: return "disabled";
        case LanSyncRole::authority: return "authority";
        case LanSyncRole::client: return "client";
    }
    return "disabled";
}

std::string toString(LanSyncRole value) { return "LanSyncRole." + std::string(name(value)); }

LanSyncRole lanSyncRoleFromName(const std::optional<std::string>& text) {
    const std::string w = text::keepAsciiAlnum(text::asciiLower(text::trim(text.value_or(""))));
    // "Main Register" folds to "mainregister" and gives authority, whereas "register" alone is a
    // client.
    if (w == "authority" || w == "main" || w == "mainregister" || w == "host") return LanSyncRole::authority;
    if (w == "client" || w == "satellite" || w == "register" || w == "peer") return LanSyncRole::client;
    return LanSyncRole::disabled;
}

}  // namespace pos
