#pragma once

#include <optional>
#include <set>
#include <string>

#include "core_domain/enums/staff_permission.h"
#include "core_domain/enums/user_role.h"

namespace pos {

// One person who works the register.
struct UserAccount {
    std::string id{};
    std::string username{};
    std::string displayName{};
    UserRole role = UserRole::cashier;
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    // Device on which the account was created.
    std::optional<std::string> deviceId{};
    // A plain PIN handed over by older data without a hash; the store never keeps it, it keeps pinHash.
    std::optional<std::string> pin{};
    // SHA-256 of the PIN, 64 lower-case hex digits.
    std::optional<std::string> pinHash{};
    bool isActive = true;
    // Explicit permissions; nullopt means the role's defaults, an empty set means none at all.
    std::optional<std::set<StaffPermission>> permissions{};

    std::set<StaffPermission> effectivePermissions() const;
    // False for an inactive account.
    bool hasPermission(StaffPermission permission) const;
};

}  // namespace pos
