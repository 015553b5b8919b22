/*
 * Drives the audit trail and the command guard through a ControllerFixture and checks what they
 * leave behind: the status text, the busy flag, the audit rows and the crash log. Most guard tests
 * go through sampleCommand, whose body runs inside the guard, asks for write permission and only
 * then sets its flag and records its row. A refusal is thrown inside that body or before it, and
 * the guard turns it into a false result and a status text. Tests reach into the controller's
 * internals to seat an operator, open a support session or break the scope before they run a
 * command.
 */
#include <fstream>
#include <sstream>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "test_support/state_error.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

// Builds a session whose window is the hour that ends at expiresAt. With expiresAt ten minutes
// ahead the window opened fifty minutes ago, so the session is current; with expiresAt equal to
// now it has just ended.
NelbarSupportSessionPrincipal supportPrincipal(OfflineSupportPermissionProfile profile, const DateTime& expiresAt) {
    return NelbarSupportSessionPrincipal{.authorizationId = "auth-7",
                                         .actorPlatformUserId = "platform-42",
                                         .actorDisplayName = "Abena",
                                         .actorEmail = "abena@support.example",
                                         .tenantId = "t",
                                         .storeId = "s",
                                         .branchId = "b",
                                         .deviceId = "d",
                                         .reason = "till check",
                                         .permissionProfile = profile,
                                         .issuedAt = expiresAt.addSeconds(-3600),
                                         .notBefore = expiresAt.addSeconds(-3600),
                                         .expiresAt = expiresAt,
                                         .controlCredential = "control-secret"};
}

// A guarded command that writes one audit row when it gets through its guards.
QCoro::Task<bool> sampleCommand(ControllerContext& ctx, const std::string& action, bool* ran = nullptr) {
    // The task gives true when the body finishes, and false when the guard refuses to start it or
    // the body throws. The action name is copied into the lambda because the caller's string may
    // be a temporary, while ctx and ran are borrowed and must outlive the task.
    return ctx.guard().run({.action = action, .busyText = action + " paused while another action finishes."},
                           [&ctx, action, ran]() -> QCoro::Task<void> {
                               // Throws when a support session may not write, so nothing below it
                               // runs. For this call the denial row carries requiresPos true and
                               // requiresHotel false, which SupportSessionRefusals checks.
                               ctx.guard().requireBusinessWriteAllowed(action, true);
                               // Set only after the write check, so a false flag shows that the
                               // command was stopped before it changed anything.
                               if (ran) *ran = true;
                               ctx.audit().recordAfterCommit({.eventType = "sample.saved", .entityType = "sample"});
                               ctx.setStatus(action + " done");
                               co_return;
                           });
}

// An event takes the clock's time when that is later than the last event, and otherwise the last
// event's time plus one microsecond. That keeps rows in a strict order even when the clock does
// not move forward.
TEST(AuditTrail, TimesStrictlyIncreaseWhenTheClockStandsStillOrStepsBack) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    const DateTime start = fixture.clock().nowUtc();
    const AuditEvent first = ctx.audit().record({.eventType = "test.first", .entityType = "sample"});
    const AuditEvent second = ctx.audit().record({.eventType = "test.second", .entityType = "sample"});
    EXPECT_EQ(first.occurredAt, start);
    // The clock has not moved since the first event, so the second one gets the smallest step, one
    // microsecond.
    EXPECT_EQ(second.occurredAt, start.addMicros(1));

    // A clock set back a minute does not pull the trail back: the third event follows the second
    // at start plus 2 microseconds. Once the clock is ahead again, at start plus 5 seconds, its
    // own time is used.
    fixture.clock().set(start.addSeconds(-60));
    EXPECT_EQ(ctx.audit().record({.eventType = "test.third", .entityType = "sample"}).occurredAt, start.addMicros(2));
    fixture.clock().set(start.addSeconds(5));
    EXPECT_EQ(ctx.audit().record({.eventType = "test.fourth", .entityType = "sample"}).occurredAt, start.addSeconds(5));
    EXPECT_EQ(fixture.controller().lastAuditAt(), start.addSeconds(5));
    // The count is exactly the four events recorded here, so starting the controller adds no audit
    // rows of its own.
    EXPECT_EQ(fixture.controller().auditEvents().size(), 4u);
}

// Records the same event with and without a support session to show what the session changes: the
// actor, the role and two extra detail keys.
TEST(AuditTrail, RowOfAnEventWithAndWithoutASupportSession) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    ControllerInternals::seatOperator(ctx, UserAccount{.id = "mgr_9", .role = UserRole::manager});
    const AuditEvent plain = ctx.audit().record({.eventType = "staff.updated", .entityType = "staff"});
    // Without details or a session the column stays null instead of holding an empty JSON object,
    // so readers must check it before parsing.
    EXPECT_EQ(plain.detailJson, std::nullopt);
    EXPECT_EQ(plain.actorUserId, "mgr_9");
    EXPECT_EQ(plain.actorRole, "manager");
    EXPECT_EQ(plain.entityId, "");
    EXPECT_EQ(plain.tenantId, ctx.syncContext.tenantId);
    EXPECT_EQ(plain.branchId, ctx.syncContext.branchId);
    // The id contains the event type with its dot turned into an underscore, then the entity type,
    // then "na" in place of the empty entity id. The empty entityId itself is stored as it is.
    EXPECT_NE(plain.id.find("_staff_updated_staff_na_"), std::string::npos) << plain.id;

    // The manager stays seated while the session is opened, so the next row shows which of the two
    // identities wins.
    ctx.support.principal = supportPrincipal(OfflineSupportPermissionProfile::assistedOperations,
                                             fixture.clock().nowUtc().addSeconds(600));
    const AuditEvent supported = ctx.audit().record({.eventType = "staff.updated", .entityType = "staff"});
    // The support user is named as the actor although mgr_9 is still the seated operator, so
    // support work is not booked to a member of staff.
    EXPECT_EQ(supported.actorUserId, "nelbar_support:platform-42");
    EXPECT_EQ(supported.actorRole, "nelbar_support:assisted_operations");
    const JsonMap details = json::parse(*supported.detailJson);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details.begin().key(), "nelbarSupport");
    EXPECT_EQ(details["supportActorType"], "nelbar_support");
    EXPECT_EQ(details["nelbarSupport"]["permissionProfile"], "ASSISTED_OPERATIONS");
    // The principal holds the session's control credential, which must not reach the audit row
    // with the other session data.
    EXPECT_EQ(supported.detailJson->find("control-secret"), std::string::npos);

    const AuditEvent withDetails =
        ctx.audit().record({.eventType = "x.y", .entityType = "e", .entityId = "e1", .details = JsonMap{{"a", 1}}});
    // The caller's keys come before the session's keys, so the support data is added to the given
    // details and does not replace them.
    EXPECT_EQ(json::parse(*withDetails.detailJson).begin().key(), "a") << "given details come first";
}

// Each case breaks one identity boundary and expects the same outcome: the body does not run, the
// busy flag is clear, the status names the boundary and no audit row is written.
TEST(CommandGuard, ScopeMismatchFailsEveryCommandBeforeAnyOtherCheckAndAuditsNothing) {
    const struct {
        const char* name;
        std::function<void(ControllerContext&)> breakScope;
        const char* message;
    } cases[] = {
        {"tenant", [](ControllerContext& c) { c.storeProfile.tenantId = "other"; },
         "Tenant boundary mismatch for current store context."},
        {"device", [](ControllerContext& c) { c.storeProfile.deviceId = "other"; },
         "Device boundary mismatch for current store context."},
        {"store", [](ControllerContext& c) { c.storeProfile.id = "another_store"; },
         "Store boundary mismatch for current sync context."},
        {"terminal",
         [](ControllerContext& c) {
             // Both profiles get the same wrong device, so they agree with each other and differ
             // only from the sync context. Changing the store profile alone gives the device
             // message of the case above.
             c.terminalProfile.deviceId = "other";
             c.storeProfile.deviceId = "other";
         },
         "Terminal boundary mismatch for current sync context."},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, because breakScope leaves the context unusable for the next
        // one.
        ControllerFixture fixture;
        ControllerContext& ctx = fixture.internals();
        c.breakScope(ctx);
        // Even a support session's refusal is not reached, and not audited.
        ctx.support.principal =
            supportPrincipal(OfflineSupportPermissionProfile::diagnostics, fixture.clock().nowUtc().addSeconds(600));
        bool ran = false;
        EXPECT_FALSE(ControllerFixture::run(sampleCommand(ctx, "Category delete", &ran))) << c.name;
        EXPECT_FALSE(ran);
        // The status is built from the action, " failed: ", the error's "Bad state: " prefix and
        // its message. stateErrorOf below compares the message without that prefix.
        EXPECT_EQ(ctx.statusMessage(), std::string("Category delete failed: Bad state: ") + c.message);
        EXPECT_FALSE(ctx.isBusy());
        EXPECT_TRUE(fixture.controller().auditEvents().empty()) << c.name;
        // requirePermission checks the scope first as well: no operator has been seated here, yet
        // the error is about the boundary and not about a missing permission.
        EXPECT_EQ(test::stateErrorOf([&] { ctx.guard().requirePermission(StaffPermission::settings, "Settings"); }),
                  c.message);
        EXPECT_TRUE(fixture.controller().auditEvents().empty());
    }
}

// Covers the three grounds for refusing a write under a support session: a read-only profile, an
// expired window and an online authority that has ended. Each refusal leaves one kind of denial
// event, told apart by its reasonCode.
TEST(CommandGuard, SupportSessionRefusals) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    const DateTime now = fixture.clock().nowUtc();
    // The expiry case uses the elevated profile with expiresAt equal to now, so the end of the
    // window is exclusive and a stronger profile does not extend it. The ended-authority case has
    // ten minutes left and a profile that may write, so only authorityEnded can refuse it.
    const struct {
        OfflineSupportPermissionProfile profile;
        DateTime expiresAt;
        bool authorityEnded;
        const char* status;
        const char* reasonCode;
    } cases[] = {
        {OfflineSupportPermissionProfile::diagnostics, now.addSeconds(600), false,
         "Category delete failed: Bad state: Category delete is blocked. Nelbar Support profile Diagnostics is "
         "read-only.",
         "support_profile_read_only"},
        {OfflineSupportPermissionProfile::operationalReadOnly, now.addSeconds(600), false,
         "Category delete failed: Bad state: Category delete is blocked. Nelbar Support profile Operational "
         "read-only is read-only.",
         "support_profile_read_only"},
        {OfflineSupportPermissionProfile::recoveryElevated, now, false,
         "Category delete failed: Bad state: Category delete is blocked. Nelbar Support authorization has expired.",
         "support_authorization_expired"},
        {OfflineSupportPermissionProfile::assistedOperations, now.addSeconds(600), true,
         "Category delete failed: Bad state: Category delete is blocked. Nelbar online Support authorization is no "
         "longer active.",
         "support_online_authority_ended"},
    };
    for (const auto& c : cases) {
        // The whole state is replaced, so authorityEnded and endReason from one case cannot leak
        // into the next.
        ctx.support = SupportSessionState{.principal = supportPrincipal(c.profile, c.expiresAt),
                                          .authorityEnded = c.authorityEnded,
                                          .endReason = c.authorityEnded ? "revoked" : ""};
        bool ran = false;
        EXPECT_FALSE(ControllerFixture::run(sampleCommand(ctx, "Category delete", &ran)));
        EXPECT_FALSE(ran) << "the command writes nothing";
        EXPECT_EQ(ctx.statusMessage(), c.status);
        // The list is newest first: all cases share one fixture, and front() gives the denial that
        // this pass of the loop has just caused.
        const AuditEvent denied = fixture.controller().auditEvents().front();
        EXPECT_EQ(denied.eventType, "nelbar.support.action.denied");
        EXPECT_EQ(denied.entityType, "nelbar_support_authorization");
        EXPECT_EQ(denied.entityId, "auth-7");
        const JsonMap details = json::parse(*denied.detailJson);
        EXPECT_EQ(details["action"], "Category delete");
        EXPECT_EQ(details["reasonCode"], c.reasonCode);
        EXPECT_EQ(details["requiresPos"], true);
        EXPECT_EQ(details["requiresHotel"], false);
        EXPECT_EQ(details["supportActorType"], "nelbar_support");
        if (c.profile == OfflineSupportPermissionProfile::diagnostics) {
            EXPECT_EQ(details["permissionProfile"], "DIAGNOSTICS");
        }
        if (c.authorityEnded) {
            EXPECT_EQ(details["remoteReason"], "revoked");
        }
    }

    // An assisted-operations session in its window may write.
    ctx.support = SupportSessionState{
        .principal = supportPrincipal(OfflineSupportPermissionProfile::assistedOperations, now.addSeconds(600))};
    // The profile and window match those of the refused last case; only authorityEnded differs,
    // and the write now goes through.
    EXPECT_TRUE(ControllerFixture::run(sampleCommand(ctx, "Category delete")));
    EXPECT_EQ(ctx.statusMessage(), "Category delete done");
}

TEST(CommandGuard, BusyCommandChangesNothingAndShowsItsBusyText) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    // Set before the signal is connected, so the notification it may cause is not counted below.
    ctx.setBusy(true);
    int notifications = 0;
    QObject::connect(&fixture.controller(), &DemoPosController::changed, [&] { ++notifications; });
    bool ran = false;
    EXPECT_FALSE(ControllerFixture::run(sampleCommand(ctx, "Category removal", &ran)));
    EXPECT_FALSE(ran);
    EXPECT_EQ(ctx.statusMessage(), "Category removal paused while another action finishes.");
    EXPECT_TRUE(ctx.isBusy()) << "the running command still owns the flag";
    // The refused command notifies once, for its busy text. Setting or clearing the busy flag
    // along the way could add notifications and would release a flag that belongs to the other
    // command.
    EXPECT_EQ(notifications, 1);
}

// The flag is read from inside the body, where it must be set, and again after the throw, where it
// must be clear. If a failure left it set, later commands would be turned away as busy.
TEST(CommandGuard, BusyFlagIsSetWhileTheWorkRunsAndClearedAfterAFailure) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    bool busyInside = false;
    const bool ok = ControllerFixture::run(ctx.guard().run(
        {.action = "Staff save", .reasonForm = FailureReasonForm::sanitized}, [&]() -> QCoro::Task<void> {
            busyInside = ctx.isBusy();
            throw StateError("Display name\r\n\tis required");
            // Never reached, but its presence makes the lambda a coroutine. Without it the lambda
            // would throw straight out of the call instead of failing through its task.
            co_return;
        }));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(ctx.isBusy());
    EXPECT_EQ(ctx.statusMessage(), "Staff save failed: Display name is required");
}

// Compares the two texts made from one error. errorText keeps the message unchanged behind the
// error type's prefix, while sanitizedReason drops the prefix, folds each run of whitespace into
// one space and trims the ends.
TEST(CommandGuard, FailureReasonForms) {
    // Only StateError and FormatException messages are shown in sanitized form. The runtime_error
    // text is replaced by a general sentence, and so is a StateError whose message is blank after
    // trimming.
    const struct {
        std::function<void()> fail;
        const char* errorText;
        const char* sanitized;
    } cases[] = {
        {[] { throw StateError("PIN must be exactly 4 digits"); }, "Bad state: PIN must be exactly 4 digits",
         "PIN must be exactly 4 digits"},
        {[] { throw FormatException("Line 3:\tbad\n\nvalue "); }, "FormatException: Line 3:\tbad\n\nvalue ",
         "Line 3: bad value"},
        {[] { throw std::runtime_error("database is locked"); }, "database is locked", "The change could not be saved."},
        {[] { throw StateError(" \r\n "); }, "Bad state:  \r\n ", "The change could not be saved."},
    };
    for (const auto& c : cases) {
        try {
            // The error is really thrown and then caught by reference to its base class, so both
            // functions must find the concrete type from the object itself.
            c.fail();
        } catch (const std::exception& error) {
            EXPECT_EQ(CommandGuard::errorText(error), c.errorText);
            EXPECT_EQ(CommandGuard::sanitizedReason(error), c.sanitized);
        }
    }
}

// A change that committed stays reported as done when only its audit row cannot be written; the crash log says
// what was lost, without secrets.
TEST(CommandGuard, AFailingAuditAfterTheCommitKeepsTheCommandsOutcome) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    // The trigger aborts inserts into audit_events and nothing else, so the command's body
    // succeeds and only its audit row fails. The message carries a token value so that the log can
    // be checked for it.
    ctx.store->connection().exec(
        "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_events BEGIN "
        "SELECT RAISE(ABORT, 'disk I/O error token=abc123'); END");
    EXPECT_TRUE(ControllerFixture::run(sampleCommand(ctx, "Category delete")));
    EXPECT_EQ(ctx.statusMessage(), "Category delete done");

    std::ifstream log(fixture.config().crashLogPath());
    std::stringstream content;
    content << log.rdbuf();
    EXPECT_NE(content.str().find("Audit event sample.saved could not be saved"), std::string::npos) << content.str();
    EXPECT_EQ(content.str().find("abc123"), std::string::npos) << "sanitised";
}

TEST(CommandGuard, PermissionRefusalIsAuditedAndNamesTheLabel) {
    ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    ControllerInternals::seatOperator(ctx, UserAccount{.id = "cash_1", .role = UserRole::cashier});
    // The label given by the caller opens the message, and the permission productEdit is written
    // out as "Product edit".
    EXPECT_EQ(test::stateErrorOf([&] { ctx.guard().requirePermission(StaffPermission::productEdit, "Sale checkout"); }),
              "Sale checkout requires Product edit permission");
    const AuditEvent denied = fixture.controller().auditEvents().front();
    EXPECT_EQ(denied.eventType, "access.denied");
    EXPECT_EQ(denied.entityId, "sale_checkout");
    // The text is compared exactly, so the order of the keys counts too. requiredPermission stands
    // before operatorRole, which is the order of insertion and not the alphabet.
    EXPECT_EQ(*denied.detailJson,
              R"({"action":"Sale checkout","requiredPermission":"productEdit","operatorRole":"cashier"})");
    // The same cashier and label pass with the sell permission, so the refusal came from the
    // permission asked for.
    EXPECT_NO_THROW(ctx.guard().requirePermission(StaffPermission::sell, "Sale checkout"));
}

}  // namespace
}  // namespace pos
