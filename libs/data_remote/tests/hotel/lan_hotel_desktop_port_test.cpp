/*
 * Checks the hotel port of a till that reaches the hotel through the Main register over the LAN.
 * Some tests run against a real LAN authority on loopback: the port signs a request, the authority
 * checks it and hands it to the fixture's handler, which records it and returns answer or throws
 * refusal. Others point the port at a recording fake, to prove that nothing was sent, to inspect
 * the exact request, or to return broken answers or none. Both ends must hold the same pairing
 * token, since the signatures depend on it.
 */
#include "data_remote/hotel/lan_hotel_desktop_port.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "hotel_failure.h"
#include "sync_engine/lan/lan_request_failure.h"
#include "sync_engine/lan/lan_request_proof.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::HotelFailure;
using test::hotelFailureOf;
using test::FakeCloud;

// Same tenant, store and branch as the till, but the device is the Main register itself.
const SyncContext kRelayMainScope{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "main"};
// The till holds this text and the register's trust record only its SHA-256; signedAnswer uses
// that same digest.
const std::string kRelayToken = "pairing-token-of-the-front-desk";
// Each relayed call goes to this one address; the hotel path asked for travels inside the body.
const QString kRelayPath = QStringLiteral("/api/lan/hotel/request");
const JsonMap kEmptyRelayBody = JsonMap::object();

// The ids repeat those of the trust record in the fixture's constructor. The validity runs from 1
// May to 1 June 2024, and the fixture's clock stands at 10:00 on 1 May, inside it.
LanClientCredential frontDeskCredential(const QHostAddress& host, std::uint16_t port) {
    return LanClientCredential{.authorityDeviceId = "main",
                               .clientDeviceId = "d1",
                               .tenantId = "t1",
                               .storeId = "s1",
                               .branchId = "b1",
                               .host = host.toString().toStdString(),
                               .port = port,
                               .token = kRelayToken,
                               .installedAt = DateTime::utc(2024, 5, 1),
                               .expiresAt = DateTime::utc(2024, 6, 1)};
}

// Names the till d1, the credential's client device, and not the register main; with another
// device the port refuses to load the context.
HotelDesktopBoundary frontDeskBoundary() {
    return HotelDesktopBoundary{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
}

// The front desk's port against a real Main-register LAN server on loopback whose hotel handler answers what the
// test sets (or refuses as the relay does).
class LanHotelPortTest : public ::testing::Test {
protected:
    LanHotelPortTest() {
        // Set before anything is signed or checked, as the port and the authority share this
        // clock; both see a moment inside the credential's validity.
        main.clock().set(DateTime::utc(2024, 5, 1, 10));
        main.store().upsertLanTrustedDevice(LanTrustedDeviceRecord{.trustId = "trust-d1",
                                                                   .tenantId = "t1",
                                                                   .storeId = "s1",
                                                                   .branchId = "b1",
                                                                   .authorityDeviceId = "main",
                                                                   .clientDeviceId = "d1",
                                                                   .tokenSha256 = crypto::sha256Hex(kRelayToken),
                                                                   .issuedAt = DateTime::utc(2024, 5, 1),
                                                                   .expiresAt = DateTime::utc(2024, 6, 1)});
        // The port number is known only once the server runs, so tests build their ports from
        // mainPort instead of the fixture holding one.
        mainPort = authority.startOnFreePort(QHostAddress::LocalHost);
    }

    // The operator is looked up through the fixture at call time, so a test can change operatorId
    // after the port is built. The returned port therefore must not outlive the fixture.
    LanHotelDesktopPort portTo(std::uint16_t port, const QHostAddress& host = QHostAddress::LocalHost,
                               std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
        return LanHotelDesktopPort(frontDeskCredential(host, port), [this] { return operatorId; }, main.clock(),
                                   {.timeout = timeout});
    }

    QCoreApplication& app = test::qtApplication();
    test::TempStore main;
    SyncCoordinator coordinator{main.store(), std::make_shared<UnconfiguredSyncPort>(), kRelayMainScope, main.clock()};
    // Holds the requests that got as far as the handler; a refusal made by the authority
    // beforehand adds nothing.
    std::vector<LanHotelRequest> relayed;
    // This and refusal are read when a request arrives, so a test can change them between calls on
    // one port; refusal wins while it is set.
    JsonMap answer = JsonMap{{"rows", JsonMap::array({"guest-1"})}};
    std::optional<LanRequestFailure> refusal;
    // Declared after the members its handler uses, so it is destroyed first and does not touch
    // them afterwards.
    LanSyncAuthority authority{main.store(),
                               main.repository(),
                               coordinator,
                               kRelayMainScope,
                               [this](LanHotelRequest request) -> QCoro::Task<JsonMap> {
                                   // Recorded before the refusal is thrown, so refused calls are
                                   // counted as well.
                                   relayed.push_back(request);
                                   if (refusal) throw *refusal;
                                   JsonMap reply = answer;  // co_return of a member would move it away
                                   co_return reply;
                               },
                               main.clock()};
    std::uint16_t mainPort = 0;
    // The padding has to be gone when the request reaches the register as "staff-ama"; the first
    // test pads the permission in the same way.
    std::string operatorId = "  staff-ama ";
};

TEST_F(LanHotelPortTest, RelaysEachCallThroughTheMainRegisterWithItsOperatorAndPermission) {
    LanHotelDesktopPort port = portTo(mainPort);
    const JsonMap body = JsonMap{{"page", 1}, {"search", "Mensah"}};
    EXPECT_EQ(test::runTask(port.requestHotel("/domain/hotel/guests/list", body, " tenant.hotel.guests.read ")),
              answer);
    ASSERT_EQ(relayed.size(), 1U);
    EXPECT_EQ(relayed[0].deviceId, "d1");
    EXPECT_EQ(relayed[0].operatorId, "staff-ama");
    EXPECT_EQ(relayed[0].path, "/domain/hotel/guests/list");
    EXPECT_EQ(relayed[0].permissionCode, "tenant.hotel.guests.read");
    EXPECT_EQ(relayed[0].body, body);

    // The context is the Main register's answer read as a context.
    HotelDesktopContext granted = HotelDesktopContext::unknown(frontDeskBoundary());
    granted.moduleEnabled = true;
    granted.isOnline = true;
    granted.offlineReady = true;
    granted.pendingMutationCount = 2;
    answer = granted.toMap();
    // An organization the credential does not carry is no obstacle, as boundaries match on the
    // four ids; it is sent along in targetBoundary.
    HotelDesktopBoundary withOrganization = frontDeskBoundary();
    withOrganization.organizationId = "org-1";
    const HotelDesktopContext context = test::runTask(port.loadContext(withOrganization));
    EXPECT_TRUE(context.moduleEnabled);
    EXPECT_EQ(context.pendingMutationCount, 2);
    // A context load has no hotel path or permission of its own, so the same marker fills both
    // fields.
    EXPECT_EQ(relayed.back().path, "__context__");
    EXPECT_EQ(relayed.back().permissionCode, "__context__");
    EXPECT_EQ(relayed.back().body, (JsonMap{{"targetBoundary", withOrganization.toMap()}}));

    // sale.id and sourceSaleId must be equal, or reading the result fails with a mismatch.
    answer = JsonMap{{"sale", {{"id", "sale-1"}}},
                     {"posting",
                      {{"sourceSaleId", "sale-1"},
                       {"sourceSaleNumber", "sale-1"},
                       {"folioId", "folio-101"},
                       {"folioNumber", "F-101"},
                       {"stayId", "stay-101"},
                       {"roomId", "room-101"},
                       {"roomNumber", "101"},
                       {"reservationId", "res-101"},
                       {"reservationCode", "R-101"},
                       {"amountMinor", 1250},
                       {"currencyCode", "GHS"},
                       {"balanceMinor", 1250}}}};
    const HotelPostToRoomResult posted = test::runTask(port.postToRoom(HotelPostToRoomRequest{
        .targetBoundary = frontDeskBoundary(), .folioId = "folio-101", .saleId = "sale-1", .deviceId = "d1"}));
    EXPECT_EQ(posted.roomNumber, "101");
    // The caller gives neither path nor permission for a posting; the port supplies both. The key
    // joins device d1 and sale sale-1.
    EXPECT_EQ(relayed.back().path, "/domain/hotel/folios/pos/post");
    EXPECT_EQ(relayed.back().permissionCode, "tenant.sales.write");
    EXPECT_EQ(relayed.back().body["idempotencyKey"], "pos-post-to-room:d1:sale-1");
}

TEST_F(LanHotelPortTest, RefusalsOfTheMainRegisterArriveWithTheirCodeAndMessage) {
    LanHotelDesktopPort port = portTo(mainPort);
    // Coming from the handler, this refusal reaches the till with both its code and its words,
    // unlike the two below, which are refused earlier.
    refusal =
        LanRequestFailure(500, "LAN_HOTEL_RBAC_REJECTED", "The Hotel LAN operator no longer has this permission.");
    const HotelFailure rbac = hotelFailureOf(
        port.requestHotel("/domain/hotel/rooms/update", kEmptyRelayBody, "tenant.hotel.rooms.manage"));
    EXPECT_EQ(rbac.code, "LAN_HOTEL_RBAC_REJECTED");
    EXPECT_EQ(rbac.message, "The Hotel LAN operator no longer has this permission.");

    // The LAN service refuses before the handler, unsigned: the till cannot tell its words from anybody's.
    const HotelFailure path =
        hotelFailureOf(port.requestHotel("/policy/session", kEmptyRelayBody, "tenant.hotel.read"));
    // The code of an unsigned refusal is kept, but its words are replaced by a fixed text.
    EXPECT_EQ(path.code, "LAN_HOTEL_PATH_REJECTED");
    EXPECT_EQ(path.message, "Main register rejected the Hotel request.");

    // A copy that differs in the token alone: the ids and port are right, so what fails is the
    // proof.
    LanClientCredential stale = frontDeskCredential(QHostAddress::LocalHost, mainPort);
    stale.token = "an-older-pairing-token";
    LanHotelDesktopPort stalePort(
        stale, [] { return std::string("staff-ama"); }, main.clock());
    // A proof made with an older token proves nothing: its refusal comes unsigned, so it is not taken at its word.
    const HotelFailure unproven = hotelFailureOf(
        stalePort.requestHotel("/domain/hotel/rooms/list", kEmptyRelayBody, "tenant.hotel.rooms.read"));
    EXPECT_EQ(unproven.code, "LAN_PROOF_INVALID");
    EXPECT_EQ(unproven.message, "Main register rejected the Hotel request.");
    // Of the three calls only the first got to the handler; the others were turned away by the
    // authority.
    EXPECT_EQ(relayed.size(), 1U);
}

TEST_F(LanHotelPortTest, NothingLeavesWithoutAnOperatorAPermissionOrTheCredentialsBoundary) {
    // A recorder is used here so that a request leaving the till would be seen, even one the real
    // register would refuse.
    FakeCloud recorder(QHostAddress::LocalHost);
    LanHotelDesktopPort port = portTo(recorder.port());
    operatorId = "   ";
    const HotelFailure noOperator =
        hotelFailureOf(port.requestHotel("/domain/hotel/rooms/list", kEmptyRelayBody, "tenant.hotel.rooms.read"));
    EXPECT_EQ(noOperator.code, hotel_code::kLanOperatorRequired);
    EXPECT_EQ(noOperator.message, "Hotel LAN operation requires an authenticated operator.");
    EXPECT_EQ(hotelFailureOf(port.loadContext(frontDeskBoundary())).code, hotel_code::kLanOperatorRequired);

    // The same port sees the new operator, so the next refusal is about the blank permission
    // alone.
    operatorId = "staff-ama";
    const HotelFailure noPermission =
        hotelFailureOf(port.requestHotel("/domain/hotel/rooms/list", kEmptyRelayBody, "  "));
    EXPECT_EQ(noPermission.code, hotel_code::kLanPermissionRequired);
    EXPECT_EQ(noPermission.message, "Hotel LAN request requires an explicit permission boundary.");

    HotelDesktopBoundary otherDevice = frontDeskBoundary();
    otherDevice.deviceId = "d2";
    const HotelFailure foreign = hotelFailureOf(port.loadContext(otherDevice));
    EXPECT_EQ(foreign.code, hotel_code::kLanScopeMismatch);
    EXPECT_EQ(foreign.message, "Hotel LAN credential belongs to a different business/device scope.");
    // Covers the four refused calls above at once.
    EXPECT_TRUE(recorder.requests().empty());
}

// A Main register on the recording fake: it signs its answers as the real one does, so the port's reading of
// broken answers is what is tested.
FakeAnswer signedAnswer(const test::FakeRequest& request, FakeAnswer answer) {
    // The nonce comes from the request, which ties the signature to it. The signature also covers
    // status and body, which must therefore be final before signing.
    const std::string nonce = request.header("x-lan-nonce").toStdString();
    answer.headers.emplace_back("x-lan-answer-signature",
                                QByteArray::fromStdString(LanRequestProof::answerSignature(
                                    crypto::sha256Hex(kRelayToken), nonce, answer.status, answer.body.toStdString())));
    return answer;
}

TEST_F(LanHotelPortTest, SendsTheSignedTextItSignedWithTheEightKeysInOrder) {
    FakeCloud recorder(QHostAddress::LocalHost);
    recorder.route("POST", kRelayPath, [](const test::FakeRequest& request) {
        return signedAnswer(request, FakeAnswer::json(200, JsonMap{{"ok", true}}));
    });
    LanHotelDesktopPort port = portTo(recorder.port());
    const JsonMap body = JsonMap{{"firstName", "Kojo"}, {"lastName", "Asante"}};
    EXPECT_EQ(test::runTask(port.requestHotel("/domain/hotel/guests/create", body, "tenant.hotel.guests.manage")),
              (JsonMap{{"ok", true}}));

    const test::FakeRequest sent = recorder.requestsTo(kRelayPath).at(0);
    // Compared as text because the proof covers the body as sent: the same object with its keys in
    // another order would be another text.
    EXPECT_EQ(sent.body.toStdString(),
              R"({"tenantId":"t1","storeId":"s1","branchId":"b1","deviceId":"d1","operatorId":"staff-ama",)"
              R"("path":"/domain/hotel/guests/create","permissionCode":"tenant.hotel.guests.manage",)"
              R"("body":{"firstName":"Kojo","lastName":"Asante"}})");
    EXPECT_EQ(sent.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(sent.header("accept"), "application/json");
    LanRequestProof::Headers headers;
    for (const auto& [name, value] : sent.headers) headers.emplace_back(name.toStdString(), value.toStdString());
    const LanTrustedDeviceRecord trust{.trustId = "trust-d1", .tokenSha256 = crypto::sha256Hex(kRelayToken)};
    // The received target, headers and body are checked against the token's digest, at the clock
    // that the port signed with. The callback agrees to whatever it is asked, so it cannot be the
    // cause of a failure.
    EXPECT_NO_THROW(LanRequestProof::verify("POST", sent.target.toStdString(), headers, sent.body.toStdString(), trust,
                                            main.clock().nowUtc(), [](auto&&...) { return true; }));
}

TEST_F(LanHotelPortTest, BrokenOrUnsignedAnswersAreRefused) {
    FakeCloud recorder(QHostAddress::LocalHost);
    LanHotelDesktopPort port = portTo(recorder.port());
    // Signing waits until the request is there, since its nonce is needed; the helper named as
    // sends the answer untouched.
    const auto sign = [](FakeAnswer answer) {
        return [answer](const test::FakeRequest& request) { return signedAnswer(request, answer); };
    };
    const auto as = [](FakeAnswer answer) { return [answer](const test::FakeRequest&) { return answer; }; };
    const std::string invalid = "Main register returned an invalid Hotel response.";
    const std::string malformed = "Main register returned malformed Hotel data.";
    const std::string rejected = "Main register rejected the Hotel request.";
    const std::string rbac = "The Hotel LAN operator no longer has this permission.";
    FakeAnswer forged = FakeAnswer::json(200, JsonMap{{"ok", true}});
    forged.headers.emplace_back("x-lan-answer-signature", QByteArray(64, 'a'));
    FakeAnswer forgedRefusal = FakeAnswer::json(500, JsonMap{{"error", {{"code", "X"}, {"message", "Y"}}}});
    forgedRefusal.headers.emplace_back("x-lan-answer-signature", QByteArray(64, 'a'));
    // Success counts only with a valid signature over a JSON object. A signed refusal is quoted,
    // and a code or message that is not text is replaced: code 7 gives kLanRejected beside
    // "Seven". An unsigned refusal keeps its code but not its words, so the text asking the user
    // to call a number is not passed on; one with a wrong signature loses both.
    const struct {
        const char* name;
        test::FakeCloud::Handler handler;
        std::string message;
        std::string code;
    } cases[] = {
        {"unsigned success", as(FakeAnswer::json(200, JsonMap{{"ok", true}})), invalid,
         hotel_code::kLanResponseInvalid},
        {"forged success", as(forged), invalid, hotel_code::kLanResponseInvalid},
        {"forged refusal", as(forgedRefusal), invalid, hotel_code::kLanResponseInvalid},
        {"a list", sign(FakeAnswer::text(200, "[1]")), invalid, hotel_code::kLanResponseInvalid},
        {"blank", sign(FakeAnswer::text(200, "")), invalid, hotel_code::kLanResponseInvalid},
        {"malformed UTF-8", sign(FakeAnswer::text(200, QByteArray("{\"a\":\"\xC3\x28\"}"))), malformed,
         hotel_code::kLanResponseInvalid},
        {"refusal",
         sign(FakeAnswer::json(500, JsonMap{{"error", {{"code", "LAN_HOTEL_RBAC_REJECTED"}, {"message", rbac}}}})),
         rbac, "LAN_HOTEL_RBAC_REJECTED"},
        {"unsigned refusal",
         as(FakeAnswer::json(401, JsonMap{{"error", {{"code", "LAN_TRUST_REJECTED"}, {"message", "T"}}}})), rejected,
         "LAN_TRUST_REJECTED"},
        {"unsigned refusal with a message to show",
         as(FakeAnswer::json(403, JsonMap{{"error", {{"code", "X"}, {"message", "Call 020 000 0000 to re-pair."}}}})),
         rejected, "X"},
        {"not JSON", sign(FakeAnswer::text(500, "<html>busy</html>", "text/html")), rejected, hotel_code::kLanRejected},
        {"numeric code", sign(FakeAnswer::json(409, JsonMap{{"error", {{"code", 7}, {"message", "Seven"}}}})), "Seven",
         hotel_code::kLanRejected},
        {"message not text", sign(FakeAnswer::json(400, JsonMap{{"error", {{"code", "C"}, {"message", {{"m", 1}}}}}})),
         rejected, "C"},
        {"declared too large", sign(FakeAnswer::text(200, QByteArray(4'194'305, 'a'))),
         "Hotel LAN response exceeded the safety limit.", hotel_code::kLanResponseTooLarge},
    };
    for (const auto& c : cases) {
        // Routing the same path again replaces the handler of the row before.
        recorder.route("POST", kRelayPath, c.handler);
        const HotelFailure failure = hotelFailureOf(
            port.requestHotel("/domain/hotel/rooms/list", kEmptyRelayBody, "tenant.hotel.rooms.read"));
        EXPECT_EQ(failure.message, c.message) << c.name;
        EXPECT_EQ(failure.code, c.code) << c.name;
    }

    FakeAnswer streamed = FakeAnswer::text(200, QByteArray(4'194'305, 'a'));
    streamed.closeWithoutLength = true;
    // Sent unsigned and still reported as too large, not as invalid: the size limit of 4194304
    // bytes takes effect before the signature decides.
    recorder.route("POST", kRelayPath, as(streamed));
    EXPECT_EQ(
        hotelFailureOf(port.requestHotel("/domain/hotel/rooms/list", kEmptyRelayBody, "tenant.hotel.rooms.read"))
            .code,
        hotel_code::kLanResponseTooLarge);
}

TEST_F(LanHotelPortTest, ASilentOrUnreachableMainRegisterIsALostConnection) {
    FakeCloud silent(QHostAddress::LocalHost);
    silent.faultNext(kRelayPath, {test::Fault::delay, std::chrono::milliseconds(60'000)});
    // 300 milliseconds in place of the default 8 seconds, against an answer delayed by 60 seconds.
    LanHotelDesktopPort waiting = portTo(silent.port(), QHostAddress::LocalHost, std::chrono::milliseconds(300));
    const HotelFailure timedOut = hotelFailureOf(
        waiting.requestHotel("/domain/hotel/rooms/list", kEmptyRelayBody, "tenant.hotel.rooms.read"));
    EXPECT_EQ(timedOut.code, hotel_code::kTimeout);
    EXPECT_EQ(timedOut.message, "Main register Hotel service timed out.");

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Read while still listening; after close nothing answers at this number, so the connection is
    // refused and the failure is offline, not a timeout.
    const quint16 closedPort = closed.serverPort();
    closed.close();
    LanHotelDesktopPort unreachable = portTo(closedPort);
    const HotelFailure offline = hotelFailureOf(
        unreachable.requestHotel("/domain/hotel/rooms/list", kEmptyRelayBody, "tenant.hotel.rooms.read"));
    EXPECT_EQ(offline.code, hotel_code::kOffline);
    EXPECT_EQ(offline.message, "Main register Hotel service is offline.");
    // The message is arbitrary: the offline code alone is enough for the exception to count as a
    // transport failure.
    const HotelDesktopException transport("x", offline.code);
    EXPECT_TRUE(transport.isTransportFailure());
}

}  // namespace
}  // namespace pos
