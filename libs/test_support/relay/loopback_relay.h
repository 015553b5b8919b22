#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <cstdint>

#include "test_support/fake_cloud/fault_schedule.h"

namespace pos::test {

// A loopback HTTP/1.1 relay between a client and a real server (the Main register's LAN server, a hotel relay):
// each client connection gets its own upstream connection, requests pass through untouched, and each whole
// answer (Content-Length framed) is either passed back or dropped after the server sent it, by a seeded fault
// schedule. A dropped answer closes the client's connection, as a network that failed after the server committed.
class LoopbackRelay : public QObject {
    Q_OBJECT
public:
    // Listens on a free port of `listenAddress`. Make the Qt application first.
    LoopbackRelay(QHostAddress upstreamAddress, std::uint16_t upstreamPort,
                  const QHostAddress& listenAddress = QHostAddress(QStringLiteral("127.0.0.1")));
    ~LoopbackRelay() override;

    std::uint16_t port() const { return _server.serverPort(); }
    // Only the schedule's drop rate is used.
    void setFaults(const FaultSchedule& schedule);
    int answersRelayed() const { return _relayed; }
    int answersDropped() const { return _dropped; }

private:
    class Link;
    bool _dropNext();

    QHostAddress _upstreamAddress;
    std::uint16_t _upstreamPort;
    QTcpServer _server;
    FaultSchedule _schedule;
    FaultDraw _draw{FaultSchedule{}};
    int _relayed = 0;
    int _dropped = 0;
};

}  // namespace pos::test
