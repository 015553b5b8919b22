/*
 * Drives the exchange of a one-time support credential for a session principal against a fake
 * cloud server. The redeemer checks the credential's form and the base address before it sends
 * anything, posts the credential with the register's boundary, and then checks the answer before
 * building a principal from it. Most tests script one answer with a single fault and compare the
 * exact message, because that text tells which check refused it. Others look at the request the
 * fake recorded, or at its empty request list where nothing may have been sent.
 */
#include "data_remote/support/session_redeemer.h"

#include "core_domain/value_objects/offline_support_permission_profile.h"
#include "data_remote/support/authority_errors.h"
#include "data_remote/support/authority_wire.h"
#include "data_remote/tests/support/support_authority_fixture.h"

namespace pos {
namespace {

using test::failureOf;
using test::kRedeemPath;

// Part of credentials that the fake did not issue. They serve where the redeem has to fail before
// the server could judge them.
const std::string kRedeemUuid = "5f0c2a9e-1b7d-4c3e-9a8f-0d6e4b2c1a7f";

// Keeps the iteration order, so comparing with a vector also fixes the order of members on the
// wire.
std::vector<std::string> memberKeys(const JsonMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

class RedeemerTest : public test::SupportAuthorityTest {
protected:
    // Passes the credential on exactly as given and expects the redeem exception, for refusals
    // made before a request goes out.
    std::string redeemFailure(const std::string& credential) {
        HttpNelbarSupportSessionRedeemer redeemer(*ports.supportSessionRedeemer, clock);
        return failureOf<OnlineNelbarSupportRedeemException>(redeemer.redeem(boundary(), credential));
    }
    // The failure of a redeem the fake answers with this answer.
    std::string answeredFailure(test::FakeAnswer answer) {
        // A properly issued credential gets past the local form check, so the request is really
        // sent and the scripted answer is what decides the result.
        const std::string credential = cloud.issueSupportCredential(session(), actor());
        cloud.scriptNext(kRedeemPath, std::move(answer));
        HttpNelbarSupportSessionRedeemer redeemer(*ports.supportSessionRedeemer, clock);
        // Catches the general exception type, so the cases compare the wording and do not tell the
        // kinds of failure apart.
        try {
            test::runTask(redeemer.redeem(boundary(), credential));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }
    // The defaults form an acceptable answer, with a control credential of the right prefix and 44
    // characters. A case that changes one argument can then fail for that reason alone.
    static test::FakeAnswer answerWith(const JsonMap& s, const JsonMap& a = actor(),
                                       const std::string& control = "nctl1." + std::string(44, 'c')) {
        JsonMap body = JsonMap::object();
        body["session"] = s;
        body["actor"] = a;
        body["controlCredential"] = control;
        return test::FakeAnswer::json(200, body);
    }
};

TEST_F(RedeemerTest, OneTimeCredentialBecomesAnOnlinePrincipalOfThisRegister) {
    JsonMap issued = session();
    const NelbarSupportSessionPrincipal principal = redeemed(issued);
    // The fake's own record of the session. The control credential is taken from here because the
    // fake makes it up when it answers.
    const auto& held = cloud.supportSessions().at("sess_42");

    EXPECT_EQ(principal.source, NelbarSupportAuthorizationSource::onlineCredential);
    EXPECT_EQ(principal.authorizationId, "sess_42");
    EXPECT_EQ(principal.actorDisplayName, "Kojo Asante");
    EXPECT_EQ(principal.actorEmail, "kojo.asante@support.example");
    EXPECT_EQ(principal.actorSuperadminUserId, std::nullopt);
    EXPECT_EQ(principal.organizationId, "org_adom");
    EXPECT_EQ(principal.deviceId, "device_till_1");
    EXPECT_EQ(principal.supportCaseId, "case_1201");
    EXPECT_EQ(principal.permissionProfile, OfflineSupportPermissionProfile::assistedOperations);
    EXPECT_EQ(principal.issuedAt, DateTime::utc(2024, 6, 1, 8, 55));
    EXPECT_EQ(principal.notBefore, principal.issuedAt) << "no notBefore: the window opens at issue";
    EXPECT_EQ(principal.expiresAt, DateTime::utc(2024, 6, 1, 9, 55));
    EXPECT_EQ(principal.authorizationFingerprint, "fp_0123456789abcdef");
    EXPECT_EQ(principal.controlCredential, held.controlCredential);
    // The principal has to hold the control credential for later status and end calls, but its
    // audit form must not show it.
    EXPECT_EQ(principal.toAuditMap().dump().find(held.controlCredential), std::string::npos);

    const auto requests = cloud.requestsTo(kRedeemPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    const JsonMap body = requests[0].json();
    EXPECT_EQ(memberKeys(body), (std::vector<std::string>{"supportCredential", "targetBoundary"}));
    EXPECT_EQ(memberKeys(body["targetBoundary"]),
              (std::vector<std::string>{"tenantId", "storeId", "branchId", "deviceId"}));
    EXPECT_EQ(body["targetBoundary"]["deviceId"], "device_till_1");
}

// Ordinary URL resolution drops the last path segment when the base has no trailing slash: "/api"
// would be replaced by "/platform/...". The base therefore has to be treated as a folder, so that
// "/api" and "/api/" lead to the same address.
TEST_F(RedeemerTest, RoutesResolveAgainstTheBaseAsAFolder) {
    const struct {
        const char* base;
        const char* url;
    } cases[] = {
        {"https://cloud.example/api", "https://cloud.example/api/platform/support-sessions/redeem"},
        {"https://cloud.example/api/", "https://cloud.example/api/platform/support-sessions/redeem"},
        {"https://cloud.example", "https://cloud.example/platform/support-sessions/redeem"},
        {"https://cloud.example:8443/shop/api", "https://cloud.example:8443/shop/api/platform/support-sessions/redeem"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(support_wire::resolveApiPath(QUrl(c.base), HttpNelbarSupportSessionRedeemer::kRoute).toString(),
                  c.url)
            << c.base;
    }
}

TEST_F(RedeemerTest, PlainHttpReachesOnlyThisComputer) {
    const std::string refused =
        "Online Nelbar support credentials require HTTPS. Plain HTTP is allowed only on this computer (loopback).";
    const std::string credential = "nsup1." + kRedeemUuid + "." + std::string(44, 'a');
    // Uses the fake's port on another address of the 127 block. It is refused all the same, so the
    // exception for plain HTTP does not cover that whole block.
    const QString lanTwin = QStringLiteral("http://127.0.0.2:%1/api").arg(cloud.port());
    // The ftp case has an allowed host and fails on its scheme, so the host name alone does not
    // open the way.
    for (const QString& base : {QStringLiteral("http://192.168.1.5"), QStringLiteral("http://192.168.1.5/api"), lanTwin,
                               QStringLiteral("ftp://localhost/api")}) {
        CloudServicePorts other = CloudServicePorts::build({.backendBaseUrl = QUrl(base)});
        HttpNelbarSupportSessionRedeemer redeemer(*other.supportSessionRedeemer, clock);
        EXPECT_EQ(failureOf<OnlineNelbarSupportRedeemException>(redeemer.redeem(boundary(), credential)), refused)
            << base.toStdString();
    }
    // The refusal must come before the credential leaves the register; an error after sending
    // would be too late.
    EXPECT_TRUE(cloud.requests().empty());

    // The counterpart to the refusals: a redeem over plain HTTP to "localhost" goes through to a
    // full principal.
    const std::string issued = cloud.issueSupportCredential(session(), actor());
    CloudServicePorts local =
        CloudServicePorts::build({.backendBaseUrl = QUrl(QStringLiteral("http://localhost:%1/api").arg(cloud.port()))});
    HttpNelbarSupportSessionRedeemer redeemer(*local.supportSessionRedeemer, clock);
    EXPECT_EQ(test::runTask(redeemer.redeem(boundary(), issued)).authorizationId, "sess_42");
}

TEST_F(RedeemerTest, MalformedCredentialsSendNothing) {
    const std::string secret40 = std::string(40, 'a');
    // The last entry has 500 blanks inside the text, where trimming the ends cannot remove them.
    // The one before it has the right shape but carries the control prefix.
    for (const std::string& credential :
         {"nsup1." + kRedeemUuid + "." + secret40 + ".extra", "nsup1." + kRedeemUuid + "." + std::string(39, 'a'),
          std::string(), "nctl1." + kRedeemUuid + "." + secret40,
          "nsup1." + kRedeemUuid + "." + secret40 + std::string(500, ' ') + "x"}) {
        EXPECT_EQ(redeemFailure(credential), "Enter a valid one-time Nelbar support credential.") << credential;
    }
    EXPECT_TRUE(cloud.requests().empty());
}

// The window cases fit a fixture clock at 09:00:00.000Z: a notBefore one millisecond later is not
// open yet, and an expiresAt equal to now is already over. The boundary is checked ahead of the
// status, as the case with both faults shows. Session texts must be exact, so a trailing blank in
// the reason is refused, while the server's own error message is trimmed and shown. A message of
// 601 characters gives way to the general wording, and a redirect counts as a rejection and is not
// followed.
TEST_F(RedeemerTest, AnswersTheRegisterMustRefuse) {
    // Starts from a fresh valid session each time, so the changes of one case do not reach the
    // next.
    const auto with = [](std::initializer_list<std::pair<const char*, JsonMap>> changes) {
        JsonMap s = session();
        for (const auto& [key, value] : changes) {
            if (value.is_discarded()) {
                s.erase(key);
            } else {
                s[key] = value;
            }
        }
        return s;
    };
    // A discarded value cannot be a member of real JSON, so it can mark "erase this key" without
    // taking null away as a possible change.
    const JsonMap removed = JsonMap(JsonMap::value_t::discarded);
    const struct {
        const char* name;
        test::FakeAnswer answer;
        std::string message;
    } cases[] = {
        {"another device", answerWith(with({{"deviceId", "device_till_2"}})),
         "Support session is not issued for this tenant/store/branch/device."},
        {"expired and for another branch: the boundary speaks first",
         answerWith(with({{"branchId", "branch_2"}, {"status", "EXPIRED"}})),
         "Support session is not issued for this tenant/store/branch/device."},
        {"status EXPIRED", answerWith(with({{"status", "EXPIRED"}})), "Support session is no longer active."},
        {"not yet open", answerWith(with({{"notBefore", "2024-06-01T09:00:00.001Z"}})),
         "Support session is outside its valid time window."},
        {"ends now", answerWith(with({{"expiresAt", "2024-06-01T09:00:00.000Z"}})),
         "Support session is outside its valid time window."},
        {"other product", answerWith(with({{"productCode", "POS_RETAIL"}})),
         "Support session is issued for a different Nelbar product."},
        {"unknown profile", answerWith(with({{"permissionProfile", "ROOT"}})),
         "Offline support pass permission profile is invalid."},
        {"reason with a trailing blank", answerWith(with({{"reason", "Stuck queue "}})),
         "Nelbar support authority returned an invalid reason."},
        {"no expiry", answerWith(with({{"expiresAt", removed}})),
         "Nelbar support authority returned an invalid expiresAt."},
        {"unreadable issue time", answerWith(with({{"issuedAt", "yesterday"}})),
         "Nelbar support authority returned an invalid issuedAt."},
        {"id with a line break", answerWith(with({{"id", "sess\n42"}})),
         "Nelbar support authority returned an invalid id."},
        {"control credential of the wrong form", answerWith(session(), actor(), "nsup1." + std::string(44, 'c')),
         "Nelbar support live authority credential is invalid."},
        {"no actor", test::FakeAnswer::json(200, JsonMap{{"session", session()}}),
         "Nelbar support authority response is incomplete."},
        {"array", test::FakeAnswer{.status = 200, .body = "[]"},
         "Nelbar support authority returned an invalid response."},
        {"refused with a message", test::FakeAnswer::json(401, JsonMap{{"message", "  Credential already used. "}}),
         "Credential already used."},
        {"refused without a body", test::FakeAnswer{.status = 500}, "Nelbar support authorization was rejected (500)."},
        {"redirected elsewhere",
         test::FakeAnswer{.status = 307, .headers = {{"location", "https://elsewhere.example/api/redeem"}}},
         "Nelbar support authorization was rejected (307)."},
        {"refused with a long message", test::FakeAnswer::json(403, JsonMap{{"message", std::string(601, 'm')}}),
         "Nelbar support authorization was rejected (403)."},
    };
    for (const auto& c : cases) EXPECT_EQ(answeredFailure(c.answer), c.message) << c.name;
}

TEST_F(RedeemerTest, LostAnswersNameTheStepThatFailed) {
    // The fault is queued before the helper scripts its answer, so that answer does not reach the
    // client and its content does not matter.
    cloud.faultNext(kRedeemPath, test::FaultDecision{test::Fault::drop});
    const std::string dropped = answeredFailure(answerWith(session()));
    // Searching backwards from position 0 tests for a prefix. The rest of the text comes from the
    // network layer and can differ between systems, so it is not compared.
    EXPECT_EQ(dropped.rfind("Nelbar support authority did not respond: ", 0), 0u) << dropped;
    EXPECT_EQ(dropped.find('\n'), std::string::npos);

    // Nobody listens on a port the fake gave up.
    quint16 closedPort = 0;
    {
        test::FakeCloud gone{QHostAddress(QHostAddress::LocalHost)};
        // The port is read while the fake still holds it; the end of the block destroys the fake
        // and frees the port, so the connection below is refused.
        closedPort = gone.port();
    }
    CloudServicePorts other =
        CloudServicePorts::build({.backendBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort))});
    HttpNelbarSupportSessionRedeemer redeemer(*other.supportSessionRedeemer, clock);
    const std::string refused = failureOf<OnlineNelbarSupportRedeemException>(
        redeemer.redeem(boundary(), "nsup1." + kRedeemUuid + "." + std::string(44, 'a')));
    // A connection that was not made has its own wording, apart from an answer lost after the
    // request was sent. In the second case the one-time credential may already have been used up.
    EXPECT_EQ(refused.rfind("Could not contact Nelbar support authority: ", 0), 0u) << refused;
}

// The byte 0xff cannot occur in UTF-8. The message differs from the one for an unusable answer
// such as "[]", so the encoding is judged separately from the content.
TEST_F(RedeemerTest, AnAnswerThatIsNotUtf8IsADecodingError) {
    EXPECT_EQ(answeredFailure(test::FakeAnswer{.status = 200, .body = QByteArray("{\"session\":\"\xff\"}")}),
              "Nelbar support authority response is not valid UTF-8.");
}

}  // namespace
}  // namespace pos
