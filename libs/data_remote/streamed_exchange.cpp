/*
 * Sends one HTTP/1.1 POST over a plain or TLS socket, reading its body piece by piece from a
 * device, and takes in the answer. Socket signals drive it: _send writes the head and tops up the
 * body, while _receive and _closed take what arrives. By default the answer is collected under a
 * size limit and parsed again with each arrival. After streamAnswer(), which has to come before
 * start(), a 2xx body goes out through bodyPiece as it arrives, and other answers are still
 * collected. Success and failure both end in _settle, which drops the socket and emits settled.
 */
#include "data_remote/streamed_exchange.h"

#include <algorithm>
#include <cstring>

#include <QIODevice>
#include <QSslSocket>
#include <QTcpSocket>

#include "platform/http_head.h"

namespace pos {

namespace {

bool sameName(const QByteArray& name, const char* wanted) { return name.compare(wanted, Qt::CaseInsensitive) == 0; }

// The body of a chunked answer from `at`; whole only once its last chunk and the empty line after it are in.
StreamedExchange::AnswerState readChunked(const QByteArray& bytes, qsizetype at, QByteArray& body) {
    // Decoding starts over on each call, so the body of an earlier, incomplete attempt is dropped
    // first. Traced from offset 0, "5\r\nhello\r\n0\r\n\r\n" has its first line end at 1 and needs
    // 10 bytes for that chunk. It appends the 5 bytes from offset 3, goes on at 10, reads size 0
    // and finds the empty line at 13.
    body.clear();
    while (true) {
        const qsizetype lineEnd = bytes.indexOf("\r\n", at);
        if (lineEnd < 0) return StreamedExchange::AnswerState::incomplete;
        QByteArray sizeText = bytes.mid(at, lineEnd - at);
        // A chunk size may carry an extension after a semicolon: "1a;x=y" counts as hexadecimal
        // 1a, 26 bytes.
        if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0) sizeText.truncate(extension);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) return StreamedExchange::AnswerState::malformed;
        if (size == 0) {
            // Trailer lines, if any, then an empty line.
            const qsizetype rest = lineEnd + 2;
            // Without trailers the empty line follows at once; with them, the first blank line
            // after the size line ends the answer.
            if (bytes.mid(rest, 2) == "\r\n" || bytes.indexOf("\r\n\r\n", lineEnd) >= 0) {
                return StreamedExchange::AnswerState::whole;
            }
            return StreamedExchange::AnswerState::incomplete;
        }
        if (bytes.size() < lineEnd + 2 + size + 2) return StreamedExchange::AnswerState::incomplete;
        body.append(bytes.constData() + lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

}  // namespace

// The final (non-1xx) answer head in `bytes`, interim answers skipped.
StreamedExchange::AnswerState StreamedExchange::readFinalHead(const QByteArray& received, bool closed, FinalHead& out) {
    // Start of the head now being read; it moves past each interim answer, so the head limit
    // applies to one head and not to their sum.
    qsizetype at = 0;
    while (true) {
        const qsizetype headEnd = received.indexOf("\r\n\r\n", at);
        if (headEnd < 0) {
            if (received.size() - at > kHeadLimitBytes) return AnswerState::malformed;
            // Once the connection has closed, a partial head can no longer be completed. Closing
            // with nothing after the last interim head is merely incomplete, which _closed reports
            // as no answer.
            return closed && received.size() > at ? AnswerState::malformed : AnswerState::incomplete;
        }
        if (headEnd - at > kHeadLimitBytes) return AnswerState::malformed;
        platform::HttpHead head = platform::splitHttpHead(received.mid(at, headEnd - at));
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
        out = FinalHead{.status = status, .bodyAt = bodyAt};
        for (const auto& [name, value] : head.fields) {
            if (sameName(name, "content-length")) {
                out.length = value.toLongLong(&ok);
                if (!ok || out.length < 0) return AnswerState::malformed;
            } else if (sameName(name, "transfer-encoding")) {
                out.chunked = value.toLower().contains("chunked");
            }
        }
        out.fields = std::move(head.fields);
        return AnswerState::whole;
    }
}

// The device is kept by reference and must outlive the exchange. bodyBytes is the length announced
// to the server, so the device has to deliver that many bytes. The timeout measures idleness:
// sending and receiving both restart it.
StreamedExchange::StreamedExchange(QUrl url, Headers headers, QIODevice& body, qint64 bodyBytes,
                               std::chrono::milliseconds timeout)
    : _url(std::move(url)), _headers(std::move(headers)), _body(body), _bodyLeft(bodyBytes) {
    _idle.setSingleShot(true);
    _idle.setInterval(timeout);
    connect(&_idle, &QTimer::timeout, this, [this] { _fail(QString(), true); });
}

StreamedExchange::~StreamedExchange() {
    if (_socket) {
        // Disconnecting first keeps the signals raised by abort() from reaching a half-destroyed
        // object.
        _socket->disconnect(this);
        _socket->abort();
    }
}

void StreamedExchange::start() {
    const bool secure = _url.scheme() == QLatin1String("https");
    const quint16 port = static_cast<quint16>(_url.port(secure ? 443 : 80));
    if (secure) {
        auto* socket = new QSslSocket();
        _socket.reset(socket);
        // On TLS, sending waits for the handshake to finish, not just for the TCP connection.
        connect(socket, &QSslSocket::encrypted, this, &StreamedExchange::_send);
    } else {
        _socket = std::make_unique<QTcpSocket>();
        connect(_socket.get(), &QTcpSocket::connected, this, &StreamedExchange::_send);
    }
    // Bounded when streaming: what the reader has not taken yet stays in the kernel, which holds the sender back.
    if (_streamAnswer) _socket->setReadBufferSize(kPieceBytes);
    connect(_socket.get(), &QTcpSocket::bytesWritten, this, &StreamedExchange::_send);
    connect(_socket.get(), &QTcpSocket::readyRead, this, &StreamedExchange::_receive);
    connect(_socket.get(), &QTcpSocket::disconnected, this, &StreamedExchange::_closed);
    connect(_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is a normal way for an answer to end, so _closed judges it by what has
        // arrived.
        if (error == QAbstractSocket::RemoteHostClosedError) return _closed();
        _receive();  // an answer the server sent before it went away still counts
        if (!_settled) _fail(_socket->errorString());
    });
    _idle.start();
    if (secure) {
        static_cast<QSslSocket*>(_socket.get())->connectToHostEncrypted(_url.host(), port);
    } else {
        _socket->connectToHost(_url.host(), port);
    }
}

// Runs on connection and again after each bytesWritten, which makes the socket's progress pull the
// next pieces from the device. It does nothing once an early answer has settled the exchange.
void StreamedExchange::_send() {
    if (_settled) return;
    _idle.start();
    if (!_headSent) {
        _headSent = true;
        QByteArray target = _url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (_url.hasQuery()) target += "?" + _url.query(QUrl::FullyEncoded).toLatin1();
        QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " +
                          _url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
        for (const auto& [name, value] : _headers) head += name + ": " + value + "\r\n";
        // _bodyLeft is still the full length here; the loop below counts it down, so the head has
        // to be built first.
        head += "Content-Length: " + QByteArray::number(_bodyLeft) + "\r\n\r\n";
        _socket->write(head);
        _piece.resize(kPieceBytes);
    }
    // At most one piece is added beyond kInFlightBytes, so memory use does not grow with the size
    // of the body.
    while (_bodyLeft > 0 && _socket->bytesToWrite() < kInFlightBytes) {
        const qint64 got = _body.read(_piece.data(), std::min(_bodyLeft, kPieceBytes));
        // Reaching the end of the device early counts as a failure too, because the announced
        // Content-Length can no longer be met.
        if (got <= 0) {
            _outcome.bodyUnreadable = true;
            return _fail(_body.errorString());
        }
        _socket->write(_piece.constData(), got);
        _bodyLeft -= got;
    }
}

void StreamedExchange::_receive() {
    if (_settled || !_socket) return;
    _idle.start();
    if (_inBody) return _readBody();
    // Asks for one byte more than the limit allows, so an oversized answer shows up as such
    // without being held in full.
    _answer += _socket->read(kAnswerLimitBytes + 1 - _answer.size());
    // Comes before the size check because a streamed body is not bound by the limit for collected
    // answers.
    if (_streamAnswer && _enterBody()) return;
    if (_answer.size() > kAnswerLimitBytes) return _fail(QStringLiteral("The server's answer is larger than 1 MiB."));
    switch (parseAnswer(_answer, false, _outcome)) {
        case AnswerState::whole: return _settle();
        case AnswerState::malformed: return _fail(QStringLiteral("The server sent an answer that is not HTTP."));
        case AnswerState::incomplete: return;
    }
}

// The close itself can complete an answer: a body with neither chunks nor a length ends here. A
// chunked or counted body that has not settled by now was cut short.
void StreamedExchange::_closed() {
    if (_settled) return;
    if (!_inBody) {
        // Bytes may still wait in the socket when the close is signalled, so they are taken before
        // judging the answer.
        _answer += _socket->read(kAnswerLimitBytes + 1 - _answer.size());
        if (_streamAnswer) _enterBody();
    }
    if (_inBody) {
        _readBody();
        if (_settled) return;
        if (_framing == Framing::toClose) return _settle();
        return _fail(QStringLiteral("The server closed the connection before the whole answer came."));
    }
    if (_settled) return;
    if (_answer.size() > kAnswerLimitBytes) return _fail(QStringLiteral("The server's answer is larger than 1 MiB."));
    switch (parseAnswer(_answer, true, _outcome)) {
        case AnswerState::whole: return _settle();
        case AnswerState::malformed: return _fail(QStringLiteral("The server sent an answer that is not HTTP."));
        case AnswerState::incomplete: return _fail(QStringLiteral("The server closed the connection before it answered."));
    }
}

// Switches from collecting to streaming once a 2xx head is in. For another status it returns false
// and the answer goes on being collected, so its body ends up in the outcome.
bool StreamedExchange::_enterBody() {
    FinalHead head;
    if (readFinalHead(_answer, false, head) != AnswerState::whole || head.status < 200 || head.status > 299) {
        return false;
    }
    _inBody = true;
    _outcome.status = head.status;
    _outcome.head = std::move(head.fields);
    if (head.chunked) {
        _framing = Framing::chunked;
    } else if (head.length >= 0) {
        _framing = Framing::length;
        _answerLeft = head.length;
    }
    // Body bytes that came along with the head are copied out before the buffer is cleared, then
    // fed ahead of what the socket still holds to keep their order.
    const QByteArray rest = _answer.mid(head.bodyAt);
    _answer.clear();
    emit answerHead();
    if (_settled) return true;
    // _feed does nothing with zero bytes, so an empty body has to be settled here.
    if (_framing == Framing::length && _answerLeft == 0) {
        _settle();
        return true;
    }
    _feed(rest.constData(), rest.size());
    _readBody();
    return true;
}

// The first ending wins; a later failure changes nothing. Status 0 with an empty body marks a
// failed exchange, and a time-out carries its flag with an empty error text.
void StreamedExchange::_fail(const QString& error, bool timedOut) {
    if (_settled) return;
    _outcome.status = 0;
    _outcome.body.clear();
    _outcome.timedOut = timedOut;
    _outcome.error = error;
    _settle();
}

void StreamedExchange::_settle() {
    // Set before abort() and the signal, so that handlers running from here on find the exchange
    // over. The signal goes last, when the outcome is final.
    _settled = true;
    _idle.stop();
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
    emit settled();
}

// Chunked framing takes precedence over a length, and 204 and 304 have no body whatever their
// fields say. With neither framing the body runs until the close, so it stays incomplete while the
// connection is open.
StreamedExchange::AnswerState StreamedExchange::parseAnswer(const QByteArray& received, bool closed, Outcome& outcome) {
    FinalHead head;
    const AnswerState headState = readFinalHead(received, closed, head);
    if (headState != AnswerState::whole) return headState;
    outcome.status = head.status;
    AnswerState state = AnswerState::whole;
    if (head.status == 204 || head.status == 304) {
        outcome.body.clear();
    } else if (head.chunked) {
        state = readChunked(received, head.bodyAt, outcome.body);
    } else if (head.length >= 0) {
        // With the body at offset 100 and a length of 20, 120 bytes must be in; bytes past those
        // are left out.
        if (received.size() - head.bodyAt < head.length) {
            state = AnswerState::incomplete;
        } else {
            outcome.body = received.mid(head.bodyAt, head.length);
        }
    } else if (closed) {
        outcome.body = received.mid(head.bodyAt);
    } else {
        state = AnswerState::incomplete;
    }
    // The status was stored before the body was checked, so it is taken back when the body is not
    // whole.
    if (state != AnswerState::whole) outcome.status = 0;
    return state;
}

// Looks in the head that _enterBody keeps and returns the first field of that name, or an empty
// array.
QByteArray StreamedExchange::headerField(const char* name) const {
    for (const auto& [field, value] : _outcome.head) {
        if (sameName(field, name)) return value;
    }
    return {};
}

void StreamedExchange::streamAnswer() { _streamAnswer = true; }

void StreamedExchange::_readBody() {
    if (_inPiece.size() != kPieceBytes) _inPiece.resize(kPieceBytes);
    // Each read makes room in the bounded socket buffer, which lets the sender go on. _feed may
    // settle the exchange, so that is tested again on each round.
    while (!_settled && _socket && _socket->bytesAvailable() > 0) {
        const qint64 got = _socket->read(_inPiece.data(), kPieceBytes);
        if (got <= 0) break;
        _feed(_inPiece.constData(), got);
    }
}

// Takes bytes up to and including the next newline and moves data and size past them. A line split
// between two reads gathers in _line, and false means it is not finished or has grown past the
// head limit and failed.
bool StreamedExchange::_chunkLine(const char*& data, qint64& size, QByteArray& line) {
    const char* end = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(size)));
    const qint64 taken = end ? end - data + 1 : size;
    _line.append(data, taken);
    data += taken;
    size -= taken;
    if (!end) {
        if (_line.size() > kHeadLimitBytes) _fail(QStringLiteral("The server sent an answer that is not HTTP."));
        return false;
    }
    line = _line.trimmed();
    _line.clear();
    return true;
}

// Resumes wherever the last piece stopped, as its state lives in members. If "5\r\nhe" comes
// first, _answerLeft drops from 5 to 3; "llo" brings it to 0, the line end leads back to a size,
// and "0" with an empty line settles.
void StreamedExchange::_feed(const char* data, qint64 size) {
    while (size > 0 && !_settled) {
        if (_framing == Framing::toClose) {
            emit bodyPiece(data, size);
            return;
        }
        if (_framing == Framing::length || _chunkPart == ChunkPart::data) {
            const qint64 piece = std::min(size, _answerLeft);
            // The pointer reaches into a buffer that is reused or released afterwards, so a
            // receiver must copy what it wants to keep.
            emit bodyPiece(data, piece);
            data += piece;
            size -= piece;
            _answerLeft -= piece;
            if (_answerLeft > 0 || _settled) continue;
            if (_framing == Framing::length) return _settle();
            _chunkPart = ChunkPart::dataEnd;
            continue;
        }
        QByteArray line;
        if (!_chunkLine(data, size, line)) return;
        switch (_chunkPart) {
            case ChunkPart::size: {
                if (const qsizetype extension = line.indexOf(';'); extension >= 0) line.truncate(extension);
                bool ok = false;
                _answerLeft = line.trimmed().toLongLong(&ok, 16);
                if (!ok || _answerLeft < 0) return _fail(QStringLiteral("The server sent an answer that is not HTTP."));
                // Size 0 leads to the trailer, so the data state is entered with at least one byte
                // to come.
                _chunkPart = _answerLeft == 0 ? ChunkPart::trailer : ChunkPart::data;
                break;
            }
            case ChunkPart::dataEnd:
                if (!line.isEmpty()) return _fail(QStringLiteral("The server sent an answer that is not HTTP."));
                _chunkPart = ChunkPart::size;
                break;
            case ChunkPart::trailer:
                // Trailer lines with text are skipped; the empty one ends the answer.
                if (line.isEmpty()) return _settle();
                break;
            case ChunkPart::data:
                break;
        }
    }
}

}  // namespace pos
