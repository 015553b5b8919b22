/*
 * Drives the staff save command through a whole controller and checks what it leaves behind: the
 * stored account, the queued sync task, the audit events, the status text and who can sign in.
 * Each StaffSave test starts from three accounts with the owner signed in, builds an input for a
 * new or an existing account, saves it and reads the outcome back. A refusal shows as a false
 * result plus a reason in the status message, so the two are checked together. Signing in also
 * opens a shift, which some tests must close before the rule they are after can be reached. The
 * last test needs no shop and checks only how an exception becomes the text shown.
 */
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/pin_auth_service.h"
#include "auth/pin_hash.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "providers/staff/staff_management.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;
using P = StaffPermission;

// A shop with an owner and a manager who may manage staff, and a cashier; the owner is signed in.
class StaffSave : public ::testing::Test {
protected:
    StaffSave() {
        // These three PINs are taken for every test, so new accounts use others such as 4545,
        // unless the clash itself is being tested.
        owner = fixture.addStaff("own_1", UserRole::owner, "1010", std::nullopt, "Esi Owner");
        manager = fixture.addStaff("mgr_1", UserRole::manager, "2020", std::nullopt, "Kwame Manager");
        cashier = fixture.addStaff("cash_1", UserRole::cashier, "3030", std::nullopt, "Front Cashier");
        fixture.signInWith("1010");
    }

    StaffManagement& staff() { return fixture.controller().staff(); }
    const std::string& status() { return fixture.controller().statusMessage(); }
    // Runs the command to its end and returns whether it saved. The reason for a refusal is left
    // in status(), which the next save replaces, so check it straight after.
    bool save(StaffMemberInput input) { return ControllerFixture::run(staff().saveStaffMember(std::move(input))); }

    // Leaves accountId and loadedAccount unset, which is what sets a new account apart from an
    // edit made by editOf().
    static StaffMemberInput newCashier(std::string username, std::string pin) {
        return {.username = std::move(username),
                .displayName = "Ama",
                .role = UserRole::cashier,
                .permissions = {P::sell},
                .isActive = true,
                .pin = std::move(pin)};
    }
    // Reads the account from the current staff list rather than using the argument, which may be
    // older than a previous save. loadedAccount carries that copy, and the save refuses if the
    // stored account has since moved away from it. The PIN is left blank, meaning no change. The
    // account has to be in the list.
    StaffMemberInput editOf(const UserAccount& account) {
        const auto users = fixture.controller().signIn().staffUsers();
        const UserAccount stored = *std::find_if(users.begin(), users.end(), [&](auto& u) { return u.id == account.id; });
        return {.username = stored.username,
                .displayName = stored.displayName,
                .role = stored.role,
                .permissions = stored.effectivePermissions(),
                .isActive = stored.isActive,
                .accountId = stored.id,
                .loadedAccount = stored};
    }
    // Signed-in operators keep their shift open; pausing one's own sign-in needs it closed first.
    void closeShiftOf(const std::string& operatorId) {
        // The shift is held in two places, the stored session and the context's open shift, so
        // both are brought to closed. The operator must have a current session for this device and
        // store.
        ControllerContext& ctx = fixture.internals();
        const SyncContext& s = ctx.syncContext;
        const SessionRecord shift = *ctx.repository->getCurrentSession(s.deviceId, operatorId, s.storeId, s.tenantId);
        ctx.repository->saveSession(shift.copyWith({.closedAt = fixture.clock().nowUtc()}));
        ControllerInternals::setOpenShift(ctx, std::nullopt);
    }
    // Compares exactly, so pass the name as stored: an account entered as "  Ama " is found under
    // "ama".
    std::optional<UserAccount> storedNamed(const std::string& username) {
        for (const auto& u : fixture.controller().signIn().staffUsers()) {
            if (u.username == username) return u;
        }
        return std::nullopt;
    }

    ControllerFixture fixture;
    UserAccount owner, manager, cashier;
};

TEST_F(StaffSave, ANewAccountIsStoredQueuedAuditedAndCanSignIn) {
    // Name and PIN carry outer spaces on purpose. The name is stored as "ama" and the PIN hashed
    // as "4545", while the status shows the display name, "Ama".
    ASSERT_TRUE(save(newCashier("  Ama ", " 4545 "))) << status();
    EXPECT_EQ(status(), "Staff saved: Ama");
    const auto ama = storedNamed("ama");
    ASSERT_TRUE(ama);
    EXPECT_TRUE(pinMatchesHashText("4545", ama->pinHash.value_or(""))) << ama->pinHash.value_or("");
    EXPECT_EQ(ama->permissions, std::set<P>{P::sell});
    EXPECT_EQ(ama->branchId, fixture.controller().syncContext().branchId);
    EXPECT_TRUE(text::startsWith(ama->id, "user_")) << ama->id;

    // No filter is given, so the list also holds the task queued for the owner's shift. The
    // account's task is therefore picked by entity type, not by position.
    const auto tasks = fixture.internals().repository->listSyncTasks(std::nullopt, std::nullopt, std::nullopt,
                                                                   std::nullopt);
    const auto task = std::find_if(tasks.begin(), tasks.end(), [](const SyncTask& t) { return t.entityType == "user"; });
    ASSERT_NE(task, tasks.end());
    EXPECT_EQ(task->operation, SyncOperation::create);
    const SyncContext& s = fixture.controller().syncContext();
    // The whole payload is compared, so an added or missing key fails as well as a wrong value.
    // updatedAt matches only because the fixture's clock reads the same here as during the save.
    const JsonMap expected = {{"id", ama->id},
                              {"username", "ama"},
                              {"displayName", "Ama"},
                              {"role", "cashier"},
                              {"tenantId", s.tenantId},
                              {"storeId", s.storeId},
                              {"branchId", s.branchId},
                              {"deviceId", s.deviceId},
                              {"isActive", true},
                              {"permissions", {"sell"}},
                              {"updatedAt", fixture.clock().nowUtc().toIso8601()}};
    EXPECT_EQ(json::compact(json::parse(task->payloadJson)), json::compact(expected));
    // Neither the hash nor any text containing "pin" may leave in the payload, which also rules
    // out a key such as pinHash.
    EXPECT_EQ(task->payloadJson.find(*ama->pinHash), std::string::npos);
    EXPECT_EQ(task->payloadJson.find("pin"), std::string::npos);

    // Creating an account with a PIN writes two events, one for the account and one for its PIN.
    for (const char* type : {"staff.created", "staff.pin_reset"}) {
        ASSERT_EQ(fixture.auditEventsOf(type).size(), 1u) << type;
        EXPECT_EQ(fixture.auditEventsOf(type)[0].entityId, ama->id);
    }
    // Compared as raw text, so the order of the keys in the audit detail matters too.
    EXPECT_EQ(*fixture.auditEventsOf("staff.created")[0].detailJson,
              R"({"username":"ama","role":"cashier","isActive":true,"tenantId":")" + s.tenantId +
                  R"(","storeId":")" + s.storeId + R"(","branchId":")" + s.branchId +
                  R"(","permissions":["sell"],"pinChanged":true})");
    EXPECT_TRUE(fixture.auditEventsOf("staff.deactivated").empty());

    // The PIN service was rebuilt over the new staff list.
    fixture.controller().signIn().logout();
    fixture.signInWith("4545");
    EXPECT_EQ(fixture.controller().currentOperator()->username, "ama");
}

TEST_F(StaffSave, RefusalsNameTheirReasonAndWriteNothing) {
    // Each input has one fault and is otherwise acceptable, so the reason can only come from that
    // fault. The long name is 81 characters, one over the limit; the tab sits inside the name,
    // where trimming the ends cannot remove it; "CASH_1" differs from the stored cash_1 in case
    // alone.
    const struct {
        const char* name;
        StaffMemberInput input;
        const char* reason;
    } cases[] = {
        {"blank name", newCashier("   ", "4545"), "Staff username and display name are required"},
        {"long name", newCashier(std::string(81, 'a'), "4545"), "Staff sign-in name must be 80 characters or fewer"},
        {"control character", newCashier("ama\tb", "4545"), "Staff sign-in name contains unsupported characters"},
        {"short PIN", newCashier("ama", "123"), "PIN must be exactly 4 digits"},
        {"letters in PIN", newCashier("ama", "12a4"), "PIN must be exactly 4 digits"},
        {"no PIN", newCashier("ama", ""), "An active staff member requires a 4-digit PIN"},
        {"PIN in use", newCashier("ama", "3030"), "PIN is already assigned to another active operator"},
        {"name in use", newCashier("CASH_1", "4545"), "Sign-in name is already assigned to another staff member"},
    };
    // The cases share one shop. Had an earlier refusal stored "ama" after all, a later case would
    // report the name as taken instead of its own reason.
    for (const auto& c : cases) {
        EXPECT_FALSE(save(c.input)) << c.name;
        EXPECT_EQ(status(), std::string("Staff save failed: ") + c.reason) << c.name;
    }
    // The three accounts are those the fixture added.
    EXPECT_EQ(fixture.controller().signIn().staffUsers().size(), 3u);
    EXPECT_TRUE(fixture.internals().repository->listSyncTasks(std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                    .size() == 1u)
        << "only the owner's shift task";
}

TEST_F(StaffSave, SignInNamesAreTrimmedLowerCaseAndUniqueInAnyCase) {
    ASSERT_TRUE(save(newCashier("  Ama ", "4545")));
    EXPECT_TRUE(storedNamed("ama"));
    // A different PIN leaves the name as the only clash with the account just saved.
    EXPECT_FALSE(save(newCashier("AMA", "4646")));
    EXPECT_EQ(status(), "Staff save failed: Sign-in name is already assigned to another staff member");
}

TEST_F(StaffSave, AManagerManagesOnlyBelowAndWithinTheirOwnAccess) {
    fixture.controller().signIn().logout();
    fixture.signInWith("2020");
    // A manager may hand out their own role and the one below it, but not admin or owner.
    EXPECT_EQ(staff().assignableStaffRoles(), (std::set<UserRole>{UserRole::manager, UserRole::cashier}));
    EXPECT_FALSE(staff().grantableStaffPermissions().contains(P::hotelRatesManage));

    StaffMemberInput admin = newCashier("new_admin", "4545");
    admin.role = UserRole::admin;
    EXPECT_FALSE(save(admin));
    EXPECT_EQ(status(), "Staff save failed: You cannot assign Admin access with the current staff account");

    // Mixes a permission the manager holds with two they lack. Only the two lacking ones are
    // named, rates before settings, although they are written here in the other order.
    StaffMemberInput above = newCashier("ama", "4545");
    above.permissions = {P::sell, P::hotelSettingsManage, P::hotelRatesManage};
    EXPECT_FALSE(save(above));
    EXPECT_EQ(status(),
              "Staff save failed: You cannot grant access above your own: Manage Hotel rates, Manage Hotel settings");

    // Nothing in this edit is changed: the owner role of the account being edited is enough for
    // the refusal.
    EXPECT_FALSE(save(editOf(owner)));
    EXPECT_EQ(status(), "Staff save failed: Only an owner or admin can edit owner/admin staff");

    StaffMemberInput cashierEdit = editOf(cashier);
    cashierEdit.displayName = "Front Cashier Two";
    EXPECT_TRUE(save(cashierEdit)) << status();
}

TEST_F(StaffSave, StaffAccessNeedsTheManagerRoleAndThePermission) {
    fixture.controller().signIn().logout();
    // This cashier holds the staff permission but not a manager's role, so the two requirements
    // can be told apart. The cashier with PIN 3030 lacks both and is told about the permission,
    // which shows that it is checked first.
    fixture.addStaff("cash_2", UserRole::cashier, "5050", std::set<P>{P::sell, P::userManagement});
    const struct {
        const char* pin;
        const char* reason;
        const char* details;
    } cases[] = {
        {"3030", "Staff save requires User management permission",
         R"({"action":"Staff save","requiredPermission":"userManagement","operatorRole":"cashier"})"},
        {"5050", "Staff save requires a manager, admin, or owner with Staff access permission",
         R"({"action":"Staff save","requiredPermission":"userManagement","requiredRole":"owner|admin|manager","operatorRole":"cashier","operatorId":"cash_2"})"},
    };
    for (const auto& c : cases) {
        fixture.signInWith(c.pin);
        EXPECT_FALSE(fixture.controller().signIn().canManageUsers());
        EXPECT_EQ(staff().staffEditBlockedReason(cashier), "Manager role and Staff access permission required");
        EXPECT_TRUE(staff().assignableStaffRoles().empty());
        EXPECT_FALSE(save(newCashier("ama", "4545")));
        EXPECT_EQ(status(), std::string("Staff save failed: ") + c.reason);
        // The newest event comes first: on the second pass, index 0 is the refusal of cash_2, not
        // the earlier one.
        const AuditEvent denied = fixture.auditEventsOf("access.denied").at(0);
        EXPECT_EQ(denied.eventType, "access.denied");
        EXPECT_EQ(denied.entityId, "staff_save");
        EXPECT_EQ(denied.detailJson, c.details);
        fixture.controller().signIn().logout();
    }
}

TEST_F(StaffSave, TheLastAccountThatManagesStaffStays) {
    // Taking staff access from the manager leaves the owner as the only account that can manage
    // staff.
    StaffMemberInput demoteManager = editOf(manager);
    demoteManager.permissions = {P::sell};
    ASSERT_TRUE(save(demoteManager)) << status();
    // With the shift still open, pausing the owner would run into the open-shift rule instead of
    // the one tested here.
    closeShiftOf("own_1");

    // Three ways to lose staff access: inactive, a lower role, or the permission removed. The
    // lambdas have different types, so each is wrapped in the same std::function type to fit in
    // one braced list.
    for (const auto& change : {std::function<void(StaffMemberInput&)>([](auto& in) { in.isActive = false; }),
                               std::function<void(StaffMemberInput&)>([](auto& in) { in.role = UserRole::cashier; }),
                               std::function<void(StaffMemberInput&)>([](auto& in) { in.permissions = {P::sell}; })}) {
        // Built afresh on each pass, so every save carries a single change.
        StaffMemberInput self = editOf(owner);
        change(self);
        EXPECT_FALSE(save(self));
        EXPECT_EQ(status(), "Staff save failed: Keep at least one active owner, admin, or manager with Staff access");
    }
}

TEST_F(StaffSave, AnEditOfAChangedAccountIsRefused) {
    StaffMemberInput edit = editOf(cashier);
    // Only the PIN hash differs from the loaded copy, and it is written straight to the
    // repository, as a change made elsewhere would be. Names, role and permissions still agree, so
    // the check has to cover the hash as well.
    UserAccount changedElsewhere = *edit.loadedAccount;
    changedElsewhere.pinHash = PinAuthService::hashPin("9191");
    fixture.internals().repository->saveUser(changedElsewhere);
    EXPECT_FALSE(save(edit));
    EXPECT_EQ(status(), "Staff save failed: Staff member changed or is no longer available. Refresh and retry");

    StaffMemberInput missing = editOf(cashier);
    // An id with no stored account gets the same answer as a changed account.
    missing.accountId = "nobody";
    EXPECT_FALSE(save(missing));
    EXPECT_EQ(status(), "Staff save failed: Staff member changed or is no longer available. Refresh and retry");
}

TEST_F(StaffSave, ABlankPinKeepsTheCurrentOne) {
    const std::optional<std::string> before = storedNamed("cash_1")->pinHash;
    StaffMemberInput edit = editOf(cashier);
    edit.displayName = "Adjoa";
    ASSERT_TRUE(save(edit)) << status();
    // The stored hash text itself must be the same, which is stricter than the old PIN still
    // matching.
    EXPECT_EQ(storedNamed("cash_1")->pinHash, before);
    EXPECT_TRUE(pinMatchesHashText("3030", before.value_or("")));
    const auto updated = fixture.auditEventsOf("staff.updated");
    ASSERT_EQ(updated.size(), 1u);
    // The edit is audited with pinChanged false, and no PIN reset event goes with it.
    EXPECT_NE(updated[0].detailJson->find(R"("pinChanged":false)"), std::string::npos);
    EXPECT_TRUE(fixture.auditEventsOf("staff.pin_reset").empty());
}

TEST_F(StaffSave, PausingSignInWaitsForTheShiftAndTheOwnBasket) {
    // The cashier's shift opens at their sign-in, once the drawer has no other open shift, and stays open after
    // sign-out.
    fixture.controller().signIn().logout();
    // Closes the shift the owner's first sign-in opened, so that the cashier's sign-in can open
    // one on this drawer.
    closeShiftOf("own_1");
    fixture.signInWith("3030");
    fixture.controller().signIn().logout();
    fixture.signInWith("1010");
    StaffMemberInput pause = editOf(cashier);
    pause.isActive = false;
    EXPECT_FALSE(save(pause));
    // The escaped bytes are the UTF-8 form of the curly apostrophe. The last escape ends at the
    // "s" because that is not a hex digit.
    EXPECT_EQ(status(), "Staff save failed: Close Front Cashier\xE2\x80\x99s open shift before pausing sign-in");

    // The owner pausing their own sign-in with items in the basket (the owner has taken up the cashier's drawer
    // and has no shift of their own).
    ControllerContext& ctx = fixture.internals();
    // Sets only the flag that says the basket holds a line; no product or sale is needed.
    ControllerInternals::setBasketHoldsALine(ctx, true);
    // The same input is saved twice. That works because the refused attempt leaves the stored
    // owner as it was, so loadedAccount still matches. The manager keeps staff access throughout,
    // so the last-account rule does not apply.
    StaffMemberInput self = editOf(owner);
    self.isActive = false;
    EXPECT_FALSE(save(self));
    EXPECT_EQ(status(), "Staff save failed: Complete or clear the current cart before pausing your own sign-in");

    // With the basket cleared the owner's own pause signs the register out.
    ControllerInternals::setBasketHoldsALine(ctx, false);
    EXPECT_TRUE(save(self)) << status();
    EXPECT_FALSE(fixture.controller().currentOperator());
    EXPECT_FALSE(fixture.controller().signIn().isAuthenticated());
    EXPECT_EQ(fixture.auditEventsOf("staff.deactivated").size(), 1u);
}

TEST_F(StaffSave, ALanClientRegisterLeavesStaffToTheMainRegister) {
    BackOffice& backOffice = fixture.controller().backOffice();
    // Makes this register a client of a main one.
    backOffice.saveSystemSettings(backOffice.systemSettings().copyWith({.lanSyncEnabled = true,
                                                                        .lanSyncRole = LanSyncRole::client,
                                                                        .lanHost = std::string("192.0.2.10"),
                                                                        .lanPort = 8787}),
                                  JsonMap::object(), "settings.test");
    EXPECT_FALSE(save(newCashier("ama", "4545")));
    // The operator sees only the general message; the actual cause, with the main register's host
    // and port, goes into the audit event. The port is set as a number but recorded as text.
    EXPECT_EQ(status(), "Staff save failed: Staff changes could not be saved. Refresh the page and try again.");
    const AuditEvent refused = fixture.auditEventsOf("lan.shared_admin.main_required").at(0);
    EXPECT_EQ(refused.entityId, "staff_save");
    EXPECT_EQ(*refused.detailJson,
              R"({"action":"Staff save","lanRole":"client","mainHost":"192.0.2.10","mainPort":"8787"})");
    EXPECT_FALSE(storedNamed("ama"));
}

TEST_F(StaffSave, WhileAnotherCommandRunsNothingHappens) {
    // The save returns false while the flag is still set, so it refuses at once and does not wait
    // for the other command.
    fixture.internals().setBusy(true);
    EXPECT_FALSE(save(newCashier("ama", "4545")));
    EXPECT_EQ(status(), "Staff save failed: The register is finishing another operation. Retry when it is ready.");
    fixture.internals().setBusy(false);
    EXPECT_FALSE(storedNamed("ama"));
}

TEST(StaffSaveFailureMessage, KnownRefusalsShowAndEverythingElseIsGeneric) {
    const std::string generic = "Staff changes could not be saved. Refresh the page and try again.";
    // Both the exception's type and its text count. A StateError with a known text is shown, with
    // a line break turned into a space, while an unknown or blank one becomes the general message.
    // The runtime_error starts with "PIN" like a known refusal but is still hidden because of its
    // type.
    const struct {
        std::function<void()> raise;
        std::string shown;
    } cases[] = {
        {[] { throw StateError("PIN must be exactly 4 digits"); }, "PIN must be exactly 4 digits"},
        {[] { throw StateError("Close Ama\n's open shift"); }, "Close Ama 's open shift"},
        {[] { throw StateError("Store boundary mismatch for current sync context."); }, generic},
        {[] { throw StateError("   "); }, generic},
        {[] { throw std::runtime_error("PIN database is locked"); }, generic},
    };
    for (const auto& c : cases) {
        // Thrown and caught by reference to the base class, so the function still receives the
        // original exception type to tell apart.
        try {
            c.raise();
        } catch (const std::exception& error) {
            EXPECT_EQ(StaffManagement::staffSaveFailureMessage(error), c.shown);
        }
    }
}

}  // namespace
}  // namespace pos
