#include "auth/pin_auth_service.h"

#include <gtest/gtest.h>

#include "core_domain/text.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

UserAccount staff(std::string id, std::optional<std::string> pinHash, std::optional<std::string> pin = std::nullopt,
                  std::optional<std::string> branchId = "branch_1") {
    return {.id = std::move(id),
            .username = "u",
            .displayName = "U",
            .role = UserRole::cashier,
            .tenantId = "tenant_1",
            .storeId = "store_1",
            .branchId = std::move(branchId),
            .pin = std::move(pin),
            .pinHash = std::move(pinHash)};
}

class PinAuthServiceTest : public ::testing::Test {
protected:
    test::FixedClock clock{DateTime::utc(2024, 2, 1, 10)};

    PinAuthService service(std::vector<UserAccount> users, std::optional<std::string> branchId = "branch_1") {
        return PinAuthService(
            {.branchId = std::move(branchId), .storeId = "store_1", .tenantId = "tenant_1", .users = std::move(users)},
            clock);
    }

    void failTimes(PinAuthService& auth, int times) {
        for (int i = 0; i < times; ++i) EXPECT_EQ(auth.authenticateByPin("9999"), std::nullopt);
    }
};

TEST_F(PinAuthServiceTest, FifthFailureLocksForTwoMinutesAndTheLockEnds) {
    auto auth = service({staff("cash_1", PinAuthService::hashPin("1234"))});
    failTimes(auth, 4);
    EXPECT_TRUE(auth.statusFor().allowed);
    failTimes(auth, 1);
    const auto locked = auth.statusFor();
    EXPECT_FALSE(locked.allowed);
    EXPECT_EQ(locked.lockedUntil, clock.now().addSeconds(120));
    EXPECT_EQ(locked.remainingLockDuration(clock), microseconds(seconds(120)));

    // A correct PIN during the lock is refused and does not extend it.
    clock.advanceSeconds(60);
    EXPECT_EQ(auth.authenticateByPin("1234"), std::nullopt);
    EXPECT_EQ(auth.statusFor().lockedUntil, locked.lockedUntil);
    EXPECT_EQ(locked.remainingLockDuration(clock), microseconds(seconds(60)));

    clock.advanceSeconds(61);
    EXPECT_EQ(locked.remainingLockDuration(clock), microseconds(0));
    const auto after = auth.statusFor();
    EXPECT_TRUE(after.allowed);
    EXPECT_EQ(after.remainingLockDuration(clock), std::nullopt);
    // The count started again: four more failures do not lock.
    failTimes(auth, 4);
    EXPECT_TRUE(auth.statusFor().allowed);
}

TEST_F(PinAuthServiceTest, ARebuiltServiceKeepsTheCountAndLockItIsHanded) {
    const std::vector<UserAccount> users = {staff("cash_1", PinAuthService::hashPin("1234"))};
    auto first = service(users);
    failTimes(first, 3);
    auto second = PinAuthService({.branchId = "branch_1",
                                  .storeId = "store_1",
                                  .tenantId = "tenant_1",
                                  .users = users,
                                  .attempts = first.attemptState()},
                                 clock);
    EXPECT_EQ(second.attemptState().failureCount, 3);
    failTimes(second, 2);
    const auto locked = second.statusFor();
    ASSERT_FALSE(locked.allowed);

    auto third = PinAuthService(
        {.branchId = "branch_1", .storeId = "store_1", .tenantId = "tenant_1", .users = users, .attempts = second.attemptState()},
        clock);
    EXPECT_EQ(third.authenticateByPin("1234"), std::nullopt);
    EXPECT_EQ(third.statusFor().lockedUntil, locked.lockedUntil);
}

TEST_F(PinAuthServiceTest, SuccessResetsTheCount) {
    auto auth = service({staff("cash_1", PinAuthService::hashPin("1234"))});
    failTimes(auth, 3);
    ASSERT_TRUE(auth.authenticateByPin("1234"));
    failTimes(auth, 4);
    EXPECT_TRUE(auth.statusFor().allowed);
}

TEST_F(PinAuthServiceTest, SharedPinIsAFailure) {
    auto auth = service({staff("a", PinAuthService::hashPin("1234")), staff("b", PinAuthService::hashPin("1234"))});
    EXPECT_EQ(auth.activeMatchesForPin("1234").size(), 2u);
    failTimes(auth, 4);
    EXPECT_EQ(auth.authenticateByPin("1234"), std::nullopt);
    EXPECT_FALSE(auth.statusFor().allowed);
}

TEST_F(PinAuthServiceTest, WhichAccountsMatch) {
    auto inactive = staff("inactive", PinAuthService::hashPin("1111"));
    inactive.isActive = false;
    const std::string good = PinAuthService::hashPin("2222");
    auto auth = service({
        inactive,
        staff("short_hash", good.substr(1), "2222"),
        staff("not_hex", "g" + good.substr(1), "2222"),
        staff("plain_only", std::nullopt, " 3333 "),
        staff("upper_hash", text::asciiUpper(PinAuthService::hashPin("4444"))),
        staff("other_branch", PinAuthService::hashPin("5555"), std::nullopt, "branch_2"),
        staff("no_pin", "  "),
    });
    EXPECT_TRUE(auth.activeMatchesForPin("1111").empty());
    EXPECT_TRUE(auth.activeMatchesForPin("2222").empty());
    EXPECT_EQ(auth.activeMatchesForPin("3333").size(), 1u);
    EXPECT_EQ(auth.activeMatchesForPin(" 3333").size(), 1u);
    ASSERT_EQ(auth.activeMatchesForPin("4444").size(), 1u);
    EXPECT_EQ(auth.activeMatchesForPin("4444").front().id, "upper_hash");
    EXPECT_TRUE(auth.activeMatchesForPin("5555").empty());
    EXPECT_TRUE(auth.activeMatchesForPin("").empty());
}

TEST_F(PinAuthServiceTest, ScopeValuesMatchExactlyAndBlankMeansMissing) {
    const std::string hash = PinAuthService::hashPin("1234");
    EXPECT_EQ(
        service({staff("demo", hash, std::nullopt, "BRANCH_DEMO")}, "BRANCH_DEMO").activeMatchesForPin("1234").size(),
        1u);
    EXPECT_TRUE(service({staff("demo", hash, std::nullopt, "BRANCH_DEMO")}).activeMatchesForPin("1234").empty());
    EXPECT_EQ(service({staff("none", hash, std::nullopt, "  ")}, std::nullopt).activeMatchesForPin("1234").size(), 1u);
    EXPECT_TRUE(service({staff("none", hash, std::nullopt, std::nullopt)}).activeMatchesForPin("1234").empty());
}

TEST(PinHashTest, FormatAndShape) {
    EXPECT_EQ(PinAuthService::hashPin("1234"), "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4");
    EXPECT_NE(PinAuthService::hashPin(" 1234"), PinAuthService::hashPin("1234"));
    const std::string hash = PinAuthService::hashPin("1234");
    EXPECT_FALSE(PinAuthService::isValidPinHash(std::nullopt));
    EXPECT_FALSE(PinAuthService::isValidPinHash(""));
    EXPECT_FALSE(PinAuthService::isValidPinHash(hash.substr(0, 32) + " " + hash.substr(33)));
    EXPECT_TRUE(PinAuthService::isValidPinHash("  " + hash + " "));
    EXPECT_TRUE(PinAuthService::isValidPinHash(text::asciiUpper(hash)));
}

}  // namespace
}  // namespace pos
