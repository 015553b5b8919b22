/*
 * Checks what the LAN authority serves, what it refuses and which answers it signs. Most tests
 * hand requests straight to the handler; the last one opens a real port and speaks raw HTTP. Each
 * test gets its own fixture, so nothing carries over between them. Within a test the order
 * matters, because steps move the clock, replace trust records or reuse a nonce.
 */
#include "core_domain/errors.h"
#include "sync_engine/tests/lan/lan_authority_fixture.h"
#include "test_support/relay/raw_http_exchange.h"

namespace pos {
namespace {

using test::kTillToken;
using test::LanAuthorityFixture;

class LanAuthorityTest : public LanAuthorityFixture {};

TEST_F(LanAuthorityTest, HealthAnswersWithoutProofAndOtherRoutesAreNotFound) {
    // Built by hand instead of through signedRequest(), so it carries no proof headers at all.
    const LanHttpAnswer health = send(LanHttpRequest{.method = "GET", .target = "/api/lan/health", .path = "/api/lan/health"});
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok","transport":"lan"})");
    EXPECT_EQ(header(health, "cache-control"), "no-store");
    EXPECT_EQ(header(health, "content-type"), "application/json; charset=utf-8");
    EXPECT_FALSE(header(health, "x-lan-answer-signature")) << "nothing to sign for";
    // These requests are signed with the till's valid token, so the 404 is due to the pairing of
    // method and path, not to a missing proof.
    for (const auto& [method, path] : {std::pair{"POST", "/api/lan/health"}, std::pair{"GET", "/api/sync/push"},
                                       std::pair{"DELETE", "/api/sync/pull"}}) {
        const LanHttpAnswer answer = send(method, path, "{}");
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, R"({"error":{"code":"LAN_ROUTE_NOT_FOUND","message":"LAN request was rejected."}})");
    }
}

TEST_F(LanAuthorityTest, OnlyAnActivelyTrustedPeerOfTheShopIsServed) {
    // Only the tenant and device named in the body vary; the signature is made with the till's
    // token each time.
    const auto receiptList = [&](const std::string& tenant, const std::string& device) {
        return post("/api/sync/receipts/list", JsonMap{{"tenantId", tenant},
                                                       {"storeId", "s1"},
                                                       {"branchId", "b1"},
                                                       {"deviceId", device},
                                                       {"idempotencyKey", "k1"}});
    };
    // With a trust record in place for the Main register's own id, the 403 below cannot be put
    // down to a missing record.
    main.store().upsertLanTrustedDevice(trustFor("main", "main-own-token-1234"));
    EXPECT_EQ(receiptList("t1", "main").status, 403);
    EXPECT_EQ(errorCode(receiptList("t1", "main")), "LAN_SCOPE_FORBIDDEN");
    EXPECT_EQ(errorCode(receiptList("t2", "d2")), "LAN_SCOPE_FORBIDDEN");
    // Here the tenant is right and the device has no trust record, so the code changes from a
    // scope refusal to a trust refusal.
    EXPECT_EQ(errorCode(receiptList("t1", "d9")), "LAN_TRUST_REJECTED");

    // A leading space, an empty value and 513 characters. None equals "t1", yet the expected code
    // is LAN_FIELD_INVALID and not the scope refusal that "t2" gets, so the form of a field has to
    // be judged before its value is compared.
    const struct {
        std::string tenant;
        const char* message;
    } fields[] = {{" abc", "LAN field tenantId is invalid."},
                  {"", "LAN field tenantId is invalid."},
                  {std::string(513, 't'), "LAN field tenantId is invalid."}};
    for (const auto& field : fields) {
        const LanHttpAnswer answer = receiptList(field.tenant, "d2");
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(errorCode(answer), "LAN_FIELD_INVALID");
        EXPECT_EQ(errorMessage(answer), field.message);
    }

    LanTrustedDeviceRecord expiring = trustFor("d2", kTillToken);
    // Expiry is set to exactly the current time, which pins the boundary: equal still passes, and
    // one microsecond later is refused.
    expiring.expiresAt = main.clock().nowUtc();
    main.store().upsertLanTrustedDevice(expiring);
    EXPECT_EQ(receiptList("t1", "d2").status, 200) << "active up to the instant of expiry";
    main.clock().advanceMicros(1);
    EXPECT_EQ(receiptList("t1", "d2").status, 401);
    // Restores a record with 30 days left, so the next 401 comes from the revocation and not from
    // the expiry just tested.
    main.store().upsertLanTrustedDevice(trustFor("d2", kTillToken));
    main.store().revokeLanTrustedDevice("trust_d2");
    const LanHttpAnswer revoked = receiptList("t1", "d2");
    EXPECT_EQ(revoked.status, 401);
    EXPECT_EQ(errorCode(revoked), "LAN_TRUST_REJECTED");
    // trustFor() sets no lastSeenAt, and the refused request must not add one. The lookup still
    // finds the record after its revocation.
    EXPECT_FALSE(main.store().getLanTrustedDevice("main", "b1", "d2", "s1", "t1")->lastSeenAt);
}

TEST_F(LanAuthorityTest, AnswersToProvenRequestsAreSignedForTheirNonce) {
    // Kept in a variable because its nonce is needed to check the answer, and the same request is
    // sent again below.
    const LanHttpRequest request = signedRequest(
        "POST", "/api/sync/receipts/list",
        json::compact(JsonMap{{"tenantId", "t1"}, {"storeId", "s1"}, {"branchId", "b1"}, {"deviceId", "d2"}, {"idempotencyKey", "k1"}}));
    const LanHttpAnswer answer = send(request);
    EXPECT_EQ(answer.status, 200);
    const std::optional<std::string> nonce = LanRequestProof::singleHeader(request.headers, "x-lan-nonce");
    // The signature is checked against the token, this request's nonce, the status and the exact
    // body.
    EXPECT_TRUE(LanRequestProof::answerIsSigned(kTillToken, *nonce, 200, answer.body,
                                                header(answer, "x-lan-answer-signature")));
    // An unchanged second send repeats the nonce, so a request that was just accepted now gets
    // 409.
    const LanHttpAnswer replayed = send(request);
    EXPECT_EQ(replayed.status, 409);
    EXPECT_EQ(errorCode(replayed), "LAN_PROOF_REPLAYED");
    EXPECT_FALSE(header(replayed, "x-lan-answer-signature")) << "a request that failed its proof gets no signature";
    EXPECT_TRUE(main.store().getLanTrustedDevice("main", "b1", "d2", "s1", "t1")->lastSeenAt);
}

TEST_F(LanAuthorityTest, OnlyARefusalOfTheTillsOwnRequestIsSigned) {
    const std::string list = json::compact(
        JsonMap{{"tenantId", "t1"}, {"storeId", "s1"}, {"branchId", "b1"}, {"deviceId", "d2"}, {"idempotencyKey", "k1"}});
    // Takes the status from the answer itself, so it works for refusals as well as for 200. A
    // request without a nonce counts as unsigned.
    const auto isSigned = [&](const LanHttpRequest& request, const LanHttpAnswer& answer) {
        const std::optional<std::string> nonce = LanRequestProof::singleHeader(request.headers, "x-lan-nonce");
        return nonce && LanRequestProof::answerIsSigned(kTillToken, *nonce, answer.status, answer.body,
                                                        header(answer, "x-lan-answer-signature"));
    };
    // The request is taken by value, so the original stays intact for the next case. Only a header
    // already present is changed; a name that is not found adds nothing.
    const auto withHeader = [](LanHttpRequest request, const std::string& name, const std::string& value) {
        for (auto& [key, current] : request.headers) {
            if (key == name) current = value;
        }
        return request;
    };
    const auto withoutHeader = [](LanHttpRequest request, const std::string& name) {
        std::erase_if(request.headers, [&](const auto& pair) { return pair.first == name; });
        return request;
    };
    // A device in the middle copies the till's nonce into requests that prove nothing.
    const LanHttpRequest own = signedRequest("POST", "/api/sync/receipts/list", list);
    // The unmodified request is never sent. The first five cases carry its nonce one after
    // another, and each must be refused for its proof, not as a replay.
    const struct {
        const char* name;
        LanHttpRequest request;
        const char* code;
    } forged[] = {
        {"no signature", withoutHeader(own, "x-lan-signature"), "LAN_PROOF_REQUIRED"},
        {"a broken signature", withHeader(own, "x-lan-signature", std::string(64, 'a')), "LAN_PROOF_INVALID"},
        {"a malformed signature", withHeader(own, "x-lan-signature", "zz"), "LAN_PROOF_INVALID"},
        {"a timestamp that is no number", withHeader(own, "x-lan-timestamp", "soon"), "LAN_PROOF_TIMESTAMP_INVALID"},
        {"another body", [&] {
             LanHttpRequest changed = own;
             // A trailing space leaves the JSON's meaning alone but changes its bytes, which is
             // enough to break the proof.
             changed.body = list + " ";
             return changed;
         }(), "LAN_PROOF_INVALID"},
        {"another token", signedRequest("POST", "/api/sync/receipts/list", list, "someone-elses-token-99"),
         "LAN_PROOF_INVALID"},
    };
    for (const auto& attempt : forged) {
        SCOPED_TRACE(attempt.name);
        const LanHttpAnswer answer = send(attempt.request);
        EXPECT_EQ(errorCode(answer), attempt.code);
        EXPECT_FALSE(header(answer, "x-lan-answer-signature"));
    }

    // The till's own request: its clock drifted, then its trust lapsed. Both refusals are signed for it.
    const LanHttpRequest stale = signedRequest("POST", "/api/sync/receipts/list", list);
    // The clock moves after signing, so the timestamp in the request is now 301 seconds old (301 ×
    // 1,000,000 microseconds).
    main.clock().advanceMicros(std::int64_t(301) * 1'000'000);
    const LanHttpAnswer drifted = send(stale);
    EXPECT_EQ(errorCode(drifted), "LAN_PROOF_EXPIRED");
    EXPECT_TRUE(isSigned(stale, drifted));
    main.store().revokeLanTrustedDevice("trust_d2");
    // Signed after the clock moved, so its timestamp is current and the lapsed trust is the only
    // ground for refusal.
    const LanHttpRequest revokedOwn = signedRequest("POST", "/api/sync/receipts/list", list);
    const LanHttpAnswer revoked = send(revokedOwn);
    EXPECT_EQ(errorCode(revoked), "LAN_TRUST_REJECTED");
    EXPECT_TRUE(isSigned(revokedOwn, revoked));
    // The error code matches the genuine request's; only the absent answer signature tells the two
    // refusals apart.
    const LanHttpAnswer revokedForged = send(withHeader(revokedOwn, "x-lan-signature", std::string(64, 'b')));
    EXPECT_EQ(errorCode(revokedForged), "LAN_TRUST_REJECTED");
    EXPECT_FALSE(header(revokedForged, "x-lan-answer-signature")) << "a revoked till's name is no proof";
}

// --- Listening -----------------------------------------------------------------------------------------------

TEST_F(LanAuthorityTest, TheServerKeepsConnectionsOpenAndRefusesOversizedBodiesUnread) {
    EXPECT_THROW(authority.start(0), StateError);
    // Caught by hand because the message is checked too; ADD_FAILURE reports the case where
    // nothing is thrown. Cut to 16 bits, 70000 would become 4464, a valid port, so the range has
    // to be tested on the full value.
    try {
        authority.start(70000);
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "LAN authority port must be between 1 and 65535.");
    }
    const std::uint16_t port = authority.startOnFreePort(QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(authority.boundPort(), port);
    // The requested port is chosen to differ from the bound one, so getting the old number back
    // shows that the second start changed nothing.
    EXPECT_EQ(authority.start(port == 9090 ? 9091 : 9090), port) << "a running server keeps its port";

    const QByteArray health = "GET /api/lan/health HTTP/1.1\r\nHost: main\r\n\r\n";
    // Both requests go out back to back in one buffer, and two 200 answers show that the first did
    // not end the connection.
    const QByteArray twice = test::runTask(test::rawHttpExchange(port, health + health, 2));
    EXPECT_EQ(twice.count("HTTP/1.1 200 OK"), 2) << twice.toStdString();

    // 2097153 bytes is 2 × 1,048,576 + 1, one byte over 2 MiB. The declared length matches the
    // body, so size is the only thing wrong with it.
    const QByteArray oversized = "POST /api/sync/push HTTP/1.1\r\nContent-Length: 2097153\r\n\r\n" +
                                 QByteArray(2097153, 'x');
    const QByteArray refused = test::runTask(test::rawHttpExchange(port, oversized, 1));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 413 ")) << refused.left(200).toStdString();
    EXPECT_TRUE(refused.contains(R"({"error":{"code":"LAN_REQUEST_TOO_LARGE","message":"LAN request exceeds the supported size."}})"));

    authority.stop();
    EXPECT_FALSE(authority.boundPort());
    // A second stop on a server already stopped must pass without an error.
    authority.stop();
}

}  // namespace
}  // namespace pos
