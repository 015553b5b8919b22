/*
 * Exercises PIN sign-in from two sides: PinAuthService, which finds the account for a PIN and
 * locks after repeated failures, and the stored-hash functions beneath it. The service tests share
 * a fixture whose fixed clock is handed to each service, so time moves only when a test advances
 * it. Failures add up inside one service object, which makes the order of calls in a test part of
 * what it checks. The hash tests make hashes at the process-wide cost, so a test that changes that
 * cost has to set it back.
 */
#include "auth/pin_auth_service.h"

#include <gtest/gtest.h>

#include "auth/pin_hash.h"
#include "core_domain/crypto.h"
#include "core_domain/text.h"
#include "test_support/fixed_clock.h"

namespace pos {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// An active cashier in the tenant, store and branch that service() uses by default, so an account
// drops out of scope only where a test passes another branch. A hash and a plain PIN can be set
// independently, which lets a test show which of the two decides.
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
    // Starts at 10:00:00 UTC; the lock times below are counted from there.
    test::FixedClock clock{DateTime::utc(2024, 2, 1, 10)};

    PinAuthService service(std::vector<UserAccount> users, std::optional<std::string> branchId = "branch_1") {
        return PinAuthService(
            {.branchId = std::move(branchId), .storeId = "store_1", .tenantId = "tenant_1", .users = std::move(users)},
            clock);
    }

    // Callers must not give any account the PIN 9999. A refusal during a lock is nullopt as well,
    // so this helper alone does not show whether an attempt was counted; the tests read
    // statusFor() for that.
    void failTimes(PinAuthService& auth, int times) {
        for (int i = 0; i < times; ++i) EXPECT_EQ(auth.authenticateByPin("9999"), std::nullopt);
    }
};

// Five failures at 10:00:00 lock until 10:02:00. At 10:01:00 sixty seconds remain, and at 10:02:01
// the lock is one second past, so sign-in is allowed again.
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
    // The status taken when the lock began works out its remaining time from the clock it is
    // given, so the old object counts down without being fetched again.
    EXPECT_EQ(locked.remainingLockDuration(clock), microseconds(seconds(60)));

    clock.advanceSeconds(61);
    // One second past the end gives zero rather than a negative duration. The fresh status below
    // carries no lock at all and so gives nullopt.
    EXPECT_EQ(locked.remainingLockDuration(clock), microseconds(0));
    const auto after = auth.statusFor();
    EXPECT_TRUE(after.allowed);
    EXPECT_EQ(after.remainingLockDuration(clock), std::nullopt);
    // The count started again: four more failures do not lock.
    failTimes(auth, 4);
    EXPECT_TRUE(auth.statusFor().allowed);
}

// The attempt state travels from service to service by value of attemptState(): three failures in
// the first plus two in the second reach the fifth. Without the handover, rebuilding the service
// would clear the count.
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
    // The right PIN is still refused, because the third service was handed a running lock, and the
    // end of that lock does not move.
    EXPECT_EQ(third.authenticateByPin("1234"), std::nullopt);
    EXPECT_EQ(third.statusFor().lockedUntil, locked.lockedUntil);
}

// Three failures, a success, then four failures: without the reset the second of those four would
// be the fifth failure and would lock.
TEST_F(PinAuthServiceTest, SuccessResetsTheCount) {
    auto auth = service({staff("cash_1", PinAuthService::hashPin("1234"))});
    failTimes(auth, 3);
    ASSERT_TRUE(auth.authenticateByPin("1234"));
    failTimes(auth, 4);
    EXPECT_TRUE(auth.statusFor().allowed);
}

// A PIN that fits two accounts cannot say who is signing in, so it is refused and counted. After
// four wrong PINs it is the fifth failure, and the lock proves that it counted.
TEST_F(PinAuthServiceTest, SharedPinIsAFailure) {
    auto auth = service({staff("a", PinAuthService::hashPin("1234")), staff("b", PinAuthService::hashPin("1234"))});
    EXPECT_EQ(auth.activeMatchesForPin("1234").size(), 2u);
    failTimes(auth, 4);
    EXPECT_EQ(auth.authenticateByPin("1234"), std::nullopt);
    EXPECT_FALSE(auth.statusFor().allowed);
}

// Each account differs from a plain match in one way, and each PIN below picks out the accounts
// made for it. The three damaged hashes also carry the plain PIN 2222, so an empty result shows
// that a malformed hash is not passed over in favour of the plain PIN.
TEST_F(PinAuthServiceTest, WhichAccountsMatch) {
    auto inactive = staff("inactive", PinAuthService::hashPin("1111"));
    inactive.isActive = false;
    const std::string good = PinAuthService::hashPin("2222");
    const std::string oldForm = crypto::sha256Hex("2222");
    auto auth = service({
        inactive,
        staff("short_hash", good.substr(0, good.size() - 1), "2222"),
        staff("short_old_hash", oldForm.substr(1), "2222"),
        staff("not_hex", "g" + oldForm.substr(1), "2222"),
        staff("plain_only", std::nullopt, " 3333 "),
        staff("upper_old_hash", text::asciiUpper(crypto::sha256Hex("4444"))),
        staff("other_branch", PinAuthService::hashPin("5555"), std::nullopt, "branch_2"),
        staff("padded", "  " + PinAuthService::hashPin("6666") + " "),
        staff("no_pin", "  "),
    });
    EXPECT_TRUE(auth.activeMatchesForPin("1111").empty());
    EXPECT_TRUE(auth.activeMatchesForPin("2222").empty());
    // The account without a hash matches by its plain PIN, with blanks trimmed from the stored
    // value here and from the typed one in the next check.
    EXPECT_EQ(auth.activeMatchesForPin("3333").size(), 1u);
    EXPECT_EQ(auth.activeMatchesForPin(" 3333").size(), 1u);
    ASSERT_EQ(auth.activeMatchesForPin("4444").size(), 1u);
    EXPECT_EQ(auth.activeMatchesForPin("4444").front().id, "upper_old_hash");
    EXPECT_TRUE(auth.activeMatchesForPin("5555").empty());
    EXPECT_EQ(auth.activeMatchesForPin("6666").size(), 1u);
    // A blank stored hash with no plain PIN must not make an empty entry count as a match.
    EXPECT_TRUE(auth.activeMatchesForPin("").empty());
}

// The account's branch has to equal the service's branch. A blank branch on the account fits a
// service with no branch, while an account with no branch does not fit a service that has one.
TEST_F(PinAuthServiceTest, ScopeValuesMatchExactlyAndBlankMeansMissing) {
    const std::string hash = PinAuthService::hashPin("1234");
    EXPECT_EQ(
        service({staff("demo", hash, std::nullopt, "BRANCH_DEMO")}, "BRANCH_DEMO").activeMatchesForPin("1234").size(),
        1u);
    EXPECT_TRUE(service({staff("demo", hash, std::nullopt, "BRANCH_DEMO")}).activeMatchesForPin("1234").empty());
    EXPECT_EQ(service({staff("none", hash, std::nullopt, "  ")}, std::nullopt).activeMatchesForPin("1234").size(), 1u);
    EXPECT_TRUE(service({staff("none", hash, std::nullopt, std::nullopt)}).activeMatchesForPin("1234").empty());
}

TEST(PinHashTest, EachHashHasASaltOfItsOwnAndASlowHash) {
    const std::string first = PinAuthService::hashPin("1234");
    const std::string second = PinAuthService::hashPin("1234");
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("$argon2id$v=19$m=")) << first;
    for (const std::string& hash : {first, second}) {
        EXPECT_TRUE(pinMatchesHashText("1234", hash));
        EXPECT_FALSE(pinMatchesHashText("1235", hash));
        // The hash functions leave the typed PIN untrimmed, so a leading blank makes it a
        // different PIN; trimming it is left to the caller.
        EXPECT_FALSE(pinMatchesHashText(" 1234", hash));
        // Holds only while the process cost is still the one both hashes were made at.
        EXPECT_FALSE(pinHashNeedsUpgrade(hash));
    }
    // No table of the 10^4 PINs' SHA-256 finds them.
    EXPECT_EQ(first.find(crypto::sha256Hex("1234")), std::string::npos);
    EXPECT_EQ(first.find(crypto::toHex(crypto::sha256("1234"))), std::string::npos);
}

TEST(PinHashTest, OlderUnsaltedHashesStillVerifyAndAreDueForAnUpgrade) {
    const std::string old = crypto::sha256Hex("1234");
    EXPECT_TRUE(pinMatchesHashText("1234", old));
    EXPECT_TRUE(pinMatchesHashText("1234", " " + text::asciiUpper(old) + " "));
    EXPECT_FALSE(pinMatchesHashText("1235", old));
    EXPECT_TRUE(pinHashNeedsUpgrade(old));

    // A hash made at another cost verifies too, and is replaced at the next sign-in.
    setPinHashCost({.passes = 2, .memoryBytes = std::size_t{16} << 10});
    const std::string otherCost = PinAuthService::hashPin("1234");
    // The cost is shared by the whole process, so it has to go back before the checks: otherCost,
    // with two passes over 16 KiB, then differs from the current one pass over 8 KiB and is due
    // for an upgrade.
    setPinHashCost(kLeastPinHashCost);
    EXPECT_TRUE(pinMatchesHashText("1234", otherCost));
    EXPECT_TRUE(pinHashNeedsUpgrade(otherCost));
}

TEST(PinHashTest, WhatCountsAsAStoredHash) {
    const std::string hash = PinAuthService::hashPin("1234");
    const std::string old = crypto::sha256Hex("1234");
    // Everything from the pass count on, salt and hash included, so that the cases below can put
    // another memory figure in front of an otherwise genuine hash. The figure is in KiB: 4194304
    // asks for 4 GiB, and the longer one does not fit in 64 bits.
    const std::string suffix = hash.substr(hash.find(",t="));
    const struct {
        std::optional<std::string> text;
        bool valid;
    } cases[] = {
        {std::nullopt, false},
        {"", false},
        {hash, true},
        {"  " + hash + " ", true},
        {old, true},
        {text::asciiUpper(old), true},
        {old.substr(0, 32) + " " + old.substr(33), false},
        {hash.substr(0, hash.size() - 2), false},
        {"$argon2i$" + hash.substr(10), false},
        // A restored file may name any cost: more work than a till spends is refused before it runs.
        {"$argon2id$v=19$m=4194304" + suffix, false},
        {"$argon2id$v=19$m=99999999999999999999999" + suffix, false},
        {std::string(hash).replace(hash.find(",t=") + 3, 1, "99"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PinAuthService::isValidPinHash(c.text), c.valid) << c.text.value_or("(none)");
        // A text that is refused as a stored hash must also match no PIN, even though several of
        // these were cut from a real hash of 1234.
        if (c.text && !c.valid) EXPECT_FALSE(pinMatchesHashText("1234", *c.text)) << *c.text;
    }
}

}  // namespace
}  // namespace pos
