/*
 * Seals values with a key file and opens them again, covering the round trip, the key file's
 * permissions, and values that the key cannot open.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/data_protection.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

TEST(DataProtectionTest, RoundTripsWithoutTheValueInTheClear) {
    test::TempDir dir;
    const platform::UserKeyDataProtector protector(dir / "keys" / "user.key");
    const std::string token = "device-sync-token-0123456789";
    const std::string sealed = protector.protect(token);
    EXPECT_TRUE(platform::DataProtector::isProtected(sealed));
    EXPECT_EQ(sealed.find(token), std::string::npos);
    EXPECT_NE(sealed, protector.protect(token));  // fresh nonce each time
    EXPECT_EQ(protector.unprotect(sealed), token);
    // An empty value comes back as an empty string, distinct from the nullopt of a failed opening.
    EXPECT_EQ(protector.unprotect(protector.protect("")), "");
    const auto perms = std::filesystem::status(dir / "keys" / "user.key").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST(DataProtectionTest, OtherUsersValuesReadAsAbsentAndLegacyPlainTextAsIs) {
    test::TempDir dir;
    // Two key files play two users, since the key is what ties a sealed value to its owner.
    const platform::UserKeyDataProtector mine(dir / "a.key");
    const platform::UserKeyDataProtector theirs(dir / "b.key");
    EXPECT_EQ(mine.unprotect(theirs.protect("secret")), std::nullopt);
    EXPECT_EQ(mine.unprotect("plain-legacy-token"), "plain-legacy-token");
    // The prefix marks a value as sealed, so an undecodable body reads as absent instead of
    // passing as legacy text.
    EXPECT_EQ(mine.unprotect("protected:v1:!!!"), std::nullopt);
    std::string tampered = mine.protect("secret");
    // Swapping in 'B' for 'A' and 'A' for anything else guarantees that the last character really
    // changes.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(mine.unprotect(tampered), std::nullopt);
}

}  // namespace
}  // namespace pos
