#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <cstdint>

namespace pos::test {

// A loopback HTTP server whose answers never end: once a request's head is in, it sends a 200 head without a
// length, then `chunk` every `interval` (as fast as the client reads for a zero interval) until the client goes or
// `maxBodyBytes` went out, when it closes. A trickling answer, or a fast endless one, from a host that answers in
// another's place.
class EndlessAnswerServer : public QObject {
public:
    // Listens on a free port of `address`. Make the Qt application first.
    EndlessAnswerServer(QByteArray chunk, std::chrono::milliseconds interval, qint64 maxBodyBytes,
                        const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")));

    std::uint16_t port() const { return _server.serverPort(); }
    // Body bytes handed to the connections so far, all of them together.
    qint64 bodyBytesSent() const { return _sent; }
    // Connections whose client closed before the server was done.
    int clientsGone() const { return _gone; }

private:
    class Link;

    QByteArray _chunk;
    std::chrono::milliseconds _interval;
    qint64 _maxBodyBytes;
    QTcpServer _server;
    qint64 _sent = 0;
    int _gone = 0;
};

}  // namespace pos::test
