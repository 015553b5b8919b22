#pragma once

#include <qcoro/qcorotask.h>

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "sync_engine/lan/lan_http_request.h"
#include "sync_engine/port/deadline_alarm.h"

namespace pos {

// A small HTTP/1.1 server over QTcpServer for the Main register: keep-alive connections, one request at a time
// per connection (pipelined requests wait their turn), requests of different connections interleaved on the event
// loop while their handler waits. A request the reader refuses (too large, malformed) is answered by the refusal
// function and its connection closed without reading on. A request not whole by its deadline loses its connection.
class LanHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<LanHttpAnswer>(LanHttpRequest)>;
    using Refusal = std::function<LanHttpAnswer(LanHttpRequestReader::Status)>;

    static constexpr int kMaxConnections = 64;
    static constexpr int kIdleTimeoutMs = 60'000;

    // What slow or many connections may hold. Room is kept for the addresses of paired tills (those that sent a
    // request their answer marked proven): connections from other addresses never take the last of it.
    struct Limits {
        int maxConnections = kMaxConnections;
        int maxPerPeer = 16;
        int keptForPaired = 16;
        // From the first byte of a request to its last; the idle time-out alone restarts on every byte.
        std::chrono::milliseconds requestDeadline{std::chrono::seconds(30)};
        // Tests ring the request deadlines by hand.
        DeadlineAlarmFactory deadlineAlarms{};
    };

    // The handler must not throw; it and the refusal must outlive the server.
    LanHttpServer(Handler handler, Refusal refusal, QObject* parent = nullptr);
    LanHttpServer(Handler handler, Refusal refusal, Limits limits, QObject* parent = nullptr);
    ~LanHttpServer() override;

    // Binds and listens; StateError with the socket's reason when the bind fails.
    std::uint16_t listen(const QHostAddress& address, std::uint16_t port);
    // Stops listening and drops every open connection.
    void close();
    std::optional<std::uint16_t> port() const;

signals:
    // The listening socket failed; the server no longer accepts connections.
    void failed();

private:
    class Connection;
    void _accept();
    bool _admits(const QHostAddress& peer) const;

    Handler _handler;
    Refusal _refusal;
    Limits _limits;
    QTcpServer _server;
    // Addresses that sent a proven request since the server started.
    QSet<QHostAddress> _pairedPeers;
};

}  // namespace pos
