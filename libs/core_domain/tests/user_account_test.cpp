/*
 * Checks which permissions a user account ends up with and how role and permission names are read
 * and shown. An account's permissions come from its role unless an explicit set is given, and an
 * inactive account is refused even as owner. Role names are read with some tolerance, permission
 * names exactly.
 */
#include "core_domain/entities/user_account.h"

#include <gtest/gtest.h>

namespace pos {
namespace {

using P = StaffPermission;

// Leaving permissions out (nullopt) means the defaults of the role, which differs from passing an
// empty set.
UserAccount account(UserRole role, std::optional<std::set<StaffPermission>> permissions = std::nullopt,
                    bool active = true) {
    return {.id = "u1",
            .username = "u1",
            .displayName = "U",
            .role = role,
            .isActive = active,
            .permissions = std::move(permissions)};
}

TEST(UserAccountTest, RoleDefaultsAndExplicitSets) {
    EXPECT_FALSE(account(UserRole::owner, std::nullopt, false).hasPermission(P::sell));
    // The counts here and for the manager are exact, so a change to the default sets has to be
    // matched in them.
    EXPECT_EQ(account(UserRole::owner).effectivePermissions().size(), 31u);
    EXPECT_EQ(account(UserRole::admin).effectivePermissions().size(), 31u);

    const auto cashier = account(UserRole::cashier);
    EXPECT_EQ(cashier.effectivePermissions(), (std::set<P>{P::sell, P::backup}));
    // An explicit set replaces the role's defaults instead of adding to them: this cashier may
    // refund but no longer sell.
    const auto refundOnly = account(UserRole::cashier, std::set<P>{P::refund});
    EXPECT_TRUE(refundOnly.hasPermission(P::refund));
    EXPECT_FALSE(refundOnly.hasPermission(P::sell));
    // An empty set is still an explicit one, so it leaves even an admin with nothing.
    EXPECT_TRUE(account(UserRole::admin, std::set<P>{}).effectivePermissions().empty());

    const auto manager = account(UserRole::manager);
    for (P p : {P::hotelRatesManage, P::hotelNightAuditManage, P::hotelSettingsManage}) {
        EXPECT_FALSE(manager.hasPermission(p)) << name(p);
    }
    EXPECT_TRUE(manager.hasPermission(P::hotelPostToRoom));
    EXPECT_TRUE(manager.hasPermission(P::userManagement));
    // The 31 of owner and admin less the three refused above.
    EXPECT_EQ(manager.effectivePermissions().size(), 28u);
}

TEST(UserAccountTest, RoleFromNameFailsSafeToCashier) {
    struct Case {
        std::optional<std::string> in;
        UserRole out;
    };
    // Case and outer blanks are ignored but inner blanks are not: "StoreOwner" is an owner, "Store
    // Owner" is unknown. Plain "Admin" and "OWNER" are not accepted names either, and whatever is
    // unknown, empty or missing gets the cashier role.
    const Case cases[] = {
        {"Store Owner", UserRole::cashier}, {"StoreOwner", UserRole::owner},  {"SUPERVISOR", UserRole::manager},
        {"Admin", UserRole::cashier},       {"OWNER", UserRole::cashier},     {"", UserRole::cashier},
        {std::nullopt, UserRole::cashier},  {" manager ", UserRole::manager}, {"Administrator", UserRole::admin},
        {"superuser", UserRole::owner},
    };
    for (const auto& c : cases) EXPECT_EQ(userRoleFromName(c.in), c.out) << c.in.value_or("null");
}

TEST(UserAccountTest, TextFormsAndLabels) {
    EXPECT_EQ(toString(UserRole::manager), "UserRole.manager");
    EXPECT_EQ(label(UserRole::owner), "Owner");
    EXPECT_EQ(toString(P::sell), "StaffPermission.sell");
    EXPECT_EQ(label(P::hotelNightAuditManage), "Run Hotel night audit");
    EXPECT_EQ(label(P::hotelPostToRoom), "Post sales to Hotel rooms");
    // Names round-trip exactly and nothing else parses.
    for (P p : allStaffPermissions()) EXPECT_EQ(staffPermissionTryParse(name(p)), p);
    // Unlike role names, permission names get no case folding and no trimming.
    EXPECT_EQ(staffPermissionTryParse("Sell"), std::nullopt);
    EXPECT_EQ(staffPermissionTryParse(" sell"), std::nullopt);
}

}  // namespace
}  // namespace pos
