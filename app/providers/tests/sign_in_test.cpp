/*
 * Drives PIN sign-in through the controller and checks the status message, the seated operator and
 * what the store and audit log keep. Failed entries add up to a timed lock that must outlive a
 * rebuilt PIN service and a restart, so those tests move the fixture's clock by hand. Tests that
 * change accounts through the repository while the PIN service is running rebuild it before
 * signing in. The remaining tests cover permissions, support sessions that lapse, and the names
 * shown for staff ids.
 */
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/pin_auth_service.h"
#include "auth/pin_hash.h"
#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/command_guard.h"
#include "providers/sign_in/pin_lock_file.h"
#include "providers/sign_in/sign_in.h"
#include "test_support/state_error.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

// Shown for the attempt that sets the lock. Attempts made while it runs get a countdown message
// instead.
constexpr const char* kLocked = "Too many PIN attempts. PIN locked temporarily.";
constexpr const char* kWrong = "Login failed. Check the 4-digit operator PIN and try again.";

// Entries with the wrong form are turned away before any PIN is compared, so a slip of the finger
// does not bring the operator closer to a lock.
TEST(PinSignIn, EntriesThatAreNotFourDigitsAreRefusedWithoutCounting) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321", std::nullopt, "Ama Mensah");
    SignIn& signIn = fixture.controller().signIn();
    // Covers a letter, too many and too few digits, nothing at all, a blank in the middle, and
    // text outside ASCII. The blank in "12 4" is not removed, as trimming works only at the ends.
    for (const char* entry : {"12a4", "12345", "", "123", "12 4", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4"}) {
        EXPECT_FALSE(signIn.authenticateByPin(entry)) << entry;
        EXPECT_EQ(fixture.controller().statusMessage(), "Enter a valid 4-digit operator PIN.") << entry;
    }
    // Four real failures after six refusals: still not locked, so none of the refusals counted.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(signIn.authenticateByPin("0000"));
    EXPECT_EQ(fixture.controller().statusMessage(), kWrong);
    // If even one of the six refusals had counted, these four failures would have made five and
    // locked the register.
    EXPECT_TRUE(signIn.authStatusForPin().allowed);

    EXPECT_TRUE(signIn.authenticateByPin("  4321 ")) << "surrounding blanks are trimmed";
    EXPECT_EQ(fixture.controller().statusMessage(), "Ama Mensah signed in.");
}

TEST(PinSignIn, FiveWrongPinsLockAndACorrectPinWithinTheLockIsRefused) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321");
    SignIn& signIn = fixture.controller().signIn();
    // The first four failures give the plain message; the fifth, below, sets the lock.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(signIn.authenticateByPin("1111"));
        EXPECT_EQ(fixture.controller().statusMessage(), kWrong);
    }
    EXPECT_FALSE(signIn.authenticateByPin("1111"));
    EXPECT_EQ(fixture.controller().statusMessage(), kLocked);

    // The time left is cut down to whole seconds. After 30.5 s of the 120 s lock, 89.5 s remain
    // and are shown as 1m 29s. One microsecond before the end the message reads 0m 0s, yet the
    // lock still holds.
    const struct {
        std::int64_t elapsedMicros;
        const char* message;
    } during[] = {
        {0, "Too many PIN attempts. Try again in 2m 0s."},
        {30'500'000, "Too many PIN attempts. Try again in 1m 29s."},
        {119'999'999, "Too many PIN attempts. Try again in 0m 0s."},
    };
    // Each case sets the clock from this fixed start, so the elapsed times do not add up from one
    // round to the next.
    const DateTime lockedAt = fixture.clock().now();
    for (const auto& c : during) {
        fixture.clock().set(lockedAt.addMicros(c.elapsedMicros));
        // Uses the right PIN, so that only the lock can be the cause of the refusal.
        EXPECT_FALSE(signIn.authenticateByPin("4321"));
        EXPECT_EQ(fixture.controller().statusMessage(), c.message);
        EXPECT_FALSE(fixture.controller().currentOperator().has_value());
        EXPECT_FALSE(signIn.authStatusForPin().allowed);
    }
    // The end itself is no longer locked: at exactly 120 s the PIN works again.
    fixture.clock().set(lockedAt.addSeconds(120));
    EXPECT_TRUE(signIn.authStatusForPin().allowed);
    EXPECT_TRUE(signIn.authenticateByPin("4321"));
}

TEST(PinSignIn, TheLockHoldsAcrossARebuiltPinServiceAndARestart) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321");
    for (int i = 0; i < 5; ++i) fixture.controller().signIn().authenticateByPin("1111");
    ASSERT_EQ(fixture.controller().statusMessage(), kLocked);
    // The clock has not moved since the fifth failure, so this is the moment the lock ends.
    const DateTime lockedUntil = fixture.clock().nowUtc().addSeconds(120);

    // Rebuilding the PIN service must not hand out a new set of attempts, so the lock cannot live
    // in that object alone.
    fixture.controller().signIn().refreshAuthService();
    EXPECT_FALSE(fixture.controller().signIn().authenticateByPin("4321"));

    fixture.clock().advanceSeconds(60);
    fixture.restart();
    const PinAuthAttemptStatus afterRestart = fixture.controller().signIn().authStatusForPin();
    EXPECT_FALSE(afterRestart.allowed);
    // The end is unchanged although a sign-in was tried during the lock, so refused attempts do
    // not prolong it.
    EXPECT_EQ(afterRestart.lockedUntil, lockedUntil);
    EXPECT_FALSE(fixture.controller().signIn().authenticateByPin("4321"));
    // 60 of the 120 seconds have passed, which leaves 1m 0s.
    EXPECT_EQ(fixture.controller().statusMessage(), "Too many PIN attempts. Try again in 1m 0s.");

    // A clock set back an hour must not stretch the lock beyond one full lock from now.
    fixture.clock().advanceSeconds(-3600);
    fixture.restart();
    EXPECT_EQ(fixture.controller().signIn().authStatusForPin().lockedUntil, fixture.clock().nowUtc().addSeconds(120));

    // The clock is back at 60 s after the lock was set, which is before the original end at 120 s.
    // The sign-in works only because the shortened end replaced the original one for good.
    fixture.clock().advanceSeconds(3600);
    fixture.restart();
    EXPECT_TRUE(fixture.controller().signIn().authenticateByPin("4321"));
}

// Otherwise restarting after every few guesses would keep the count below the limit for ever.
// Three failures before the restart and two after it make the five that lock.
TEST(PinSignIn, FailuresShortOfTheLockAlsoCarryOverARestart) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321");
    for (int i = 0; i < 3; ++i) fixture.controller().signIn().authenticateByPin("1111");
    fixture.restart();
    fixture.controller().signIn().authenticateByPin("1111");
    EXPECT_TRUE(fixture.controller().signIn().authStatusForPin().allowed);
    fixture.controller().signIn().authenticateByPin("1111");
    EXPECT_EQ(fixture.controller().statusMessage(), kLocked);
}

// Loads one hand-written file per case. Content that cannot be used gives a count of zero and no
// lock, while numbers and times out of range are pulled back to the nearest allowed value.
TEST(PinLockFile, UnreadableOrOutOfRangeContentIsMadeSafe) {
    const DateTime now = DateTime::utc(2024, 3, 1, 9);
    test::FixedClock clock(now);
    // A count of 99 without a lock becomes 4, so the next failure locks, and -2 becomes 0. A lock
    // ending in 60 s is kept as it is, but one ending in 2030 is cut to 120 s from now.
    const struct {
        const char* content;
        int count;
        std::optional<DateTime> lockedUntil;
    } cases[] = {
        {"not json", 0, std::nullopt},
        {"[]", 0, std::nullopt},
        {R"({"failureCount":3,"lockedUntil":null})", 3, std::nullopt},
        {R"({"failureCount":99,"lockedUntil":null})", 4, std::nullopt},
        {R"({"failureCount":-2})", 0, std::nullopt},
        {R"({"failureCount":5,"lockedUntil":"2024-03-01T09:01:00.000Z"})", 5, now.addSeconds(60)},
        {R"({"failureCount":5,"lockedUntil":"2030-01-01T00:00:00.000Z"})", 5, now.addSeconds(120)},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir / "lock.json";
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the file is loaded. Each round overwrites the content of the round before.
        std::ofstream(path) << c.content;
        PinLockFile file(path.string());
        const auto state = file.load(clock);
        EXPECT_EQ(state.failureCount, c.count) << c.content;
        EXPECT_EQ(state.lockedUntil, c.lockedUntil) << c.content;
    }
}

// With two matches there is no telling who is at the till, so nobody is signed in. The entry is
// not a wrong guess either, so it leaves the failure count alone.
TEST(PinSignIn, APinSharedByTwoActiveOperatorsIsRefusedWithoutCounting) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "2468");
    fixture.addStaff("cash_2", UserRole::cashier, "2468");
    SignIn& signIn = fixture.controller().signIn();
    // The leading blank is trimmed here just as it is when signing in.
    EXPECT_TRUE(signIn.hasAmbiguousActivePin(" 2468"));
    EXPECT_TRUE(signIn.isPinAlreadyAssigned("2468"));
    // Six tries are one more than the five that would lock if these refusals counted.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(signIn.authenticateByPin("2468"));
        EXPECT_EQ(fixture.controller().statusMessage(),
                  "PIN is assigned to more than one active operator in this tenant/store/branch. Ask an admin to "
                  "reset one PIN.");
    }
    EXPECT_TRUE(signIn.authStatusForPin().allowed);
    EXPECT_FALSE(signIn.isPinAlreadyAssigned("1357"));
    // An entry that merely begins with an assigned PIN does not count as assigned.
    EXPECT_FALSE(signIn.isPinAlreadyAssigned("24680"));
}

TEST(PinSignIn, AnUnsaltedPinHashIsReplacedAtTheNextSuccessfulSignInOnly) {
    ControllerFixture fixture;
    // Added without a PIN, so that the older form of hash can be put in place by hand.
    UserAccount older = fixture.addStaff("cash_1", UserRole::cashier, "");
    older.pinHash = crypto::sha256Hex("4321");
    fixture.internals().repository->saveUser(older);
    fixture.addStaff("cash_2", UserRole::cashier, "8642");
    SignIn& signIn = fixture.controller().signIn();
    // The account was saved through the repository, so the PIN service is rebuilt to work from the
    // stored hash.
    signIn.refreshAuthService();
    // Reads the hash as stored at the time of the call. An unknown account and one without a hash
    // both give an empty string.
    const auto stored = [&](const std::string& id) {
        for (const UserAccount& user : fixture.controller().signIn().staffUsers()) {
            if (user.id == id) return user.pinHash.value_or("");
        }
        return std::string();
    };

    EXPECT_FALSE(signIn.authenticateByPin("1234"));
    EXPECT_EQ(stored("cash_1"), crypto::sha256Hex("4321")) << "a wrong PIN changes nothing";
    // Kept to show that signing in as one operator does not rewrite the hash of another.
    const std::string otherBefore = stored("cash_2");

    ASSERT_TRUE(signIn.authenticateByPin("4321")) << fixture.controller().statusMessage();
    // The PIN itself is known only while someone signs in with it, so that is the moment at which
    // the old hash can be replaced.
    const std::string upgraded = stored("cash_1");
    EXPECT_TRUE(upgraded.starts_with("$argon2id$")) << upgraded;
    EXPECT_TRUE(pinMatchesHashText("4321", upgraded));
    // The operator held in memory has to carry the new hash too, not the one it was loaded with.
    EXPECT_EQ(fixture.controller().currentOperator()->pinHash, upgraded);
    EXPECT_EQ(stored("cash_2"), otherBefore) << "only the account that signed in";

    // The new hash signs in after a restart and is kept as it is.
    signIn.logout();
    fixture.restart();
    ASSERT_TRUE(fixture.controller().signIn().authenticateByPin("4321")) << fixture.controller().statusMessage();
    // Argon2id hashes are salted, so hashing the same PIN again would give a different text. Equal
    // text means that the hash was left alone.
    EXPECT_EQ(stored("cash_1"), upgraded);
    EXPECT_FALSE(fixture.controller().signIn().hasAmbiguousActivePin("4321"));
}

TEST(PinSignIn, ASuccessfulSignInOpensTheShiftAndIsAudited) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321", std::nullopt, "Kofi Boateng");
    fixture.signInWith("4321");
    DemoPosController& controller = fixture.controller();
    EXPECT_EQ(controller.statusMessage(), "Kofi Boateng signed in.");
    ASSERT_TRUE(controller.currentOperator());
    EXPECT_EQ(controller.currentOperator()->id, "cash_1");
    EXPECT_TRUE(controller.signIn().isAuthenticated());

    ASSERT_TRUE(controller.currentSession());
    const SessionRecord shift = *controller.currentSession();
    EXPECT_EQ(shift.operatorId, "cash_1");
    EXPECT_TRUE(shift.isOpen());
    EXPECT_EQ(shift.openingFloat, 0);
    const SyncContext& scope = controller.syncContext();
    // The shift held in memory and the one in the store have to be equal as whole records, not
    // just by id.
    EXPECT_EQ(fixture.internals().repository->getCurrentSession(scope.deviceId, "cash_1", scope.storeId,
                                                              scope.tenantId),
              shift);
    const auto tasks = fixture.internals().repository->listSyncTasks(std::nullopt, std::nullopt, std::nullopt,
                                                                   std::nullopt);
    // Opening the shift is the only thing queued for sync here; neither the added account nor the
    // login event adds a task.
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front().entityType, "session");
    EXPECT_EQ(tasks.front().entityId, shift.id);

    const auto logins = fixture.auditEventsOf("auth.login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].entityType, "user");
    EXPECT_EQ(logins[0].entityId, "cash_1");
    EXPECT_EQ(logins[0].actorUserId, "cash_1");
    // Compared as text, so the order of the keys and the absence of blanks are part of what is
    // checked.
    EXPECT_EQ(*logins[0].detailJson, R"({"role":"cashier","method":"pin_only"})");
    ASSERT_EQ(fixture.auditEventsOf("shift.opened").size(), 1u);
    EXPECT_EQ(fixture.auditEventsOf("shift.opened")[0].entityId, shift.id);

    // Signing out keeps the shift open in the store; the next sign-in takes it up again.
    controller.signIn().logout();
    EXPECT_EQ(controller.statusMessage(), "Logged out");
    EXPECT_FALSE(controller.currentOperator());
    EXPECT_FALSE(controller.currentSession());
    fixture.signInWith("4321");
    // Equality of the whole record shows that the same shift was taken up again, where a second
    // one would have an id of its own.
    EXPECT_EQ(controller.currentSession(), shift);
}

// The register's half-finished sign-in must not leave an operator signed in without its audit or shift.
TEST(PinSignIn, AStoreFailureAfterThePinMatchedLeavesNobodySignedIn) {
    // Each table gets its own fixture, so only one insert is refused at a time: first that of the
    // shift, then that of the audit event.
    for (const char* table : {"sessions", "audit_events"}) {
        ControllerFixture fixture;
        fixture.addStaff("cash_1", UserRole::cashier, "4321");
        // The trigger is added after the staff account, so it comes into play only at the sign-in.
        // RAISE(ABORT) makes SQLite fail the insert with the given text.
        fixture.internals().store->connection().exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                                                   " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        // The PIN is right, so the failure comes from the store and the operator must not stay
        // seated.
        EXPECT_FALSE(fixture.controller().signIn().authenticateByPin("4321")) << table;
        EXPECT_FALSE(fixture.controller().currentOperator()) << table;
        EXPECT_FALSE(fixture.controller().currentSession()) << table;
        EXPECT_FALSE(fixture.controller().signIn().isAuthenticated());
        EXPECT_EQ(fixture.controller().statusMessage(),
                  "Sign-in could not be completed because the register could not save it. Nobody is signed in; try "
                  "again.");
    }
}

TEST(PinSignIn, AccountsThatNeverSignInHereCountAsFailures) {
    ControllerFixture fixture;
    UserAccount inactive = fixture.addStaff("inactive", UserRole::cashier, "1111");
    inactive.isActive = false;
    fixture.internals().repository->saveUser(inactive);
    UserAccount badHash = fixture.addStaff("bad_hash", UserRole::cashier, "");
    // Dropping the first character leaves a hash that is no longer well formed. Even the right
    // PIN, 2222, cannot match it.
    badHash.pinHash = PinAuthService::hashPin("2222").substr(1);
    fixture.internals().repository->saveUser(badHash);
    // Copied from the inactive account, then given its own id and made active with a sound hash,
    // so the branch alone keeps it from signing in.
    UserAccount otherBranch = inactive;
    otherBranch.id = otherBranch.username = "other_branch";
    otherBranch.isActive = true;
    otherBranch.pinHash = PinAuthService::hashPin("3333");
    otherBranch.branchId = "branch_elsewhere";
    fixture.internals().repository->saveUser(otherBranch);
    fixture.controller().signIn().refreshAuthService();

    std::vector<std::string> listed;
    for (const auto& user : fixture.controller().signIn().staffUsers()) listed.push_back(user.id);
    // Inactive accounts and those with a broken hash are still listed as staff, while the one from
    // the other branch is not.
    EXPECT_EQ(listed, (std::vector<std::string>{"bad_hash", "inactive"}));

    for (const char* pin : {"1111", "2222", "3333"}) {
        EXPECT_FALSE(fixture.controller().signIn().authenticateByPin(pin)) << pin;
        EXPECT_EQ(fixture.controller().statusMessage(), kWrong) << pin;
    }
    // The three failures above and these two make five. Reaching the lock here proves that none of
    // the three was passed over.
    fixture.controller().signIn().authenticateByPin("1111");
    fixture.controller().signIn().authenticateByPin("1111");
    EXPECT_EQ(fixture.controller().statusMessage(), kLocked) << "each of them counted";
}

TEST(PinSignIn, LogoutWaitsForARunningCommandOrAnOpenPaymentEntry) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321");
    fixture.signInWith("4321");
    ControllerContext& ctx = fixture.internals();
    // Each entry switches one of the two blocking states on or off. Wrapping both lambdas in
    // std::function gives them one type, which the braced list needs.
    for (const auto& block :
         {std::function<void(bool)>([&](bool on) { ctx.setBusy(on); }),
          std::function<void(bool)>([&](bool on) { ControllerInternals::setPaymentEntryOpen(ctx, on); })}) {
        block(true);
        // While the state is on, this call has no effect: the operator is still seated afterwards.
        fixture.controller().signIn().logout();
        EXPECT_TRUE(fixture.controller().currentOperator());
        block(false);
    }
    // With both states off again the same call goes through, so a refused logout leaves nothing
    // behind that blocks a later one.
    fixture.controller().signIn().logout();
    EXPECT_FALSE(fixture.controller().currentOperator());
}

// Signs in one operator per case and compares the getters with the expected columns. A missing
// permission set means the defaults of the role, while an explicit set, even an empty one,
// replaces them.
TEST(Permissions, EffectiveSetsAndTheManagerOnlyGetters) {
    using P = StaffPermission;
    const struct {
        const char* name;
        UserRole role;
        std::optional<std::set<P>> permissions;
        // The values in each case follow this order. The last column goes by role: an admin with
        // an empty set still counts as manager, whereas a cashier given user management does not
        // and cannot manage users.
        bool canRefund, canManageSettings, canManageUsers, canRunBackups, canManageBackupRecovery, isManager;
    } cases[] = {
        {"manager without refund", UserRole::manager, std::set<P>{P::sell, P::userManagement, P::backup}, false,
         false, true, true, true, true},
        {"cashier with user management", UserRole::cashier, std::set<P>{P::userManagement, P::settings}, false, true,
         false, false, false, false},
        {"default cashier", UserRole::cashier, std::nullopt, false, false, false, true, false, false},
        {"default owner", UserRole::owner, std::nullopt, true, true, true, true, true, true},
        {"admin with an empty set", UserRole::admin, std::set<P>{}, false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        // A new fixture per case also means an empty audit log, so the first denied event read
        // below belongs to this case.
        ControllerFixture fixture;
        fixture.addStaff("staff_1", c.role, "4321", c.permissions);
        fixture.signInWith("4321");
        const SignIn& signIn = fixture.controller().signIn();
        EXPECT_EQ(signIn.canRefund(), c.canRefund) << c.name;
        EXPECT_EQ(signIn.canManageSettings(), c.canManageSettings) << c.name;
        EXPECT_EQ(signIn.canManageUsers(), c.canManageUsers) << c.name;
        EXPECT_EQ(signIn.canRunBackups(), c.canRunBackups) << c.name;
        EXPECT_EQ(signIn.canManageBackupRecovery(), c.canManageBackupRecovery) << c.name;
        EXPECT_EQ(signIn.isManager(), c.isManager) << c.name;
        if (!c.canRefund) {
            // The guard throws where the getter only answers false, and its message starts with
            // the name of the action it was given.
            EXPECT_EQ(test::stateErrorOf([&] {
                          fixture.internals().guard().requirePermission(StaffPermission::refund, "Sale refund");
                      }),
                      "Sale refund requires Refund permission")
                << c.name;
            // The refusal is audited under the action's name in lower case with an underscore:
            // "Sale refund" becomes "sale_refund".
            EXPECT_EQ(fixture.auditEventsOf("access.denied").at(0).entityId, "sale_refund");
        }
    }
}

TEST(Permissions, NobodySignedInOrALapsedSupportSessionHoldsNothing) {
    ControllerFixture fixture;
    const SignIn& signIn = fixture.controller().signIn();
    EXPECT_FALSE(signIn.isAuthenticated());
    EXPECT_FALSE(signIn.hasPermission(StaffPermission::sell));
    EXPECT_FALSE(signIn.isManager());

    ControllerContext& ctx = fixture.internals();
    // Seats the operator directly, without a PIN. The owner role alone would grant everything
    // asked below, so what changes later comes from the support session.
    ControllerInternals::seatOperator(ctx, UserAccount{.id = "support", .role = UserRole::owner});
    ctx.support.principal = NelbarSupportSessionPrincipal{
        .permissionProfile = OfflineSupportPermissionProfile::assistedOperations,
        .expiresAt = fixture.clock().nowUtc().addSeconds(60)};
    EXPECT_TRUE(signIn.isAuthenticated());
    EXPECT_TRUE(signIn.isManager());
    EXPECT_TRUE(signIn.hasPermission(StaffPermission::sell));

    // One second past the 60 s the session was given. The operator is still seated, but no longer
    // counts as signed in.
    fixture.clock().advanceSeconds(61);
    EXPECT_FALSE(signIn.isAuthenticated());
    EXPECT_FALSE(signIn.isManager());
    EXPECT_FALSE(signIn.hasPermission(StaffPermission::sell));
    // A running command keeps a lapsed session alive, so the work is not cut off halfway.
    ctx.setBusy(true);
    EXPECT_TRUE(signIn.isAuthenticated()) << "the running command may finish";
    ctx.setBusy(false);
}

TEST(StaffDisplayName, KnownIdsShowTheBestNameAndUnknownOnesAShortTag) {
    ControllerFixture fixture;
    fixture.addStaff("cash_1", UserRole::cashier, "4321", std::nullopt, "  Efua Owusu ");
    // Two versions of mgr_7 are saved: an inactive one from another device, then an active one for
    // this device. The name shown has to be that of the second.
    UserAccount elsewhere = fixture.addStaff("mgr_7", UserRole::manager, "");
    elsewhere.displayName = "Old Device Name";
    elsewhere.deviceId = "till_9";
    elsewhere.isActive = false;
    fixture.internals().repository->saveUser(elsewhere);
    UserAccount here = elsewhere;
    // Takes this register's device id from the current scope, which sets the record apart from the
    // one saved for till_9.
    here.deviceId = fixture.controller().syncContext().deviceId;
    here.displayName = "Yaw Darko";
    here.isActive = true;
    fixture.internals().repository->saveUser(here);

    const SignIn& signIn = fixture.controller().signIn();
    // An unknown id is stripped to letters and digits, put in upper case and cut to its last six
    // characters: "ab-12_cd9" becomes AB12CD9 and then B12CD9. Shorter ids are shown whole, and if
    // nothing is left the text is just "Staff member".
    const struct {
        const char* id;
        const char* shown;
    } cases[] = {
        {" cash_1 ", "Efua Owusu"}, {"mgr_7", "Yaw Darko"},      {"ab-12_cd9", "Staff #B12CD9"},
        {"x1", "Staff #X1"},        {"--__--", "Staff member"}, {"   ", "Staff member"},
    };
    // Blanks around an id are ignored in the lookup, so " cash_1 " finds the account, whose own
    // name is also shown without its blanks.
    for (const auto& c : cases) EXPECT_EQ(signIn.staffDisplayNameForId(c.id), c.shown) << c.id;
}

}  // namespace
}  // namespace pos
