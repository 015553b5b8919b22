/*
 * Maps staff roles to text and back, and to sets of permissions. The name() spelling is also what
 * userRoleFromName compares against, so changing one changes which stored texts are recognised.
 * Where a value or text fits no case, the text functions and the reader fall back to cashier, and
 * defaultPermissions falls back to an empty set.
 */
#include "core_domain/enums/user_role.h"

#include "core_domain/text.h"

namespace pos {

std::string_view name(UserRole value) {
    switch (value) {
        case UserRole::owner:
            return "owner";
        case UserRole::admin:
            return "admin";
        case UserRole::manager:
            return "manager";
        case UserRole::cashier:
            return "cashier";
    }
    return "cashier";
}

std::string toString(UserRole value) { return "UserRole." + std::string(name(value)); }

std::string_view label(UserRole value) {
    switch (value) {
        case UserRole::owner:
            return "Owner";
        case UserRole::admin:
            return "Admin";
        case UserRole::manager:
            return "Manager";
        case UserRole::cashier:
            return "Cashier";
    }
    return "Cashier";
}

UserRole userRoleFromName(const std::optional<std::string>& text) {
    // An absent text becomes an empty one, matches nothing below and ends as cashier.
    const std::string trimmed = text::trim(text.value_or(""));
    for (UserRole role : {UserRole::owner, UserRole::admin, UserRole::manager, UserRole::cashier}) {
        if (trimmed == name(role)) return role;
    }
    // Lower-casing applies to the aliases alone: "SuperUser" gives owner, while "Owner" becomes
    // "owner", which is no alias, and gives cashier.
    const std::string lowered = text::asciiLower(trimmed);
    if (lowered == "storeowner" || lowered == "superuser") return UserRole::owner;
    if (lowered == "administrator") return UserRole::admin;
    if (lowered == "supervisor") return UserRole::manager;
    return UserRole::cashier;
}

std::set<StaffPermission> defaultPermissions(UserRole role) {
    switch (role) {
        case UserRole::owner:
        case UserRole::admin: {
            const auto& all = allStaffPermissions();
            return {all.begin(), all.end()};
        }
        case UserRole::manager: {
            // Starting from the full list means that a permission added to it reaches managers
            // too, unless it is erased here.
            std::set<StaffPermission> set(allStaffPermissions().begin(), allStaffPermissions().end());
            set.erase(StaffPermission::hotelRatesManage);
            set.erase(StaffPermission::hotelNightAuditManage);
            set.erase(StaffPermission::hotelSettingsManage);
            return set;
        }
        case UserRole::cashier:
            return {StaffPermission::sell, StaffPermission::backup};
    }
    return {};
}

}  // namespace pos
