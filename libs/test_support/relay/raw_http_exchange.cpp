/*
 * Writes raw bytes to one loopback connection and collects what comes back.
 */
#include "test_support/relay/raw_http_exchange.h"

#include <qcoro/qcoroabstractsocket.h>

#include <QTcpSocket>
#include <chrono>

namespace pos::test {

QCoro::Task<QByteArray> rawHttpExchange(std::uint16_t port, QByteArray bytes, int answers) {
    QTcpSocket socket;
    const bool connected = co_await qCoro(socket).connectToHost(QStringLiteral("127.0.0.1"), port, QIODevice::ReadWrite,
                                                                QAbstractSocket::IPv4Protocol, std::chrono::seconds(5));
    // A failed connection gives the same empty result as a server that closes without a word.
    if (!connected) co_return QByteArray();
    socket.write(bytes);
    QByteArray received;
    // Counts status line starts: with `answers` 2, the read that brings the second one ends the
    // loop.
    for (int round = 0; round < 200 && received.count("HTTP/1.1 ") < answers; ++round) {
        const bool more = co_await qCoro(socket).waitForReadyRead(std::chrono::seconds(5));
        // Read before `more` is checked, so bytes that came along with a close are kept.
        received += socket.readAll();
        if (!more) break;
    }
    co_return received;
}

}  // namespace pos::test
