/*
 * Accepts connections and gives each one a Link, which waits for the request's head and then
 * writes chunks on a timer until the cap is reached or the client leaves. Links are children of
 * the server, add to its shared counters and delete themselves on disconnect. Everything runs on
 * the Qt event loop, so bytes flow only while the test lets that loop turn.
 */
#include "test_support/endless_answer_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <stdexcept>

namespace pos::test {

class EndlessAnswerServer::Link : public QObject {
public:
    Link(QTcpSocket* socket, EndlessAnswerServer& server) : QObject(&server), _socket(socket), _server(server) {
        // The socket arrives as a child of the QTcpServer; from here it is destroyed with its
        // Link.
        _socket->setParent(this);
        connect(_socket, &QTcpSocket::readyRead, this, [this] { _readHead(); });
        connect(_socket, &QTcpSocket::disconnected, this, [this] {
            // _send sets _done before it closes, so the server's own close is not counted as a
            // client gone.
            if (!_done) ++_server._gone;
            _done = true;
            _tick.stop();
            deleteLater();
        });
        connect(&_tick, &QTimer::timeout, this, [this] { _send(); });
    }

private:
    void _readHead() {
        // The head may come in several pieces, so they are gathered until the blank line is in.
        _head += _socket->readAll();
        if (_started || !_head.contains("\r\n\r\n")) return;
        _started = true;
        _socket->write("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nconnection: close\r\n\r\n");
        _tick.start(_server._interval);
    }

    void _send() {
        if (_done || _socket->state() != QAbstractSocket::ConnectedState) return;
        // The client's reading paces a fast answer: nothing piles up here.
        if (_socket->bytesToWrite() > 4 * _server._chunk.size()) return;
        _socket->write(_server._chunk);
        _server._sent += _server._chunk.size();
        _written += _server._chunk.size();
        // Checked after the write, so the last chunk may pass the cap: chunks of 4 bytes under a
        // cap of 10 send 12.
        if (_written >= _server._maxBodyBytes) {
            _done = true;
            _tick.stop();
            // Closes only after the bytes still queued are written.
            _socket->disconnectFromHost();
        }
    }

    QTcpSocket* _socket;
    EndlessAnswerServer& _server;
    QByteArray _head;
    QTimer _tick;
    qint64 _written = 0;
    bool _started = false;
    bool _done = false;
};

EndlessAnswerServer::EndlessAnswerServer(QByteArray chunk, std::chrono::milliseconds interval, qint64 maxBodyBytes,
                                         const QHostAddress& address)
    : _chunk(std::move(chunk)), _interval(interval), _maxBodyBytes(maxBodyBytes) {
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) new Link(socket, *this);
    });
    if (!_server.listen(address, 0)) throw std::runtime_error("EndlessAnswerServer could not listen");
}

}  // namespace pos::test
