/*
 * Posts a device's body over a socket of its own and collects the answer in memory until it is
 * whole. Socket signals drive it: once the link is ready, _send() writes the head and tops up the
 * socket each time bytes leave it, while _receive() and _closed() parse the growing answer. The
 * ways out meet in _settle(), and `_settled` makes later events do nothing. One idle timer,
 * restarted by progress in either direction, bounds the waiting. The device is held by reference
 * and must outlive the exchange.
 */
#include "data_remote/streamed_upload.h"

#include <algorithm>

#include <QIODevice>
#include <QSslSocket>
#include <QTcpSocket>

#include "platform/http_head.h"

namespace pos {

namespace {

bool sameName(const QByteArray& name, const char* wanted) { return name.compare(wanted, Qt::CaseInsensitive) == 0; }

// The body of a chunked answer from `at`; whole only once its last chunk and the empty line after it are in.
StreamedUpload::AnswerState readChunked(const QByteArray& bytes, qsizetype at, QByteArray& body) {
    body.clear();
    while (true) {
        const qsizetype lineEnd = bytes.indexOf("\r\n", at);
        if (lineEnd < 0) return StreamedUpload::AnswerState::incomplete;
        QByteArray sizeText = bytes.mid(at, lineEnd - at);
        // An extension after the size is dropped: "1a;x=y" is read as hexadecimal 1a, 26 bytes.
        if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0) sizeText.truncate(extension);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) return StreamedUpload::AnswerState::malformed;
        if (size == 0) {
            // Trailer lines, if any, then an empty line.
            const qsizetype rest = lineEnd + 2;
            if (bytes.mid(rest, 2) == "\r\n" || bytes.indexOf("\r\n\r\n", lineEnd) >= 0) {
                return StreamedUpload::AnswerState::whole;
            }
            return StreamedUpload::AnswerState::incomplete;
        }
        // The chunk counts only with the CR LF behind it, since the next size line is looked for
        // right after that.
        if (bytes.size() < lineEnd + 2 + size + 2) return StreamedUpload::AnswerState::incomplete;
        body.append(bytes.constData() + lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

}  // namespace

StreamedUpload::StreamedUpload(QUrl url, Headers headers, QIODevice& body, qint64 bodyBytes,
                               std::chrono::milliseconds timeout)
    : _url(std::move(url)), _headers(std::move(headers)), _body(body), _bodyLeft(bodyBytes) {
    _idle.setSingleShot(true);
    _idle.setInterval(timeout);
    // A time-out carries no error text; `timedOut` alone tells it apart.
    connect(&_idle, &QTimer::timeout, this, [this] { _fail(QString(), true); });
}

StreamedUpload::~StreamedUpload() {
    if (_socket) {
        // Disconnected first, because abort() can emit disconnected() and would call back into an
        // object being destroyed.
        _socket->disconnect(this);
        _socket->abort();
    }
}

void StreamedUpload::start() {
    const bool secure = _url.scheme() == QLatin1String("https");
    const quint16 port = static_cast<quint16>(_url.port(secure ? 443 : 80));
    if (secure) {
        auto* socket = new QSslSocket();
        _socket.reset(socket);
        // Waits for encrypted(), not connected(): the request must not be written before the TLS
        // handshake is done.
        connect(socket, &QSslSocket::encrypted, this, &StreamedUpload::_send);
    } else {
        _socket = std::make_unique<QTcpSocket>();
        connect(_socket.get(), &QTcpSocket::connected, this, &StreamedUpload::_send);
    }
    connect(_socket.get(), &QTcpSocket::bytesWritten, this, &StreamedUpload::_send);
    connect(_socket.get(), &QTcpSocket::readyRead, this, &StreamedUpload::_receive);
    connect(_socket.get(), &QTcpSocket::disconnected, this, &StreamedUpload::_closed);
    connect(_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close by the peer may be the proper end of an answer without a length, so _closed()
        // judges it and not the error branch.
        if (error == QAbstractSocket::RemoteHostClosedError) return _closed();
        _receive();  // an answer the server sent before it went away still counts
        if (!_settled) _fail(_socket->errorString());
    });
    // Started before connecting, so that name lookup, connecting and the handshake count against
    // the time-out too.
    _idle.start();
    if (secure) {
        static_cast<QSslSocket*>(_socket.get())->connectToHostEncrypted(_url.host(), port);
    } else {
        _socket->connectToHost(_url.host(), port);
    }
}

// Runs once when the link is ready and again on each bytesWritten(). After the last piece it still
// restarts the timer, which then measures the wait for the answer.
void StreamedUpload::_send() {
    if (_settled) return;
    _idle.start();
    if (!_headSent) {
        _headSent = true;
        QByteArray target = _url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (_url.hasQuery()) target += "?" + _url.query(QUrl::FullyEncoded).toLatin1();
        // The authority keeps an explicit port but loses any user name and password, which don't
        // belong in Host.
        QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " +
                          _url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
        for (const auto& [name, value] : _headers) head += name + ": " + value + "\r\n";
        // Must come before the loop below, which counts `_bodyLeft` down; here it is still the
        // full size.
        head += "Content-Length: " + QByteArray::number(_bodyLeft) + "\r\n\r\n";
        _socket->write(head);
        _piece.resize(kPieceBytes);
    }
    // The level is checked before a piece is added, so with just under 4 MiB waiting another 1 MiB
    // still goes in: the socket holds less than 5 MiB.
    while (_bodyLeft > 0 && _socket->bytesToWrite() < kInFlightBytes) {
        const qint64 got = _body.read(_piece.data(), std::min(_bodyLeft, kPieceBytes));
        // Zero bytes is a failure as well: the declared length can no longer be met. The flag
        // survives _fail(), which resets only the status, body, time-out and error.
        if (got <= 0) {
            _outcome.bodyUnreadable = true;
            return _fail(_body.errorString());
        }
        _socket->write(_piece.constData(), got);
        _bodyLeft -= got;
    }
}

void StreamedUpload::_receive() {
    if (_settled || !_socket) return;
    _idle.start();
    _answer += _socket->readAll();
    // The limit covers everything received, heads and chunk framing included, not just the body.
    if (_answer.size() > kAnswerLimitBytes) return _fail(QStringLiteral("The server's answer is larger than 1 MiB."));
    switch (parseAnswer(_answer, false, _outcome)) {
        // A whole answer settles the exchange even while body is left to send, as when the server
        // refuses early.
        case AnswerState::whole: return _settle();
        case AnswerState::malformed: return _fail(QStringLiteral("The server sent an answer that is not HTTP."));
        case AnswerState::incomplete: return;
    }
}

void StreamedUpload::_closed() {
    if (_settled) return;
    _answer += _socket->readAll();
    if (_answer.size() > kAnswerLimitBytes) return _fail(QStringLiteral("The server's answer is larger than 1 MiB."));
    switch (parseAnswer(_answer, true, _outcome)) {
        case AnswerState::whole: return _settle();
        case AnswerState::malformed: return _fail(QStringLiteral("The server sent an answer that is not HTTP."));
        case AnswerState::incomplete: return _fail(QStringLiteral("The server closed the connection before it answered."));
    }
}

void StreamedUpload::_fail(const QString& error, bool timedOut) {
    if (_settled) return;
    // An earlier parse may have left part of a chunked body in the outcome; a failure must not
    // show it.
    _outcome.status = 0;
    _outcome.body.clear();
    _outcome.timedOut = timedOut;
    _outcome.error = error;
    _settle();
}

void StreamedUpload::_settle() {
    _settled = true;
    _idle.stop();
    if (_socket) {
        // Cut off before abort(), whose disconnected() would otherwise reach _closed(). The signal
        // goes out last, when the outcome is final.
        _socket->disconnect(this);
        _socket->abort();
    }
    emit settled();
}

// Parses from the first byte on every call, so it keeps no state between calls. The status stays 0
// in the outcome unless the answer is whole.
StreamedUpload::AnswerState StreamedUpload::parseAnswer(const QByteArray& received, bool closed, Outcome& outcome) {
    qsizetype at = 0;
    while (true) {
        const qsizetype headEnd = received.indexOf("\r\n\r\n", at);
        if (headEnd < 0) {
            if (received.size() - at > kHeadLimitBytes) return AnswerState::malformed;
            // On a close, a started head is malformed, while nothing at all after the last interim
            // answer is incomplete, which _closed() reports as a connection closed too early.
            return closed && received.size() > at ? AnswerState::malformed : AnswerState::incomplete;
        }
        const platform::HttpHead head = platform::splitHttpHead(received.mid(at, headEnd - at));
        const QList<QByteArray> statusLine = head.firstLine.split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            return AnswerState::malformed;
        }
        const qsizetype bodyAt = headEnd + 4;
        if (status < 200) {  // interim: the real answer follows
            at = bodyAt;
            continue;
        }
        qint64 length = -1;
        bool chunked = false;
        for (const auto& [name, value] : head.fields) {
            if (sameName(name, "content-length")) {
                length = value.toLongLong(&ok);
                if (!ok || length < 0) return AnswerState::malformed;
            } else if (sameName(name, "transfer-encoding")) {
                chunked = value.toLower().contains("chunked");
            }
        }
        outcome.status = status;
        AnswerState state = AnswerState::whole;
        if (status == 204 || status == 304) {
            // Chunked framing is tested before the length, so it wins when both are given. A 204
            // or 304 has no body whatever its fields say.
            outcome.body.clear();
        } else if (chunked) {
            state = readChunked(received, bodyAt, outcome.body);
        } else if (length >= 0) {
            // Bytes beyond the declared length are ignored; a close before it is reached leaves
            // the answer incomplete.
            if (received.size() - bodyAt < length) {
                state = AnswerState::incomplete;
            } else {
                outcome.body = received.mid(bodyAt, length);
            }
        } else if (closed) {
            outcome.body = received.mid(bodyAt);
        } else {
            state = AnswerState::incomplete;
        }
        if (state != AnswerState::whole) outcome.status = 0;
        return state;
    }
}

}  // namespace pos
