/*
 * Runs a real LanHttpServer on loopback and connects to it from several 127.0.0.x addresses, so
 * that one machine can play many peers. The first test fills the server with unfinished requests
 * and checks who still gets in; the second rings request deadlines by hand and checks which
 * connection is cut. Client and server share one event loop, so a test has to pump events before
 * it can see the other side react.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

#include "sync_engine/lan/lan_http_server.h"
#include "test_support/manual_deadline_alarms.h"
#include "test_support/qt_application.h"

namespace pos {
namespace {

// A client connection from one loopback address of its own.
std::unique_ptr<QTcpSocket> socketFrom(const char* address, std::uint16_t port) {
    auto socket = std::make_unique<QTcpSocket>();
    // Binding before connecting fixes the source address the server sees; port 0 lets the system
    // pick a free port.
    socket->bind(QHostAddress(QString::fromLatin1(address)), 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    // Waits for the attempt to end either way; a refused socket is returned too, so callers check
    // its state.
    test::processEventsUntil([&] {
        return socket->state() != QAbstractSocket::ConnectingState &&
               socket->state() != QAbstractSocket::HostLookupState;
    });
    return socket;
}

// One request on its own connection; the answer's bytes, or nothing when the server dropped the connection.
QByteArray requestOnce(const char* address, std::uint16_t port, const QByteArray& path) {
    const std::unique_ptr<QTcpSocket> socket = socketFrom(address, port);
    socket->write("GET " + path + " HTTP/1.1\r\nHost: main\r\nConnection: close\r\n\r\n");
    // Bytes are gathered on each turn until the server closes, which the "Connection: close"
    // header asks for. The last readAll picks up what arrived together with the disconnect.
    QByteArray answer;
    test::processEventsUntil([&] {
        answer += socket->readAll();
        return socket->state() == QAbstractSocket::UnconnectedState;
    });
    return answer + socket->readAll();
}

LanHttpServer::Handler answeringHandler() {
    return [](LanHttpRequest request) -> QCoro::Task<LanHttpAnswer> {
        // The proven flag is set for "/proven" alone, so a test decides by the path whether an
        // address counts as paired.
        co_return LanHttpAnswer{.status = 200, .body = "ok", .proven = request.path == "/proven"};
    };
}

LanHttpServer::Refusal refusingHandler() {
    return [](LanHttpRequestReader::Status) { return LanHttpAnswer{.status = 400}; };
}

std::size_t connectedCount(const std::vector<std::unique_ptr<QTcpSocket>>& sockets) {
    std::size_t count = 0;
    for (const auto& socket : sockets) count += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return count;
}

TEST(LanHttpServerTest, SlowConnectionsFromOtherAddressesLeaveRoomForAPairedTill) {
    test::qtApplication();
    LanHttpServer server(answeringHandler(), refusingHandler());
    const std::uint16_t port = server.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(requestOnce("127.0.0.1", port, "/proven").startsWith("HTTP/1.1 200 "));

    // Requests begun and never finished: 20 connections from one address, 10 from each of four more.
    std::vector<std::unique_ptr<QTcpSocket>> one;
    std::vector<std::unique_ptr<QTcpSocket>> many;
    for (int i = 0; i < 20; ++i) one.push_back(socketFrom("127.0.0.2", port));
    for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
        for (int i = 0; i < 10; ++i) many.push_back(socketFrom(address, port));
    }
    for (auto* group : {&one, &many}) {
        for (const auto& socket : *group) socket->write("GET /slow HTTP/1.1\r\nHost: main\r\n");
    }
    // A default Limits gives the same numbers the server was built with. Peers without a proven
    // answer may hold maxConnections minus keptForPaired places together, and the 60 sockets
    // opened above are expected to shrink to exactly that.
    const LanHttpServer::Limits limits;
    const auto heldByOthers = static_cast<std::size_t>(limits.maxConnections - limits.keptForPaired);
    test::processEventsUntil([&] { return connectedCount(one) + connectedCount(many) <= heldByOthers; });
    EXPECT_EQ(connectedCount(one) + connectedCount(many), heldByOthers);
    EXPECT_LE(connectedCount(one), static_cast<std::size_t>(limits.maxPerPeer));

    EXPECT_TRUE(requestOnce("127.0.0.1", port, "/sync").startsWith("HTTP/1.1 200 ")) << "the paired till gets in";
    EXPECT_TRUE(requestOnce("127.0.0.9", port, "/sync").isEmpty()) << "a newcomer waits for the others to go";
}

TEST(LanHttpServerTest, ARequestStillTricklingInAtItsDeadlineLosesItsConnection) {
    test::qtApplication();
    // Deadlines ring when the test says so, so no real 30 seconds pass. The object is declared
    // before the server that uses its factory and therefore outlives it.
    test::ManualDeadlineAlarms deadlines;
    LanHttpServer server(answeringHandler(), refusingHandler(),
                         LanHttpServer::Limits{.deadlineAlarms = deadlines.factory()});
    const std::uint16_t port = server.listen(QHostAddress::LocalHost, 0);

    // A whole request is answered and disarms its deadline; its kept-alive connection waits for the next.
    const std::unique_ptr<QTcpSocket> keptAlive = socketFrom("127.0.0.1", port);
    keptAlive->write("GET /one HTTP/1.1\r\nHost: main\r\n\r\n");
    QByteArray answered;
    test::processEventsUntil([&] {
        answered += keptAlive->readAll();
        return answered.contains("ok");
    });
    // With no deadline armed here, the ringAll below can hit the trickling connection alone.
    EXPECT_EQ(deadlines.armed(), 0U);

    const std::unique_ptr<QTcpSocket> trickling = socketFrom("127.0.0.1", port);
    trickling->write("GET /slow HTTP/1.1\r\n");
    test::processEventsUntil([&] { return deadlines.armed() == 1; });
    EXPECT_EQ(deadlines.lastInterval(), std::chrono::seconds(30));
    // Further header lines must not buy time or add a second alarm: one deadline is still armed
    // when ringAll counts them.
    for (int i = 0; i < 5; ++i) {
        trickling->write("x-pad: 1\r\n");
        trickling->flush();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(deadlines.ringAll(), 1U);
    test::processEventsUntil([&] { return trickling->state() == QAbstractSocket::UnconnectedState; });
    // The buffer is still readable after the disconnect, so this would show an answer sent just
    // before the cut.
    EXPECT_FALSE(trickling->readAll().contains("HTTP/1.1")) << "cut, not answered";

    keptAlive->write("GET /two HTTP/1.1\r\nHost: main\r\n\r\n");
    // The old "ok" has to go first, or the wait below would end at once without a second answer.
    answered.clear();
    // An idle kept-alive connection is not a slow request: it is answered again.
    test::processEventsUntil([&] {
        answered += keptAlive->readAll();
        return answered.contains("ok");
    });
}

}  // namespace
}  // namespace pos
