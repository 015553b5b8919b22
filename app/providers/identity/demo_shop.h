#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core_domain/entities/category.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/enums/user_role.h"
#include "core_domain/value_objects/date_time.h"

// The sample shop a new database receives outside production when sample data is switched on, and the
// catalogue seeds every shop starts with.
namespace pos::demo_shop {

// Demonstration PINs of the four sample accounts. Only the hashes below are stored; the PINs are kept here so
// that the README, `make demo` and the tests can name them.
inline constexpr std::string_view kOwnerPin = "1001";
inline constexpr std::string_view kAdminPin = "2002";
inline constexpr std::string_view kManagerPin = "3003";
inline constexpr std::string_view kCashierPin = "4004";

struct SeededAccount {
    std::string_view id;
    std::string_view username;
    std::string_view displayName;
    UserRole role;
    std::string_view pin;
    // SHA-256 of the account's demonstration PIN.
    std::string_view pinHash;
};

// In the order they are written.
inline constexpr std::array<SeededAccount, 4> kSeededAccounts = {{
    {"own_001", "owner", "Store Owner", UserRole::owner, kOwnerPin,
     "fe675fe7aaee830b6fed09b64e034f84dcbdaeb429d9cccd4ebb90e15af8dd71"},
    {"adm_001", "admin", "Store Admin", UserRole::admin, kAdminPin,
     "6c94e35ccc352d4e9ef0b99562cff995a5741ce8de8ad11b568892934daee366"},
    {"mgr_001", "manager", "Store Manager", UserRole::manager, kManagerPin,
     "7a24738c1004bcc250f2e527aeab5e3b1891d00a5146a54b2e8c20df84a8c09d"},
    {"cash_001", "cashier", "Front Cashier", UserRole::cashier, kCashierPin,
     "d49030599e25e8522a2eac92f91f6e7bff2e56c9af06f879671a5166242d9a32"},
}};

// The sample accounts' PINs never count as taken by another operator.
bool isSeededAccountId(std::string_view id);

// Categories without a scope: the five sample ones, or "General" alone.
std::vector<Category> categories(bool withSampleData);
// Unit types without a scope; id and name are the same text.
std::vector<UnitType> unitTypes();
// The five sample products without a scope; expiry counted from `seededAt`.
std::vector<Product> products(const DateTime& seededAt);

}  // namespace pos::demo_shop
