/*
 * Resolves what an account may do: an explicit set replaces the role's defaults outright, never
 * adding to them.
 */
#include "core_domain/entities/user_account.h"

namespace pos {

std::set<StaffPermission> UserAccount::effectivePermissions() const {
    return permissions ? *permissions : defaultPermissions(role);
}

bool UserAccount::hasPermission(StaffPermission permission) const {
    return isActive && effectivePermissions().contains(permission);
}

}  // namespace pos
