#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/file_digest.h"
#include "platform/http_head.h"
#include "test_support/fake_cloud/answer_sink.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/fake_cloud/streaming_listener.h"

// Large request bodies read as they arrive. The HTTP server gathers a body in a buffer that grows as it goes and
// is copied along the way, so a backup of hundreds of megabytes cost the fake more than the client that sent it.
// Here the body goes once into a buffer of its declared length. A real cloud is another machine; the fake should
// not be the slow end of the benchmark of a client.
namespace pos::test {

namespace {

// Enough for any request line the fake routes.
constexpr qint64 kRequestLineBytes = 512;
constexpr qint64 kHeadLimitBytes = 64 * 1024;
// Bounds what the socket holds for the fake, so memory follows the body and not the link.
constexpr qint64 kSocketBufferBytes = 1 << 20;

// One request per connection: the answer closes it, so a client sends its next request on another connection.
class SocketSink : public FakeCloud::AnswerSink {
public:
    explicit SocketSink(QTcpSocket* socket) : _socket(socket) {}
    void statusLine(int status) override {
        write("HTTP/1.1 " + QByteArray::number(status) + " \r\nConnection: close\r\n");
    }
    void header(const QByteArray& name, const QByteArray& value) override {
        if (name.compare("connection", Qt::CaseInsensitive) != 0) write(name + ": " + value + "\r\n");
    }
    void body(const QByteArray& bytes) override {
        write("\r\n");
        write(bytes);
        if (_socket) _socket->disconnectFromHost();
    }
    QTcpSocket* socket() const override { return _socket.data(); }

private:
    void write(const QByteArray& bytes) {
        if (_socket) _socket->write(bytes);
    }
    QPointer<QTcpSocket> _socket;
};

// Hashes a body on a thread of its own as it fills, as a server with more than one core does: on the reading
// thread the hash slowed the receiving and so the client that sends.
class ArrivalHasher {
public:
    // `data` stays in place until finish() or destruction; hashing starts at `from`.
    ArrivalHasher(const char* data, qint64 from) : _data(data), _hashed(from), _thread([this] { _run(); }) {}
    ~ArrivalHasher() {
        {
            const std::lock_guard lock(_mutex);
            _abandoned = true;
        }
        _wake.notify_one();
        if (_thread.joinable()) _thread.join();
    }
    ArrivalHasher(const ArrivalHasher&) = delete;
    ArrivalHasher& operator=(const ArrivalHasher&) = delete;

    // The bytes before `received` are in place.
    void arrived(qint64 received) {
        {
            const std::lock_guard lock(_mutex);
            _received = received;
        }
        _wake.notify_one();
    }
    // The hex digest once everything before `received` is hashed.
    std::string finish(qint64 received) {
        {
            const std::lock_guard lock(_mutex);
            _received = received;
            _complete = true;
        }
        _wake.notify_one();
        _thread.join();
        return _digest.hexDigest();
    }

private:
    void _run() {
        while (true) {
            qint64 upTo = 0;
            bool complete = false;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _abandoned || _complete || _received > _hashed; });
                if (_abandoned) return;
                upTo = _received;
                complete = _complete;
            }
            if (upTo > _hashed) {
                _digest.add(_data + _hashed, static_cast<std::size_t>(upTo - _hashed));
                _hashed = upTo;
            }
            if (complete) return;
        }
    }

    const char* _data;
    qint64 _hashed;
    qint64 _received = 0;
    bool _complete = false;
    bool _abandoned = false;
    platform::Sha256Stream _digest;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::thread _thread;
};

// A request as it is read: the head first, then the body into its buffer.
struct Reading {
    QByteArray head;
    FakeRequest request;
    qint64 bodyBytes = -1;
    qint64 received = 0;
    // Where the connection is cut, when a test asked for it.
    qint64 cutAt = -1;
    std::function<std::optional<qint64>(const QByteArray&)> digestStart;
    qint64 digestFrom = -1;
    std::unique_ptr<ArrivalHasher> hasher;
};

// The head split into the request and its declared body length (-1 when none is declared).
bool parseHead(const QByteArray& bytes, Reading& reading) {
    const platform::HttpHead head = platform::splitHttpHead(bytes);
    const QList<QByteArray> requestLine = head.firstLine.split(' ');
    if (requestLine.size() != 3) return false;
    reading.request.method = requestLine[0];
    reading.request.target = QString::fromLatin1(requestLine[1]);
    reading.request.path = QUrl(reading.request.target).path();
    reading.request.headers = head.fields;
    for (const auto& [name, value] : head.fields) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            reading.bodyBytes = value.toLongLong(&ok);
            if (!ok || reading.bodyBytes < 0) return false;
        }
    }
    return true;
}

}  // namespace

void FakeCloud::StreamingListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto sorting = std::make_shared<QMetaObject::Connection>();
    *sorting = connect(socket, &QTcpSocket::readyRead, this, [this, socket, sorting] {
        // Peeked, not read: a connection passed on to the HTTP server must still hold its whole request.
        const QByteArray start = socket->peek(kRequestLineBytes);
        const qsizetype lineEnd = start.indexOf('\n');
        if (lineEnd < 0 && start.size() < kRequestLineBytes) return;  // the request line is not whole yet
        disconnect(*sorting);
        const QList<QByteArray> line = start.left(lineEnd).trimmed().split(' ');
        if (line.size() == 3 && line[0] == "POST" &&
            _streamed.contains(QUrl(QString::fromLatin1(line[1])).path())) {
            _read(socket);
            return;
        }
        addPendingConnection(socket);
        emit newConnection();
        // The request is already buffered, so the HTTP server hears of it from here.
        QMetaObject::invokeMethod(
            socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
    });
}

void FakeCloud::StreamingListener::_read(QTcpSocket* socket) {
    socket->setReadBufferSize(kSocketBufferBytes);
    auto reading = std::make_shared<Reading>();
    auto pump = [this, socket, reading] {
        if (reading->bodyBytes < 0) {
            reading->head += socket->read(kHeadLimitBytes - reading->head.size());
            const qsizetype end = reading->head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (reading->head.size() >= kHeadLimitBytes) socket->abort();
                return;
            }
            const QByteArray rest = reading->head.mid(end + 4);
            reading->head.truncate(end);
            if (!parseHead(reading->head, *reading) || reading->bodyBytes < 0 || rest.size() > reading->bodyBytes) {
                // Only uploads with a declared length come this way.
                disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
                SocketSink refusal(socket);
                refusal.statusLine(411);
                refusal.body({});
                return;
            }
            if (auto cuts = _cloud._bodyCuts.find(reading->request.path);
                cuts != _cloud._bodyCuts.end() && !cuts->second.empty()) {
                reading->cutAt = cuts->second.front();
                cuts->second.pop_front();
            }
            reading->digestStart = _streamed[reading->request.path];
            reading->request.body.resize(reading->bodyBytes);
            std::memcpy(reading->request.body.data(), rest.constData(), static_cast<std::size_t>(rest.size()));
            reading->received = rest.size();
        }
        while (reading->received < reading->bodyBytes && socket->bytesAvailable() > 0) {
            const qint64 got = socket->read(reading->request.body.data() + reading->received,
                                            reading->bodyBytes - reading->received);
            if (got <= 0) break;
            reading->received += got;
        }
        const QByteArray& body = reading->request.body;
        if (reading->digestFrom < 0 && reading->digestStart) {
            const std::optional<qint64> from =
                reading->digestStart(QByteArray::fromRawData(body.constData(), reading->received));
            if (from) reading->digestFrom = std::clamp<qint64>(*from, 0, reading->bodyBytes);
        }
        if (reading->digestFrom >= 0 && !reading->hasher) {
            reading->hasher = std::make_unique<ArrivalHasher>(body.constData(), reading->digestFrom);
        }
        if (reading->hasher) reading->hasher->arrived(reading->received);
        if (reading->cutAt >= 0 && reading->received >= reading->cutAt) {
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            socket->abort();
            return;
        }
        if (reading->received < reading->bodyBytes) return;
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        std::optional<ArrivalDigest> digest;
        if (reading->hasher) {
            digest = ArrivalDigest{reading->digestFrom, reading->hasher->finish(reading->received)};
            reading->hasher.reset();
        }
        _cloud._handleStreamed(socket, std::move(reading->request), std::move(digest));
    };
    connect(socket, &QTcpSocket::readyRead, this, pump);
    pump();
}

void FakeCloud::_streamBodiesOf(const QString& path, DigestStart digestStart) {
    if (_listener) _listener->streamBodiesOf(path, std::move(digestStart));
}

void FakeCloud::_handleStreamed(QTcpSocket* socket, FakeRequest request, std::optional<ArrivalDigest> digest) {
    _arrivalDigest = std::move(digest);
    Decision decision = _decide(request);
    _arrivalDigest.reset();
    _deliver(std::make_shared<SocketSink>(socket), std::move(decision));
}

}  // namespace pos::test
