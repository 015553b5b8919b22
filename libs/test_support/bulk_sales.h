#pragma once

#include <filesystem>
#include <string>

namespace pos {
class SqliteLocalStore;
}

// Many receipts fast, for the suites that need a shop with a real history (the store's own path writes a few
// hundred a second under the sanitizers).
namespace pos::test {

// Saves the store profile of shop `storeId` (tenant t1, branch b1), "Adom Provisions", as a backup names its shop.
void saveBackupShopProfile(SqliteLocalStore& store, const std::string& storeId = "s1");
// Adds `count` completed cash receipts "<prefix><i>" of the shop t1/s1/b1/d1 by bulk SQL, each with two lines and
// one payment, with the guard triggers of those tables set aside and put back as they were.
void addBulkSales(SqliteLocalStore& store, const std::string& prefix, int count);
// Every receipt, line and payment of the file (ids, amounts, times) in id order, hashed: two databases hold the
// same sales exactly when their digests are equal.
std::string salesDigest(const std::filesystem::path& databasePath);

}  // namespace pos::test
