/*
 * Passes bytes between each accepted client and an upstream socket of its own, and decides for
 * each whole answer whether it goes back. Requests are copied through as they come; answers gather
 * in a buffer until a complete one stands at its front. All links share the relay's fault draw and
 * counters, so one schedule runs across the connections in the order their answers complete.
 */
#include "test_support/relay/loopback_relay.h"

#include <QTcpSocket>
#include <stdexcept>

namespace pos::test {

namespace {

// The length of the first whole answer at the front of the buffer, or 0 while it is incomplete.
qsizetype wholeAnswerLength(const QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return 0;
    // An answer without Content-Length counts as ending with its head, so an answer with a body
    // needs that header.
    qsizetype bodyLength = 0;
    for (const QByteArray& line : buffer.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            bodyLength = line.mid(colon + 1).trimmed().toLongLong();
        }
    }
    // The 4 is the blank line's "\r\n\r\n". A head of 60 bytes with Content-Length 5 makes 69;
    // with 68 bytes in the buffer the result is still 0.
    const qsizetype total = headEnd + 4 + bodyLength;
    return buffer.size() >= total ? total : 0;
}

}  // namespace

// One client connection and its upstream connection.
class LoopbackRelay::Link : public QObject {
public:
    Link(QTcpSocket* client, LoopbackRelay& relay) : QObject(&relay), _client(client), _relay(relay) {
        // The socket arrives as a child of the server; taking it over makes both sockets die with
        // the link.
        _client->setParent(this);
        _upstream = new QTcpSocket(this);
        connect(_client, &QTcpSocket::readyRead, this, [this] { _forwardRequests(); });
        connect(_upstream, &QTcpSocket::connected, this, [this] { _forwardRequests(); });
        connect(_upstream, &QTcpSocket::readyRead, this, [this] { _forwardAnswers(); });
        connect(_client, &QTcpSocket::disconnected, this, [this] { _close(); });
        connect(_upstream, &QTcpSocket::disconnected, this, [this] {
            // The server may close right after its last answer, so the remaining bytes are read
            // first. disconnectFromHost then lets written data go out, which abort would discard.
            _forwardAnswers();
            _client->disconnectFromHost();
        });
        connect(_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { _close(); });
        _upstream->connectToHost(_relay._upstreamAddress, _relay._upstreamPort);
    }

private:
    void _forwardRequests() {
        // Requests that come before the upstream is connected stay in the client socket; the
        // connected signal calls this again to send them.
        if (_closed || _upstream->state() != QAbstractSocket::ConnectedState) return;
        _upstream->write(_client->readAll());
    }

    void _forwardAnswers() {
        if (_closed) return;
        _answers.append(_upstream->readAll());
        while (const qsizetype length = wholeAnswerLength(_answers)) {
            const QByteArray answer = _answers.left(length);
            _answers.remove(0, length);
            if (_relay._dropNext()) {
                ++_relay._dropped;
                // Closing also discards later answers already in the buffer, so a drop ends the
                // whole connection.
                _close();
                return;
            }
            ++_relay._relayed;
            _client->write(answer);
        }
    }

    void _close() {
        if (_closed) return;
        // Set before the aborts, because they can emit disconnected and so call back into this
        // link.
        _closed = true;
        _client->abort();
        _upstream->abort();
        // Deletion waits for the event loop, since this runs inside signals of the link's own
        // sockets.
        deleteLater();
    }

    QTcpSocket* _client;
    QTcpSocket* _upstream;
    LoopbackRelay& _relay;
    QByteArray _answers;
    bool _closed = false;
};

LoopbackRelay::LoopbackRelay(QHostAddress upstreamAddress, std::uint16_t upstreamPort,
                             const QHostAddress& listenAddress)
    : _upstreamAddress(std::move(upstreamAddress)), _upstreamPort(upstreamPort) {
    if (!_server.listen(listenAddress, 0)) throw std::runtime_error("Loopback relay could not listen.");
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = _server.nextPendingConnection()) new Link(client, *this);
    });
}

LoopbackRelay::~LoopbackRelay() = default;

void LoopbackRelay::setFaults(const FaultSchedule& schedule) {
    _schedule = schedule;
    // The new draw replaces the old one's state, while the relayed and dropped counts run on.
    _draw = FaultDraw(schedule);
}

// Each answer uses up one draw, and a fault other than drop lets the answer through.
bool LoopbackRelay::_dropNext() { return _draw.next().fault == Fault::drop; }

}  // namespace pos::test
