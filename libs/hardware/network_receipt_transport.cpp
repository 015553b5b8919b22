/*
 * Sends receipt bytes to a printer over a fresh TCP connection for each job. send() connects under
 * one overall deadline, queues the bytes, waits until the socket has handed them all over, then
 * closes. A failure on the way aborts the socket and throws ReceiptTransportError naming host and
 * port.
 */
#include "hardware/network_receipt_transport.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QTcpSocket>

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {
namespace {

std::string secondsText(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    // Whole seconds read as seconds, the rest as milliseconds: 3000 gives "3 seconds", 1000 "1
    // second", 1500 "1500 ms".
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

// Drops the connection and names the printer that stopped.
ReceiptTransportError writeFailure(QTcpSocket& socket, const std::string& printer, const std::string& why) {
    // The reason is already a separate string here, so aborting cannot change the text that is
    // reported.
    socket.abort();
    return ReceiptTransportError("Receipt printer " + printer + " stopped taking the receipt: " + why);
}

}  // namespace

NetworkReceiptTransport::NetworkReceiptTransport(std::string host, int port, std::chrono::milliseconds connectTimeout,
                                                 std::chrono::milliseconds writeTimeout)
    : _host(text::trim(host)), _port(port), _connectTimeout(connectTimeout), _writeTimeout(writeTimeout) {
    if (_host.empty()) throw ArgumentError("Receipt printer host must not be blank");
    // The range also keeps the later cast to quint16 exact.
    if (port < 1 || port > 65535) throw ArgumentError("Receipt printer port must be between 1 and 65535");
}

std::string NetworkReceiptTransport::describe() const { return _host + ":" + std::to_string(_port); }

QCoro::Task<void> NetworkReceiptTransport::send(std::string bytes, std::string /*jobName*/) {
    QTcpSocket socket;
    socket.connectToHost(QString::fromStdString(_host), static_cast<quint16>(_port));
    const auto deadline = std::chrono::steady_clock::now() + _connectTimeout;
    // The state changes several times on the way (host lookup, connecting, connected), so each
    // wake-up checks again. The wait is recomputed from the fixed deadline: with 3 seconds
    // allowed, a lookup that takes 1 second leaves 2 for the connection.
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        co_await qCoro(&socket, &QAbstractSocket::stateChanged, left);
    }
    if (socket.state() != QAbstractSocket::ConnectedState) {
        // A socket still between states ran out of time; an unconnected one was refused or failed
        // by itself. State and error text are read before abort(), which may reset them.
        const bool timedOut = socket.state() != QAbstractSocket::UnconnectedState;
        const std::string reason = socket.errorString().toStdString();
        socket.abort();
        if (timedOut) {
            throw ReceiptTransportError("Receipt printer " + describe() + " did not answer within " +
                                        secondsText(_connectTimeout) + ".");
        }
        throw ReceiptTransportError("Receipt printer " + describe() + " could not be reached: " + reason);
    }

    // write() only queues the bytes in the socket; the loop below waits until they have left that
    // queue.
    if (socket.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        throw writeFailure(socket, describe(), socket.errorString().toStdString());
    }
    while (socket.bytesToWrite() > 0) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            throw writeFailure(socket, describe(), socket.errorString().toStdString());
        // The limit applies to each wait, not to the whole receipt, so a long job may take longer
        // as long as bytes keep moving.
        const auto written = co_await qCoro(socket).waitForBytesWritten(_writeTimeout);
        // A false result alone is no failure: if the queue is empty by now, the job went through.
        if (!written && socket.bytesToWrite() > 0) {
            throw writeFailure(socket, describe(),
                               socket.state() == QAbstractSocket::ConnectedState
                                   ? "no progress for " + secondsText(_writeTimeout) + "."
                                   : socket.errorString().toStdString());
        }
    }

    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) {
        co_await qCoro(socket).waitForDisconnected(_writeTimeout);
        // Every byte is with the system by now; a printer slow to close loses nothing.
        if (socket.state() != QAbstractSocket::UnconnectedState) socket.abort();
    }
}

}  // namespace pos
