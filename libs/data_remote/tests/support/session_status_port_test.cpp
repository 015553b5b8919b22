/*
 * Checks the calls that ask whether a redeemed support session is still live and that end it. Each
 * test begins with a session redeemed from the fake cloud, whose control credential both calls
 * send along with the register's boundary. Failures are reduced to a message and two flags, since
 * the caller must know whether the session is over for good or the call may be tried again.
 * Scripted answers cover what the server can say, while bad arguments and plain HTTP addresses are
 * refused before a request is made.
 */
#include "data_remote/support/session_status_port.h"

#include "data_remote/support/authority_errors.h"
#include "data_remote/tests/support/support_authority_fixture.h"

namespace pos {
namespace {

using test::kEndPath;
using test::kStatusPath;

// How a status or end call failed.
struct Failure {
    std::string message;
    // Has a meaning only when statusFailure is set; for other exceptions it stays false.
    bool terminal = false;
    // True when the failure was an OnlineNelbarSupportStatusException, the kind that says whether
    // it is terminal.
    bool statusFailure = false;
    // Compares all three members, so a right message with the wrong flag still fails a case.
    bool operator==(const Failure&) const = default;
};

// GoogleTest prints a Failure through this operator, which makes a mismatch readable as terminal,
// transient or other.
std::ostream& operator<<(std::ostream& out, const Failure& f) {
    return out << (f.statusFailure ? (f.terminal ? "terminal: " : "transient: ") : "other: ") << f.message;
}

// Runs the call to its end and turns its exception into a Failure; the value of a successful call
// is dropped. The status exception has to be caught first, because the general handler would take
// it as well and lose its terminal flag.
template <class T>
Failure outcomeOf(QCoro::Task<T> task) {
    try {
        test::runTask(std::move(task));
    } catch (const OnlineNelbarSupportStatusException& error) {
        return {error.what(), error.terminal(), true};
    } catch (const std::exception& error) {
        return {error.what(), false, false};
    }
    // The flags keep their false defaults, so success equals Failure{"no failure"}.
    return {"no failure"};
}

// The id and the default expiry are those of the redeemed session. A test that passes only a
// status thus gets an answer that agrees with the principal in everything else.
JsonMap statusAnswer(const std::string& status, const std::string& expiresAt = "2024-06-01T09:55:00.000Z") {
    JsonMap body = JsonMap::object();
    body["supportSessionId"] = "sess_42";
    body["expiresAt"] = expiresAt;
    body["serverTime"] = "2024-06-01T09:00:15.000Z";
    body["status"] = status;
    return body;
}

class StatusPortTest : public test::SupportAuthorityTest {
protected:
    // The base fixture is built first, so the fake and its ports exist when redeemed() runs its
    // exchange. That exchange leaves a redeem request in the fake's log before the test body
    // starts.
    StatusPortTest() : port(*ports.supportSessionStatus), principal(redeemed()) {}

    HttpNelbarSupportSessionStatusPort port;
    NelbarSupportSessionPrincipal principal;
};

TEST_F(StatusPortTest, LiveSessionStateAndTheAuthorityClock) {
    const NelbarSupportRemoteAuthorityStatus status = test::runTask(port.check(boundary(), principal));
    EXPECT_EQ(status.state, NelbarSupportRemoteAuthorityState::active);
    EXPECT_EQ(status.serverTime, DateTime::utc(2024, 6, 1, 9));
    const JsonMap body = cloud.requestsTo(kStatusPath).at(0).json();
    // Comparing the dumped text checks the order of the members as well as their values. The
    // control credential is spliced in because it differs from the fixed parts of the body.
    EXPECT_EQ(body.dump(),
              JsonMap::parse(R"({"supportSessionId":"sess_42","controlCredential":")" + *principal.controlCredential +
                             R"(","targetBoundary":{"tenantId":"tenant_adom","storeId":"store_madina",)"
                             R"("branchId":"branch_main","deviceId":"device_till_1"}})")
                  .dump());

    const struct {
        const char* wire;
        NelbarSupportRemoteAuthorityState state;
    } states[] = {{"EXPIRED", NelbarSupportRemoteAuthorityState::expired},
                  {"REVOKED", NelbarSupportRemoteAuthorityState::revoked},
                  {"ENDED", NelbarSupportRemoteAuthorityState::ended}};
    for (const auto& s : states) {
        // Changes the fake's record directly. The port reports these states as ordinary results
        // and not as exceptions, whereas the redeemer refuses a session that is already expired.
        cloud.supportSessions().at("sess_42").status = s.wire;
        EXPECT_EQ(test::runTask(port.check(boundary(), principal)).state, s.state) << s.wire;
    }
}

// Statuses 401, 403 and 404 end the session, while 429 and 500 leave room for another try. A
// readable answer that contradicts the session, by its id, an unknown state or an expiry even one
// millisecond off, is terminal too. Unreadable times and broken UTF-8 come out as another
// exception type, so both flags are false.
TEST_F(StatusPortTest, WhichFailuresEndTheSessionForGood) {
    JsonMap withoutServerTime = statusAnswer("ACTIVE");
    withoutServerTime.erase("serverTime");
    JsonMap otherSession = statusAnswer("ACTIVE");
    otherSession["supportSessionId"] = "sess_43";
    JsonMap badRevokedAt = statusAnswer("REVOKED");
    // The timestamp is optional but has to be readable when present; the REVOKED state does not
    // hide a bad one.
    badRevokedAt["revokedAt"] = "soon";
    const struct {
        const char* name;
        test::FakeAnswer answer;
        Failure failure;
    } cases[] = {
        {"403",
         test::FakeAnswer{.status = 403},
         {"Live Nelbar support authority check was rejected (403).", true, true}},
        {"401 with a message",
         test::FakeAnswer::json(401, JsonMap{{"message", "Session revoked by support."}}),
         {"Session revoked by support.", true, true}},
        {"404",
         test::FakeAnswer{.status = 404},
         {"Live Nelbar support authority check was rejected (404).", true, true}},
        {"500",
         test::FakeAnswer{.status = 500},
         {"Live Nelbar support authority check was rejected (500).", false, true}},
        {"429",
         test::FakeAnswer{.status = 429},
         {"Live Nelbar support authority check was rejected (429).", false, true}},
        {"expiry one millisecond off",
         test::FakeAnswer::json(200, statusAnswer("ACTIVE", "2024-06-01T09:55:00.001Z")),
         {"Live support authority expiry does not match the redeemed session.", true, true}},
        {"another session",
         test::FakeAnswer::json(200, otherSession),
         {"Live support authority response does not match this session.", true, true}},
        {"unknown state",
         test::FakeAnswer::json(200, statusAnswer("PAUSED")),
         {"Live support authority returned an unknown session state.", true, true}},
        {"not an object",
         test::FakeAnswer{.status = 200, .body = "ok"},
         {"Nelbar support authority returned an invalid live-session response.", true, true}},
        {"no server time",
         test::FakeAnswer::json(200, withoutServerTime),
         {"Nelbar support authority returned an invalid serverTime.", false, false}},
        {"not UTF-8",
         test::FakeAnswer{.status = 200, .body = QByteArray("{\"status\":\"\xc3\"}")},
         {"Nelbar support authority response is not valid UTF-8.", false, false}},
        {"unreadable revokedAt",
         test::FakeAnswer::json(200, badRevokedAt),
         {"Nelbar support authority returned an invalid revokedAt.", false, false}},
    };
    for (const auto& c : cases) {
        cloud.scriptNext(kStatusPath, c.answer);
        EXPECT_EQ(outcomeOf(port.check(boundary(), principal)), c.failure) << c.name;
    }

    cloud.faultNext(kStatusPath, test::FaultDecision{test::Fault::drop});
    const Failure dropped = outcomeOf(port.check(boundary(), principal));
    // A lost answer says nothing about the session, so it must not count as its end. It shares the
    // wording of a real timeout.
    EXPECT_TRUE(dropped.statusFailure && !dropped.terminal) << dropped;
    EXPECT_EQ(dropped.message.rfind("Nelbar support authority status check timed out: ", 0), 0u) << dropped;

    // An answer later than the client waits.
    CloudHttpClient impatient("Support session status",
                              {.baseUrl = cloud.baseUrl(), .timeout = std::chrono::milliseconds(200)});
    HttpNelbarSupportSessionStatusPort impatientPort(impatient);
    // The fake waits 30 seconds and the client 200 milliseconds, so the client gives up first by a
    // wide margin and the test stays quick.
    cloud.faultNext(kStatusPath, test::FaultDecision{test::Fault::delay, std::chrono::seconds(30)});
    const Failure late = outcomeOf(impatientPort.check(boundary(), principal));
    EXPECT_TRUE(late.statusFailure && !late.terminal) << late;
    EXPECT_EQ(late.message.rfind("Nelbar support authority status check timed out: ", 0), 0u) << late;
}

TEST_F(StatusPortTest, PrincipalsWithoutALiveCredentialAreNeverSent) {
    // Each copy differs from the valid principal in one member, so the refusal can be traced to
    // that member.
    NelbarSupportSessionPrincipal offline = principal;
    offline.source = NelbarSupportAuthorizationSource::offlinePass;
    NelbarSupportSessionPrincipal noCredential = principal;
    noCredential.controlCredential.reset();
    EXPECT_EQ(outcomeOf(port.check(boundary(), offline)),
              (Failure{"Offline support passes do not use live online authority checks.", true, true}));
    EXPECT_EQ(outcomeOf(port.check(boundary(), noCredential)),
              (Failure{"Nelbar support live authority credential is invalid.", true, true}));
    EXPECT_EQ(outcomeOf(port.end(boundary(), offline, "manual_end")),
              (Failure{"Offline support passes do not use the online session END endpoint.", true, true}));
    // The principal is valid here; the call fails on the reason code alone, since "manual_end" and
    // "lock" are the two accepted values.
    EXPECT_EQ(outcomeOf(port.end(boundary(), principal, "expired")),
              (Failure{"Online support END reason must be manual_end or lock.", true, true}));
    EXPECT_EQ(outcomeOf(port.end(boundary(), noCredential, "lock")),
              (Failure{"Nelbar support live authority credential is invalid.", true, true}));
    // Looks at the two paths separately, because the fixture's own redeem is already among the
    // fake's requests.
    EXPECT_TRUE(cloud.requestsTo(kStatusPath).empty());
    EXPECT_TRUE(cloud.requestsTo(kEndPath).empty());

    CloudServicePorts lan = CloudServicePorts::build({.backendBaseUrl = QUrl("http://192.168.1.5/api")});
    HttpNelbarSupportSessionStatusPort lanPort(*lan.supportSessionStatus);
    const std::string refused =
        "Online Nelbar support credentials require HTTPS. Plain HTTP is allowed only on this computer (loopback).";
    // The refused address is not a status failure, so a caller that handles only that exception
    // type will not catch it.
    EXPECT_EQ(outcomeOf(lanPort.check(boundary(), principal)), (Failure{refused, false, false}));
    EXPECT_EQ(outcomeOf(lanPort.end(boundary(), principal, "lock")), (Failure{refused, false, false}));
}

TEST_F(StatusPortTest, EndClosesTheLiveSession) {
    test::runTask(port.end(boundary(), principal, "manual_end"));
    // Read from the fake's record, which shows that the request took effect on the server's side
    // and did not merely return without an error.
    EXPECT_EQ(cloud.supportSessions().at("sess_42").status, "ENDED");
    const JsonMap body = cloud.requestsTo(kEndPath).at(0).json();
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    // The reason code comes before the boundary, and the order is part of what is compared.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"supportSessionId", "controlCredential", "reasonCode", "targetBoundary"}));
    EXPECT_EQ(body["reasonCode"], "manual_end");

    // A success status is not enough: the answer must name a state that is over and repeat the
    // redeemed expiry. "Still active" is therefore a terminal failure, as are an empty body and an
    // expiry one millisecond early, while a 502 stays transient.
    const struct {
        const char* name;
        test::FakeAnswer answer;
        Failure failure;
    } cases[] = {
        {"still active",
         test::FakeAnswer::json(200, statusAnswer("ACTIVE")),
         {"Nelbar support END did not converge to a terminal session state.", true, true}},
        {"expiry off",
         test::FakeAnswer::json(200, statusAnswer("ENDED", "2024-06-01T09:54:59.999Z")),
         {"Nelbar support END expiry does not match the redeemed session.", true, true}},
        {"403", test::FakeAnswer{.status = 403}, {"Nelbar support authority END was rejected (403).", true, true}},
        {"502", test::FakeAnswer{.status = 502}, {"Nelbar support authority END was rejected (502).", false, true}},
        {"empty",
         test::FakeAnswer{.status = 200},
         {"Nelbar support authority returned an invalid END response.", true, true}},
    };
    for (const auto& c : cases) {
        cloud.scriptNext(kEndPath, c.answer);
        EXPECT_EQ(outcomeOf(port.end(boundary(), principal, "lock")), c.failure) << c.name;
    }
    // REVOKED also counts as a successful end, since the session is over whichever side closed it.
    cloud.scriptNext(kEndPath, test::FakeAnswer::json(200, statusAnswer("REVOKED")));
    EXPECT_EQ(outcomeOf(port.end(boundary(), principal, "lock")), Failure{"no failure"});
}

}  // namespace
}  // namespace pos
