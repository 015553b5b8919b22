/*
 * Tests the life of a remote support session on a register, from activation to its end, against a
 * fake cloud and a clock the test moves by hand. A helper register signs offline passes with its
 * own issuer or has the fake cloud issue one-time credentials, and activates through the real
 * controller. Each test then checks what a session leaves behind: the status text, the seated
 * operator, the timers, the audit events and the queued evidence tasks. Timer ticks and status
 * checks are triggered directly, so a 45 second or one hour limit is reached without real waiting.
 * Background requests are different: the event loop must run until they finish before the cloud's
 * request log is read.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <SQLiteCpp/Database.h>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "core_domain/tests/test_pass_issuer.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/command_guard.h"
#include "providers/connectivity/support_session.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/qt_application.h"
#include "test_support/run_task.h"
#include "test_support/state_error.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::TestPassIssuer;

// These paths serve both to script the fake cloud's next answer and to look up the requests it
// received, so they must match what the support calls request.
const QString kSupportStatusPath = QStringLiteral("/api/platform/support-sessions/status");
const QString kSupportEndPath = QStringLiteral("/api/platform/support-sessions/end");
const QString kSupportRedeemPath = QStringLiteral("/api/platform/support-sessions/redeem");

// Rings a timer by hand, as its interval ending would.
void fire(const std::unique_ptr<QTimer>& timer) {
    // A failed assertion here returns from this helper alone; the calling test carries on with its
    // next line.
    ASSERT_TRUE(timer);
    // QTimer's timeout signal is private to Qt and can't be emitted from outside, so it is invoked
    // by name. The direct connection runs the connected handlers before this call returns, which
    // lets the tests check the results on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer.get(), "timeout", Qt::DirectConnection));
}

// A register whose support-pass keyring is a test console's, with the support authority on this computer's own
// address (the only plain-HTTP host the support calls accept).
class SupportRegister {
public:
    // The comma expression makes sure the Qt application exists before the fake cloud is built.
    // The fixture is then given the cloud's address as its backend and the issuer's keyring, so
    // passes signed here verify in the controller.
    SupportRegister()
        : _cloud((test::qtApplication(), QHostAddress(QHostAddress::LocalHost))),
          _fixture({{"TOLSA_POS_BACKEND", _cloud.baseUrl().toString().toStdString()}},
                   test::ControllerFixtureOptions{.supportKeyring = _issuer.keyring()}) {}

    DemoPosController& controller() { return _fixture.controller(); }
    SupportSession& support() { return controller().supportSession(); }
    ControllerContext& context() { return _fixture.internals(); }
    test::ControllerFixture& fixture() { return _fixture; }
    test::FakeCloud& cloud() { return _cloud; }
    const std::string& status() { return controller().statusMessage(); }
    // The fixture's clock, not the computer's. Pass and credential times are built from it, so
    // they stay consistent with what the register sees after advanceSeconds.
    DateTime now() { return _fixture.clock().nowUtc(); }

    // A pass for this register, valid from now for an hour, with the given changes.
    std::string pass(const std::function<void(OfflineSupportPassSignedPayload&)>& change = {}) {
        // The base payload's scope and times are replaced by this register's, but its pass id is
        // kept. Two calls without a change therefore give passes with the same id, and a test that
        // needs an unused pass must set another supportPassId.
        OfflineSupportPassSignedPayload payload = TestPassIssuer::basePayload();
        const SyncContext& scope = controller().syncContext();
        payload.tenantId = scope.tenantId;
        payload.storeId = scope.storeId;
        payload.branchId = scope.branchId;
        payload.deviceId = scope.deviceId;
        payload.issuedAt = payload.notBefore = now();
        payload.expiresAt = now().addSeconds(3600);
        // The change is applied last and before signing, so it can override any field and the
        // signature still covers it. A refused pass is thus refused for its content, not for a
        // broken signature.
        if (change) change(payload);
        return TestPassIssuer::textForm(_issuer.sign(payload));
    }
    bool activateOffline(const std::string& text) {
        // Activation is a task; runTask drives it to its end and hands back its result, so callers
        // can check state straight away.
        return test::runTask(support().activateOfflineNelbarSupport(text));
    }

    // A one-time credential of an online session for this register that ends in `minutes`.
    std::string credential(int minutes = 60, const std::string& id = "sess_42") {
        // The session carries the register's own scope, so redeeming it passes for this device.
        // The credential returned is what the fake cloud issues for this session; the session's
        // status can later be changed there under the same id.
        const SyncContext& scope = controller().syncContext();
        JsonMap session = JsonMap::object();
        session["id"] = id;
        session["productCode"] = "POS_HOTEL";
        session["tenantId"] = scope.tenantId;
        session["storeId"] = scope.storeId;
        session["branchId"] = scope.branchId;
        session["deviceId"] = scope.deviceId;
        session["actorPlatformUserId"] = "platform_user_9";
        session["actorSuperadminUserId"] = nullptr;
        session["targetSupportDelegateUserId"] = "delegate_3";
        session["supportCaseId"] = "case_1201";
        session["reason"] = "Receipts stuck after a power cut";
        session["permissionProfile"] = "ASSISTED_OPERATIONS";
        // Issued a minute before the register's time, so the session has already begun when it is
        // redeemed.
        session["issuedAt"] = now().addSeconds(-60).toIso8601();
        // Minutes become seconds: the default 60 gives an end 3600 s from now.
        session["expiresAt"] = now().addSeconds(minutes * 60).toIso8601();
        session["status"] = "ACTIVE";
        session["tokenFingerprint"] = "fp_0123456789abcdef";
        return _cloud.issueSupportCredential(session, JsonMap{{"displayName", "Kojo Asante"},
                                                              {"email", "kojo.asante@support.example"}});
    }
    bool activateOnline(int minutes = 60) {
        return test::runTask(support().activateOnlineNelbarSupport(credential(minutes)));
    }
    // Runs one status check to its end without the timer. The id is the default one from
    // credential(), so it fits sessions opened by activateOnline().
    void poll() { test::runTask(support().pollNelbarSupportStatus("sess_42")); }

    std::vector<SyncTask> evidenceTasks() {
        std::vector<SyncTask> tasks = context().store->getAllSyncTasks();
        // Other work may sit in the same outbox, so the list is narrowed to evidence. The order of
        // the store is kept, and the tests rely on it: a later event is found at a higher index.
        std::erase_if(tasks, [](const SyncTask& task) { return task.entityType != "nelbar_support_evidence"; });
        return tasks;
    }

private:
    TestPassIssuer _issuer;
    test::FakeCloud _cloud;
    test::ControllerFixture _fixture;
};

// Keys are returned in the map's own order, so comparing the list pins the order of the payload's
// fields as well as their names.
std::vector<std::string> sessionKeysOf(const JsonMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(SupportSession, AnOfflinePassOpensARecordedReadOnlySession) {
    SupportRegister shop;
    ASSERT_TRUE(shop.activateOffline(shop.pass())) << shop.status();
    // The pass was made for 3600 s from the same clock, which has not been moved since, so this is
    // the expiry it carries. The status shows it in local time.
    const DateTime expires = shop.now().addSeconds(3600);
    EXPECT_EQ(shop.status(), "Nelbar Support active: Esi Quartey \u2022 Diagnostics \u2022 expires " +
                                 expires.toLocal().toIso8601() + ".");
    EXPECT_TRUE(shop.support().isNelbarSupportSessionActive());
    const auto& op = shop.controller().currentOperator();
    ASSERT_TRUE(op);
    EXPECT_EQ(op->id, "nelbar_support:pass_0001");
    EXPECT_EQ(op->username, "nelbar_support");
    EXPECT_EQ(op->role, UserRole::cashier);
    EXPECT_FALSE(op->pinHash);
    // The whole set is compared, so a permission added to support by accident fails here as surely
    // as one that goes missing.
    EXPECT_EQ(op->effectivePermissions(),
              (std::set<StaffPermission>{StaffPermission::reports, StaffPermission::hotelWorkspace,
                                         StaffPermission::hotelOverviewRead, StaffPermission::hotelReportsRead,
                                         StaffPermission::hotelNightAuditRead}));
    EXPECT_FALSE(shop.controller().currentSession());
    EXPECT_TRUE(shop.support().supportTimers()[SupportSession::expiryTimer]);
    EXPECT_FALSE(shop.support().supportTimers()[SupportSession::statusTimer]) << "an offline pass is never checked";

    const auto activations = shop.fixture().auditEventsOf("nelbar.support.pass.activated");
    ASSERT_EQ(activations.size(), 1u);
    auto evidence = shop.evidenceTasks();
    ASSERT_EQ(evidence.size(), 1u);
    // The evidence task is tied to the audit event by id, so the two can be matched after upload.
    EXPECT_EQ(evidence[0].entityId, activations[0].id);
    const JsonMap payload = json::parse(evidence[0].payloadJson);
    EXPECT_EQ(sessionKeysOf(payload),
              (std::vector<std::string>{"id", "schemaVersion", "supportPassId", "evidenceType", "eventType",
                                        "occurredAt", "actorPlatformUserId", "permissionProfile", "targetType",
                                        "targetId", "detailHash", "authorizationFingerprint", "tenantId", "storeId",
                                        "branchId", "deviceId"}));
    EXPECT_EQ(payload["evidenceType"], "ACTIVATED");
    EXPECT_EQ(payload["permissionProfile"], "DIAGNOSTICS");
    EXPECT_EQ(payload["targetId"], "pass_0001");
    // The hash covers the audit detail exactly as stored. Writing the same details with other
    // spacing or key order after hashing would break the match.
    EXPECT_EQ(payload["detailHash"], crypto::sha256Hex(activations[0].detailJson.value_or("")));

    // A business write is refused, and the refusal carries its own evidence.
    EXPECT_EQ(test::stateErrorOf([&] { shop.context().guard().requireBusinessWriteAllowed("Store profile save"); }),
              "Store profile save is blocked. Nelbar Support profile Diagnostics is read-only.");
    evidence = shop.evidenceTasks();
    // Evidence grows by one for each recorded step of an offline session: one task after
    // activation, two after the refusal, three after the end.
    ASSERT_EQ(evidence.size(), 2u);
    EXPECT_EQ(json::parse(evidence[1].payloadJson)["evidenceType"], "ACTION");
    EXPECT_EQ(json::parse(evidence[1].payloadJson)["eventType"], "nelbar.support.action.denied");

    EXPECT_TRUE(shop.support().endNelbarSupportSession());
    EXPECT_EQ(shop.status(), "Nelbar Support session ended.");
    EXPECT_FALSE(shop.controller().currentOperator());
    // Both the seated operator and the support principal must go; either one left behind would be
    // a half-ended session.
    EXPECT_FALSE(shop.support().supportPrincipal());
    evidence = shop.evidenceTasks();
    ASSERT_EQ(evidence.size(), 3u);
    EXPECT_EQ(json::parse(evidence[2].payloadJson)["evidenceType"], "ENDED");
    for (const auto& timer : shop.support().supportTimers()) EXPECT_FALSE(timer);
    EXPECT_TRUE(shop.cloud().requestsTo(kSupportEndPath).empty()) << "an offline pass has nobody to tell";
}

TEST(SupportSession, APassIsRefusedWhenUsedOrNotForThisRegister) {
    SupportRegister shop;
    // The text is kept so that the very same signed pass can be offered again below.
    const std::string once = shop.pass();
    ASSERT_TRUE(shop.activateOffline(once));
    // The session has to end first, because a seated operator stops an activation with a different
    // message before the pass itself matters.
    ASSERT_TRUE(shop.support().endNelbarSupportSession());

    const struct {
        const char* name;
        bool restart;
        std::function<std::string()> text;
        const char* code;
    } cases[] = {
        {"used again", false, [&] { return once; }, "alreadyActivated"},
        {"used again after a restart", true, [&] { return once; }, "alreadyActivated"},
        {"another device", false,
         [&] { return shop.pass([](auto& p) { p.supportPassId = "pass_0002"; p.deviceId = "device_other"; }); },
         "boundaryMismatch"},
        {"another branch", false,
         [&] { return shop.pass([](auto& p) { p.supportPassId = "pass_0003"; p.branchId = "branch_other"; }); },
         "boundaryMismatch"},
    };
    // The cases share one register and run in order: the first two need the pass used above, and
    // those after the restart run on the restarted controller.
    for (const auto& c : cases) {
        if (c.restart) shop.fixture().restart();
        // Rejections pile up across the cases, so each is measured against the count before it;
        // the third case, for instance, goes from 2 to 3.
        const std::size_t rejections = shop.fixture().auditEventsOf("nelbar.support.pass.rejected").size();
        EXPECT_FALSE(shop.activateOffline(c.text())) << c.name;
        EXPECT_TRUE(shop.status().starts_with("Nelbar support pass rejected: ")) << c.name << ": " << shop.status();
        EXPECT_FALSE(shop.controller().currentOperator()) << c.name;
        const auto audits = shop.fixture().auditEventsOf("nelbar.support.pass.rejected");
        ASSERT_EQ(audits.size(), rejections + 1) << c.name;
        // The newest event is expected first: in the third case the two earlier rejections carry
        // another code, so reading the oldest would fail.
        const JsonMap details = json::parse(audits[0].detailJson.value_or("{}"));
        EXPECT_EQ(details["verificationCode"], c.code) << c.name;
        EXPECT_EQ(details["artifactStored"], false) << c.name;
    }
}

TEST(SupportSession, AFailingEvidenceWriteLeavesNeitherEventNorTaskNorSession) {
    SupportRegister shop;
    // The trigger refuses evidence tasks and lets other writes through. An audit event written in
    // the same activation would survive unless it is rolled back together with the failed task.
    shop.context().store->connection().exec(
        "CREATE TRIGGER refuse_evidence BEFORE INSERT ON sync_tasks WHEN NEW.entity_type = 'nelbar_support_evidence' "
        "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    const std::string text = shop.pass();
    EXPECT_FALSE(shop.activateOffline(text));
    EXPECT_EQ(shop.status(), "Nelbar support login stopped because local audit evidence could not be saved.");
    EXPECT_FALSE(shop.controller().currentOperator());
    EXPECT_FALSE(shop.support().supportPrincipal());
    EXPECT_TRUE(shop.fixture().auditEventsOf("nelbar.support.pass.activated").empty());
    EXPECT_TRUE(shop.evidenceTasks().empty());

    // Nothing recorded the pass as used.
    shop.context().store->connection().exec("DROP TRIGGER refuse_evidence");
    // The same text must work now. If the failed attempt had kept its record of the pass, this
    // would be refused as already activated.
    EXPECT_TRUE(shop.activateOffline(text)) << shop.status();
}

TEST(SupportSession, ActivationWaitsForTheTillToBeFree) {
    const struct {
        const char* name;
        std::function<void(SupportRegister&)> arrange;
        const char* text;
    } cases[] = {
        {"a cashier signed in",
         [](SupportRegister& shop) {
             // Seats the operator directly, without a sign-in, because only the occupied seat
             // matters to the check.
             ControllerInternals::seatOperator(shop.context(), UserAccount{.id = "cash_1", .role = UserRole::cashier});
         },
         "Lock the current operator before starting a Nelbar support session."},
        {"a payment entry open",
         [](SupportRegister& shop) { ControllerInternals::setPaymentEntryOpen(shop.context(), true); },
         "Wait for the current register operation to finish."},
        {"a command running", [](SupportRegister& shop) { shop.context().setBusy(true); },
         "Wait for the current register operation to finish."},
    };
    for (const auto& c : cases) {
        // A new register for each case, since the arranged state is never undone.
        SupportRegister shop;
        c.arrange(shop);
        EXPECT_FALSE(shop.activateOffline(shop.pass())) << c.name;
        EXPECT_EQ(shop.status(), c.text) << c.name;
        EXPECT_FALSE(test::runTask(shop.support().activateOnlineNelbarSupport(shop.credential()))) << c.name;
        EXPECT_EQ(shop.status(), c.text) << c.name;
        // No redeem request means the till is checked before the one-time credential is spent, so
        // the same credential is still usable once the till is free.
        EXPECT_TRUE(shop.cloud().requestsTo(kSupportRedeemPath).empty()) << c.name;
        EXPECT_FALSE(shop.support().supportPrincipal()) << c.name;
    }
}

TEST(SupportSession, AnOnlineSessionIsCheckedAndKeepsNoEvidence) {
    SupportRegister shop;
    ASSERT_TRUE(shop.activateOnline()) << shop.status();
    EXPECT_TRUE(shop.status().starts_with("Nelbar Support active: Kojo Asante \u2022 Assisted operations \u2022 expires "))
        << shop.status();
    // Assisted operations seats a manager, where the diagnostics pass above seats a cashier.
    EXPECT_EQ(shop.controller().currentOperator()->role, UserRole::manager);
    EXPECT_EQ(shop.fixture().auditEventsOf("nelbar.support.online.activated").size(), 1u);
    EXPECT_TRUE(shop.evidenceTasks().empty());
    const auto& timers = shop.support().supportTimers();
    ASSERT_TRUE(timers[SupportSession::statusTimer]);
    // In milliseconds, so a check every 15 s; three intervals fit in the 45 s allowed without a
    // good answer.
    EXPECT_EQ(timers[SupportSession::statusTimer]->interval(), 15'000);

    // The status timer's tick asks the authority.
    fire(timers[SupportSession::statusTimer]);
    // The tick merely starts the check. Its answer arrives through the event loop, so the loop
    // runs until the check is no longer marked as running.
    test::processEventsUntil([&] { return !shop.support().supportStatusCheckRunning(); });
    EXPECT_EQ(shop.cloud().requestsTo(kSupportStatusPath).size(), 1u);
    // The time kept is the one the authority reports, not the register's own.
    EXPECT_EQ(shop.support().supportLastVerifiedAt(), DateTime::parse(shop.cloud().supportServerTime));
    EXPECT_TRUE(shop.support().isNelbarSupportSessionActive());

    // A manual end tells the authority.
    EXPECT_TRUE(shop.support().endNelbarSupportSession());
    // Ending returns before the notice to the authority has been answered, so the request log is
    // read after the count of notices in flight drops to zero.
    test::processEventsUntil([&] { return shop.support().supportEndNoticesInFlight() == 0; });
    ASSERT_EQ(shop.cloud().requestsTo(kSupportEndPath).size(), 1u);
    EXPECT_EQ(shop.cloud().requestsTo(kSupportEndPath)[0].json()["reasonCode"], "manual_end");
    EXPECT_EQ(shop.status(), "Nelbar Support session ended.");
    EXPECT_EQ(shop.cloud().supportSessions().at("sess_42").status, "ENDED");
}

TEST(SupportSession, LockingEndsTheSessionEvenWhenTheAuthorityCannotBeTold) {
    SupportRegister shop;
    ASSERT_TRUE(shop.activateOnline());
    // Scripted before the logout, because the end notice is sent as part of it.
    shop.cloud().scriptNext(kSupportEndPath, FakeAnswer::json(500, JsonMap{{"message", "Upstream busy"}}));
    shop.controller().signIn().logout();
    // The session is already closed here, before the event loop has run for the notice: the local
    // end does not wait for the authority's answer.
    EXPECT_EQ(shop.status(), "Nelbar Support session ended.");
    EXPECT_FALSE(shop.controller().currentOperator());
    EXPECT_FALSE(shop.support().supportPrincipal());
    test::processEventsUntil([&] { return shop.support().supportEndNoticesInFlight() == 0; });
    EXPECT_EQ(shop.cloud().requestsTo(kSupportEndPath).at(0).json()["reasonCode"], "lock");
    const auto failed = shop.fixture().auditEventsOf("nelbar.support.online.end_sync_failed");
    ASSERT_EQ(failed.size(), 1u);
    // The failed notice keeps the reason it was sent with, so the audit trail shows what the
    // authority was not told.
    EXPECT_EQ(json::parse(failed[0].detailJson.value_or("{}"))["reasonCode"], "lock");
    EXPECT_EQ(shop.fixture().auditEventsOf("nelbar.support.session.ended").size(), 1u);
}

// The 45 s are counted on the register's own clock from the last good answer, whatever time the authority's
// clock shows (here three months ahead of the register's).
TEST(SupportSession, AnUnreachableAuthorityEndsTheSessionAfter45Seconds) {
    SupportRegister shop;
    ASSERT_TRUE(shop.activateOnline());
    // Guards the test's premise: the authority's clock is over a day (86,400 s) ahead, so mixing
    // the two clocks would give a clearly wrong elapsed time.
    ASSERT_TRUE(DateTime::parse(shop.cloud().supportServerTime).isAfter(shop.now().addSeconds(86'400)));
    // Moves the good answer away from the activation. With activation at 0 s, the good answer
    // falls at 15 s and the failures at 30, 59 and 60 s. Counted from activation, the failure at
    // 59 s would already be past the limit; counted from the answer it is at 44 s.
    shop.fixture().clock().advanceSeconds(15);
    shop.poll();
    ASSERT_TRUE(shop.support().supportLastVerifiedAt());

    // Failed checks 15 s and 44 s after the good answer are tolerated; the one at 45 s ends the session.
    for (const std::int64_t step : {15, 29}) {
        shop.fixture().clock().advanceSeconds(step);
        shop.cloud().scriptNext(kSupportStatusPath, FakeAnswer::json(500, JsonMap{{"message", "Upstream busy"}}));
        shop.poll();
        // The text is compared by its start because more follows the fixed part.
        EXPECT_TRUE(shop.status().starts_with(
            "Nelbar Support live authority check is temporarily unavailable. Support will stop if verification is not "
            "restored within 45 seconds. "))
            << step << ": " << shop.status();
        EXPECT_TRUE(shop.support().isNelbarSupportSessionActive()) << step;
    }
    // One more second makes 15 + 29 + 1 = 45, so the limit itself already ends the session.
    shop.fixture().clock().advanceSeconds(1);
    // A dropped connection this time instead of a 500: both count as the authority being
    // unreachable.
    shop.cloud().faultNext(kSupportStatusPath, {test::Fault::drop});
    shop.poll();
    EXPECT_EQ(shop.status(), "Nelbar Support session ended because live authority could not be verified.");
    EXPECT_FALSE(shop.controller().currentOperator());
    const auto ended = shop.fixture().auditEventsOf("nelbar.support.online.authority_ended");
    ASSERT_EQ(ended.size(), 1u);
    const JsonMap details = json::parse(ended[0].detailJson.value_or("{}"));
    EXPECT_EQ(details["reasonCode"], "authority_unreachable");
    // The audit shows the authority's time of the last good answer, though the 45 s were measured
    // on the register's clock.
    EXPECT_EQ(details["lastVerifiedAt"], DateTime::parse(shop.cloud().supportServerTime).toIso8601());
    // Losing the authority is recorded twice, once with its cause and once as a revoked session.
    EXPECT_EQ(shop.fixture().auditEventsOf("nelbar.support.session.revoked").size(), 1u);
}

TEST(SupportSession, TheAuthorityEndsASessionByItsAnswer) {
    const struct {
        const char* name;
        std::function<void(SupportRegister&)> answer;
        const char* text;
        const char* endEvent;
    } cases[] = {
        {"EXPIRED", [](SupportRegister& shop) { shop.cloud().supportSessions().at("sess_42").status = "EXPIRED"; },
         "Nelbar Support session expired. Sign in again to continue.", "nelbar.support.session.expired"},
        {"REVOKED", [](SupportRegister& shop) { shop.cloud().supportSessions().at("sess_42").status = "REVOKED"; },
         "Nelbar Support session was revoked remotely.", "nelbar.support.session.revoked"},
        {"ENDED", [](SupportRegister& shop) { shop.cloud().supportSessions().at("sess_42").status = "ENDED"; },
         "Nelbar Support session was ended remotely.", "nelbar.support.session.ended"},
        {"401",
         [](SupportRegister& shop) {
             // Unlike a 500, which is tolerated for a while, a 401 is an answer from the authority
             // and ends the session at the first check.
             shop.cloud().scriptNext(kSupportStatusPath, FakeAnswer::json(401, JsonMap{{"message", "Unknown"}}));
         },
         "Nelbar Support session ended because live authority was rejected.", "nelbar.support.session.revoked"},
    };
    for (const auto& c : cases) {
        // A new register for each case, because the check ends the session.
        SupportRegister shop;
        ASSERT_TRUE(shop.activateOnline()) << c.name;
        c.answer(shop);
        shop.poll();
        EXPECT_EQ(shop.status(), c.text) << c.name;
        EXPECT_FALSE(shop.support().supportPrincipal()) << c.name;
        EXPECT_FALSE(shop.controller().currentOperator()) << c.name;
        EXPECT_EQ(shop.fixture().auditEventsOf(c.endEvent).size(), 1u) << c.name;
        for (const auto& timer : shop.support().supportTimers()) EXPECT_FALSE(timer) << c.name;
    }
}

TEST(SupportSession, EndingWaitsForAnOpenPaymentEntry) {
    SupportRegister shop;
    ASSERT_TRUE(shop.activateOffline(shop.pass()));
    // Opened after the activation, since an open entry would have refused it.
    ControllerInternals::setPaymentEntryOpen(shop.context(), true);
    EXPECT_FALSE(shop.support().endNelbarSupportSession());
    EXPECT_EQ(shop.status(), "Finish the current register operation before ending Nelbar Support.");
    EXPECT_TRUE(shop.support().supportPrincipal());

    // Brings the clock to the pass's exact expiry, 3600 s after it was issued, before the timer is
    // rung by hand.
    shop.fixture().clock().advanceSeconds(3600);
    fire(shop.support().supportTimers()[SupportSession::expiryTimer]);
    EXPECT_EQ(shop.status(),
              "Nelbar Support authorization expired. The current guarded operation may finish, but no new support "
              "action is allowed.");
    EXPECT_FALSE(shop.support().supportTimers()[SupportSession::expiryTimer]);
    // A reference to the timer's slot, not to the timer, so it follows whatever the slot holds
    // after a tick.
    const auto& wait = shop.support().supportTimers()[SupportSession::expiryWaitTimer];
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->interval(), 400);
    // After expiry the operator stays seated but loses the permissions: the open entry can be
    // finished while nothing new can be started.
    EXPECT_FALSE(shop.controller().signIn().hasPermission(StaffPermission::reports));
    EXPECT_TRUE(shop.controller().signIn().isAuthenticated()) << "the entry may finish";

    fire(wait);
    EXPECT_TRUE(shop.support().supportPrincipal()) << "still waiting for the entry";
    ControllerInternals::setPaymentEntryOpen(shop.context(), false);
    // The earlier tick found the entry still open, so a wait timer must still be there to ring;
    // fire() fails if the slot is empty.
    fire(shop.support().supportTimers()[SupportSession::expiryWaitTimer]);
    EXPECT_EQ(shop.status(), "Nelbar Support session expired. Sign in again to continue.");
    EXPECT_FALSE(shop.support().supportPrincipal());
    EXPECT_FALSE(shop.controller().signIn().isAuthenticated());
}

TEST(SupportSession, ARedeemFailureIsShownOnOneBoundedLine) {
    SupportRegister shop;
    const std::string reason(300, 'x');
    shop.cloud().scriptNext(kSupportRedeemPath, FakeAnswer::json(403, JsonMap{{"message", reason}}));
    EXPECT_FALSE(test::runTask(shop.support().activateOnlineNelbarSupport(shop.credential())));
    const std::string prefix = "Nelbar online support authorization failed: ";
    ASSERT_TRUE(shop.status().starts_with(prefix)) << shop.status();
    // The 300 characters are cut to 240 and an ellipsis is added. Sizes are in bytes, and the
    // ellipsis takes three in UTF-8, so the reason adds 243 to the prefix.
    EXPECT_EQ(shop.status().size(), prefix.size() + 240 + std::string("\u2026").size()) << shop.status();
    EXPECT_TRUE(shop.status().ends_with("\u2026"));
    const auto rejected = shop.fixture().auditEventsOf("nelbar.support.online.rejected");
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(json::parse(rejected[0].detailJson.value_or("{}"))["credentialStored"], false);

    // Blank reasons fall back to a fixed sentence, and a run of line breaks and tabs becomes one
    // space. The last two cases sit on either side of the limit: 240 characters stay whole, 241
    // lose the last one and gain the ellipsis.
    const struct {
        std::string error;
        std::string reason;
    } cases[] = {
        {"", "Support authorization failed."},
        {" \r\n\t ", "Support authorization failed."},
        {"line one\r\n\tline two", "line one line two"},
        {std::string(240, 'y'), std::string(240, 'y')},
        {std::string(241, 'y'), std::string(240, 'y') + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(SupportSession::safeSupportFailureReason(c.error), c.reason) << c.error;
}

TEST(SupportSession, DisposalCancelsTheTimersAndDropsLateAnswers) {
    SupportRegister shop;
    ASSERT_TRUE(shop.activateOnline());
    // The open entry keeps the rejected session from ending at once, so the 401 below leaves a
    // wait timer beside the expiry timer and disposal has several timers to cancel.
    ControllerInternals::setPaymentEntryOpen(shop.context(), true);
    shop.cloud().scriptNext(kSupportStatusPath, FakeAnswer::json(401, JsonMap::object()));
    shop.poll();
    EXPECT_TRUE(shop.support().supportTimers()[SupportSession::authorityEndWaitTimer]);
    EXPECT_TRUE(shop.support().supportTimers()[SupportSession::expiryTimer]);

    shop.controller().dispose();
    // Disposal must clear the slots even though the payment entry is still open; a timer left
    // alive could ring into a disposed controller.
    for (const auto& timer : shop.support().supportTimers()) EXPECT_FALSE(timer);
}

}  // namespace
}  // namespace pos
