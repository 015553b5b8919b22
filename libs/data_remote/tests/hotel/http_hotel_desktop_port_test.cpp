/*
 * Checks the hotel port that talks to the cloud directly, with a scripted HTTP server in place of
 * the service. A test prepares an answer or a fault on the fake cloud, makes the call, then
 * compares the result, or the message and code from hotelFailureOf, and in places the requests
 * that arrived. The fixture holds the server, client, clock and port. An answer has to be prepared
 * before the call that is to receive it.
 */
#include "data_remote/hotel/http_hotel_desktop_port.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QTcpServer>

#include "core_domain/json_text.h"
#include "data_remote/cloud_http_client.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/fixed_clock.h"
#include "test_support/run_task.h"
#include "hotel_failure.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::HotelFailure;
using test::hotelFailureOf;
using test::FakeCloud;

const QString kRoomsList = QStringLiteral("/api/domain/hotel/rooms/list");
const QString kPolicy = QStringLiteral("/api/policy/session");
const QString kTargets = QStringLiteral("/api/domain/hotel/folios/pos/targets");

HotelDesktopBoundary tillBoundary() {
    return HotelDesktopBoundary{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
}

class HttpHotelPortTest : public ::testing::Test {
protected:
    // Declaration order matters: Qt's application must exist before the server opens its socket,
    // and the client's settings read the server's address while being built. The port comes last
    // because it is built on the client and the clock.
    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    // Read through the client's accessToken callback, so a test that changes it here alters the
    // next call.
    std::string token = "device-token";
    test::FixedClock clock{DateTime::utc(2024, 3, 1, 9)};
    // Patient, so a loaded machine never turns a slow answer into a timeout; the silence test has its own.
    CloudHttpClient client{"Hotel desktop service",
                           CloudClientSettings{.baseUrl = cloud.baseUrl(),
                                               .timeout = std::chrono::seconds(60),
                                               .accessToken = [this] { return token; },
                                               .responseByteLimit = 4'194'304}};
    HttpHotelDesktopPort port{client, clock};

    QCoro::Task<JsonMap> roomsList() {
        return port.requestHotel("/domain/hotel/rooms/list", JsonMap{{"page", 1}}, "x");
    }
};

TEST_F(HttpHotelPortTest, SendsTheBodyWithTheBearerToken) {
    cloud.hotel().listAnswers["/domain/hotel/rooms/list"] = JsonMap{{"rows", JsonMap::array({"r"})}};
    const JsonMap answer = test::runTask(roomsList());
    EXPECT_EQ(answer["rows"][0], "r");
    const test::FakeRequest sent = cloud.requestsTo(kRoomsList).at(0);
    EXPECT_EQ(sent.header("authorization"), "Bearer device-token");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.body, R"({"page":1})");
}

TEST_F(HttpHotelPortTest, ABlankTokenSendsNothingEvenToAForbiddenPath) {
    // "/domain/hotelx" would be refused by the path guard, so the missing token's code shows that
    // the token is looked at first.
    token = "   ";
    const HotelFailure failure = hotelFailureOf(port.requestHotel("/domain/hotelx", JsonMap::object(), "x"));
    EXPECT_EQ(failure.code, hotel_code::kAccessTokenMissing);
    EXPECT_EQ(failure.message, std::string(kHotelOfflineMessage));
    EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(HttpHotelPortTest, TellsTheServersRefusalsAndBadAnswers) {
    struct Case {
        FakeAnswer answer;
        std::string message;
        std::optional<std::string> code;
    };
    // The server's own message and code are used where it gives them, at the top or one level down
    // inside message; an empty 500 falls back to a text with the status number and no code. A 200
    // must carry a JSON object, so a blank body, a list and broken JSON fail alike. Bad UTF-8 is
    // told apart: after 0xC3 a continuation byte must follow, and 0x28 is not one.
    const std::vector<Case> cases = {
        {FakeAnswer::json(403, JsonMap{{"message", "X"}, {"code", "Y"}}), "X", "Y"},
        {FakeAnswer::text(500, ""), "Hotel server rejected the request (500).", std::nullopt},
        {FakeAnswer::json(400, JsonMap{{"message", JsonMap{{"message", "Inner"}, {"code", "IN"}}}}), "Inner", "IN"},
        {FakeAnswer::text(200, ""), "Hotel server returned an invalid response.", hotel_code::kPosResponseInvalid},
        {FakeAnswer::text(200, "[1]"), "Hotel server returned an invalid response.", hotel_code::kPosResponseInvalid},
        {FakeAnswer::text(200, "{oops"), "Hotel server returned an invalid response.", hotel_code::kPosResponseInvalid},
        {FakeAnswer::text(200, QByteArray("{\"a\":\"\xC3\x28\"}")), "Hotel server returned malformed UTF-8.",
         hotel_code::kResponseEncodingInvalid},
    };
    for (const Case& c : cases) {
        cloud.scriptNext(kRoomsList, c.answer);
        const HotelFailure failure = hotelFailureOf(roomsList());
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.code, c.code) << c.message;
    }
}

TEST_F(HttpHotelPortTest, RefusesAnswersPastTheCapWhetherDeclaredOrStreamed) {
    // Must stay equal to the fixture's responseByteLimit, because the sizes below are one byte
    // over it and exactly on it.
    const int cap = 4'194'304;
    cloud.scriptNext(kRoomsList, FakeAnswer::text(200, QByteArray(cap + 1, 'a')));
    EXPECT_EQ(hotelFailureOf(roomsList()).code, hotel_code::kResponseTooLarge);

    FakeAnswer streamed = FakeAnswer::text(200, QByteArray(cap + 1, 'a'));
    // Without a declared length the end is marked by closing the connection, so the client learns
    // the size only by counting what arrives.
    streamed.closeWithoutLength = true;
    cloud.scriptNext(kRoomsList, streamed);
    EXPECT_EQ(hotelFailureOf(roomsList()).code, hotel_code::kResponseTooLarge);

    // Exactly at the cap is still an answer.
    QByteArray exact = "{\"a\":\"";
    // The six opening bytes and two closing ones leave cap - 8, or 4194296, letters to reach the
    // limit exactly.
    exact += QByteArray(cap - exact.size() - 2, 'a');
    exact += "\"}";
    cloud.scriptNext(kRoomsList, FakeAnswer::text(200, exact));
    EXPECT_EQ(test::runTask(roomsList())["a"].get<std::string>().size(), static_cast<std::size_t>(cap - 8));
}

TEST_F(HttpHotelPortTest, SilenceIsATimeoutAndARefusedPortIsOffline) {
    CloudHttpClient impatient{"Hotel desktop service",
                              CloudClientSettings{.baseUrl = cloud.baseUrl(),
                                                  .timeout = std::chrono::milliseconds(300),
                                                  .accessToken = [] { return std::string("t"); }}};
    HttpHotelDesktopPort impatientPort{impatient, clock};
    // The answer is held back for 60 seconds against a limit of 300 milliseconds, so the timeout
    // comes first by a wide margin.
    cloud.faultNext(kRoomsList, {test::Fault::delay, std::chrono::milliseconds(60'000)});
    EXPECT_EQ(hotelFailureOf(impatientPort.requestHotel("/domain/hotel/rooms/list", JsonMap::object(), "")).code,
              hotel_code::kTimeout);

    QTcpServer closed;
    // Port 0 lets the system pick a free port. Its number is read before close, after which
    // nothing listens there and a connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    CloudHttpClient refused{"Hotel desktop service",
                            CloudClientSettings{.baseUrl = QUrl(QStringLiteral("http://127.0.0.2:%1/api").arg(port)),
                                                .timeout = std::chrono::milliseconds(300),
                                                .accessToken = [] { return std::string("t"); }}};
    HttpHotelDesktopPort refusedPort{refused, clock};
    const HotelFailure failure = hotelFailureOf(refusedPort.requestHotel("/domain/hotel/rooms/list", JsonMap::object(), ""));
    EXPECT_EQ(failure.code, hotel_code::kOffline);
    EXPECT_EQ(failure.message, std::string(kHotelOfflineMessage));
}

TEST_F(HttpHotelPortTest, LoadsTheContextAndAsksForTargetsOnlyWithAllThreeRights) {
    JsonMap withOrganization = tillBoundary().toMap();
    withOrganization["organizationId"] = "org-1";
    // The policy names org-1 though the till's boundary has none: the organization plays no part
    // in matching, and the loaded context takes it from the server.
    cloud.hotel().desktopHotel = FakeCloud::hotelPolicyFor(withOrganization);
    cloud.hotel().targets = JsonMap::array({FakeCloud::hotelTarget("folio-1", "101", "stay-1")});
    const HotelDesktopContext context = test::runTask(port.loadContext(tillBoundary()));
    EXPECT_TRUE(context.isOnline);
    EXPECT_TRUE(context.moduleEnabled);
    EXPECT_EQ(context.boundary.organizationId, "org-1");
    EXPECT_EQ(context.refreshedAt, DateTime::utc(2024, 3, 1, 9));
    ASSERT_EQ(context.targets.size(), 1U);
    EXPECT_EQ(context.targets[0].guestName, "Abena Owusu");
    EXPECT_EQ(cloud.requestsTo(kTargets).at(0).body.toStdString(),
              R"({"targetBoundary":{"tenantId":"t1","storeId":"s1","branchId":"b1","deviceId":"d1"},"limit":50})");

    cloud.hotel().desktopHotel["permissions"]["salesWrite"] = false;
    EXPECT_TRUE(test::runTask(port.loadContext(tillBoundary())).targets.empty());
    // The count staying at one shows that the lookup was not sent at all, rather than sent and its
    // answer dropped.
    EXPECT_EQ(cloud.requestsTo(kTargets).size(), 1U);

    cloud.hotel().desktopHotel["permissions"]["salesWrite"] = true;
    // An answer without a targets list fails the whole load; it is not read as a hotel with no
    // targets.
    cloud.scriptNext(kTargets, FakeAnswer::json(200, JsonMap{{"total", 0}}));
    EXPECT_EQ(hotelFailureOf(port.loadContext(tillBoundary())).message, "Hotel room lookup returned an invalid response.");

    // The policy now answers for d9 while the till is d1; one differing id is enough to refuse the
    // context.
    JsonMap otherDevice = tillBoundary().toMap();
    otherDevice["deviceId"] = "d9";
    cloud.hotel().desktopHotel["boundary"] = otherDevice;
    const HotelFailure mismatch = hotelFailureOf(port.loadContext(tillBoundary()));
    EXPECT_EQ(mismatch.code, hotel_code::kScopeMismatch);
    EXPECT_EQ(mismatch.message, "Hotel access belongs to a different active tenant, branch, or device.");
}

}  // namespace
}  // namespace pos
