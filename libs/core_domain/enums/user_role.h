#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core_domain/enums/staff_permission.h"

namespace pos {

// Stored by name.
enum class UserRole { owner, admin, manager, cashier };

std::string_view name(UserRole value);
// "UserRole.manager"
std::string toString(UserRole value);
// "Owner", "Admin", "Manager", "Cashier"
std::string_view label(UserRole value);
// Tolerant and failing safe: exact value names, then the lower-case aliases "storeowner", "superuser",
// "administrator" and "supervisor"; anything else, capitalised names included, is a cashier.
UserRole userRoleFromName(const std::optional<std::string>& text);
// A new set each call; owner and admin hold every permission, a manager all but the hotel rates, night audit
// and hotel settings managers, a cashier sell and backup.
std::set<StaffPermission> defaultPermissions(UserRole role);

}  // namespace pos
