#pragma once

#include <qcoro/qcorotask.h>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <functional>
#include <optional>

#include "sync_engine/lan/lan_http_request.h"

namespace pos {

// A small HTTP/1.1 server over QTcpServer for the Main register: keep-alive connections, one request at a time
// per connection (pipelined requests wait their turn), requests of different connections interleaved on the event
// loop while their handler waits. A request the reader refuses (too large, malformed) is answered by the refusal
// function and its connection closed without reading on.
class LanHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<LanHttpAnswer>(LanHttpRequest)>;
    using Refusal = std::function<LanHttpAnswer(LanHttpRequestReader::Status)>;

    static constexpr int kMaxConnections = 64;
    static constexpr int kIdleTimeoutMs = 60'000;

    // The handler must not throw; it and the refusal must outlive the server.
    LanHttpServer(Handler handler, Refusal refusal, QObject* parent = nullptr);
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

    Handler _handler;
    Refusal _refusal;
    QTcpServer _server;
};

}  // namespace pos
