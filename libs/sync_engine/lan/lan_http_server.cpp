#include "sync_engine/lan/lan_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "core_domain/errors.h"

namespace pos {

// One accepted socket: reads requests, hands each to the handler, writes its answer, then takes the next.
class LanHttpServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, LanHttpServer& server)
        : QObject(&server), _socket(socket), _server(server), _peer(socket->peerAddress()) {
        _socket->setParent(this);
        // Qt stops reading from the network while this much is waiting, so a request in progress bounds memory.
        _socket->setReadBufferSize(256 * 1024);
        _idle.setSingleShot(true);
        _idle.setInterval(kIdleTimeoutMs);
        connect(&_idle, &QTimer::timeout, this, [this] {
            if (!_busy) _socket->abort();
        });
        connect(_socket, &QTcpSocket::bytesWritten, this, [this] { _idle.start(); });
        connect(_socket, &QTcpSocket::readyRead, this, [this] { _pump(); });
        connect(_socket, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        connect(_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (_socket->state() == QAbstractSocket::UnconnectedState) deleteLater();
        });
        _idle.start();
    }

    const QHostAddress& peer() const { return _peer; }

private:
    void _pump() {
        if (_draining) {
            // After a refusal the rest of the request is thrown away unread, so the client still gets the answer
            // (closing on unread data would reset the connection under it); past the limit the link is cut.
            _drained += _socket->skip(_socket->bytesAvailable());
            if (_drained > kMaxDrainBytes) _socket->abort();
            return;
        }
        if (_busy || _closing) return;
        _idle.start();
        const QByteArray bytes = _socket->readAll();
        _reader.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!_deadline && _reader.buffered() > 0) _startDeadline();
        LanHttpRequest request;
        const LanHttpRequestReader::Status status = _reader.next(request);
        if (status == LanHttpRequestReader::Status::needMore) return;
        _deadline.reset();
        if (status != LanHttpRequestReader::Status::ready) {
            _socket->write(QByteArray::fromStdString(lanHttpAnswerBytes(_server._refusal(status), false)));
            _draining = true;
            _pump();
            return;
        }
        _busy = true;
        _serve(std::move(request));
    }

    // Counted from the first byte of a request: one byte now and then keeps the idle timer going, not this.
    void _startDeadline() {
        const LanHttpServer::Limits& limits = _server._limits;
        _deadline = limits.deadlineAlarms ? limits.deadlineAlarms() : makeTimerDeadlineAlarm();
        _deadline->start(limits.requestDeadline, [self = QPointer<Connection>(this)] {
            if (self) self->_socket->abort();
        });
    }

    QCoro::Task<void> _serve(LanHttpRequest request) {
        QPointer<Connection> self(this);
        const bool keepAlive = request.keepAlive;
        QCoro::Task<LanHttpAnswer> handled = _server._handler(std::move(request));
        LanHttpAnswer answer = co_await std::move(handled);
        if (!self) co_return;
        if (answer.proven) _server._pairedPeers.insert(_peer);
        _busy = false;
        _write(answer, keepAlive);
        // Pipelined bytes may already hold the next request.
        if (keepAlive) QTimer::singleShot(0, this, [this] { _pump(); });
    }

    void _write(const LanHttpAnswer& answer, bool keepAlive) {
        _socket->write(QByteArray::fromStdString(lanHttpAnswerBytes(answer, keepAlive)));
        if (!keepAlive) {
            _closing = true;
            _socket->disconnectFromHost();
        }
    }

    QTcpSocket* _socket;
    LanHttpServer& _server;
    const QHostAddress _peer;
    LanHttpRequestReader _reader;
    QTimer _idle;
    std::unique_ptr<DeadlineAlarm> _deadline;
    bool _busy = false;
    bool _closing = false;
    bool _draining = false;
    qint64 _drained = 0;
    static constexpr qint64 kMaxDrainBytes = 8 * 1024 * 1024;
};

LanHttpServer::LanHttpServer(Handler handler, Refusal refusal, QObject* parent)
    : LanHttpServer(std::move(handler), std::move(refusal), Limits{}, parent) {}

LanHttpServer::LanHttpServer(Handler handler, Refusal refusal, Limits limits, QObject* parent)
    : QObject(parent), _handler(std::move(handler)), _refusal(std::move(refusal)), _limits(std::move(limits)) {
    connect(&_server, &QTcpServer::newConnection, this, [this] { _accept(); });
    connect(&_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { emit failed(); });
}

LanHttpServer::~LanHttpServer() { close(); }

std::uint16_t LanHttpServer::listen(const QHostAddress& address, std::uint16_t port) {
    if (!_server.listen(address, port)) {
        throw StateError("LAN authority could not listen on port " + std::to_string(port) + ": " +
                         _server.errorString().toStdString());
    }
    return _server.serverPort();
}

void LanHttpServer::close() {
    _server.close();
    for (Connection* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly)) delete connection;
}

std::optional<std::uint16_t> LanHttpServer::port() const {
    if (!_server.isListening()) return std::nullopt;
    return _server.serverPort();
}

bool LanHttpServer::_admits(const QHostAddress& peer) const {
    const bool paired = _pairedPeers.contains(peer);
    int all = 0;
    int fromPeer = 0;
    int unpaired = 0;
    for (const Connection* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly)) {
        ++all;
        if (connection->peer() == peer) ++fromPeer;
        if (!_pairedPeers.contains(connection->peer())) ++unpaired;
    }
    if (all >= _limits.maxConnections || fromPeer >= _limits.maxPerPeer) return false;
    return paired || unpaired < _limits.maxConnections - _limits.keptForPaired;
}

void LanHttpServer::_accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        if (!_admits(socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new Connection(socket, *this);
    }
}

}  // namespace pos
