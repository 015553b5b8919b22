/*
 * Runs a real HTTP or HTTPS server inside the test and turns each request into a logged, chosen
 * and possibly faulted answer. _handle copies the request, _decide picks answer and fault, and
 * _deliver writes the answer at once, cuts it off or keeps it for later, through an AnswerSink
 * that hides the kind of connection. Tests steer this by filling the route table and the per-path
 * queues of answers and faults, which are used first in, first out. No locks guard this state: it
 * belongs to the one thread whose event loop serves the requests.
 */
#include "test_support/fake_cloud/fake_cloud.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "core_domain/json_text.h"
#include "test_support/fake_cloud/answer_sink.h"
#include "test_support/fake_cloud/streaming_listener.h"

namespace pos::test {

namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Put: return "PUT";
        case QHttpServerRequest::Method::Delete: return "DELETE";
        case QHttpServerRequest::Method::Patch: return "PATCH";
        case QHttpServerRequest::Method::Head: return "HEAD";
        // Other methods, such as OPTIONS, are logged and looked up as "OTHER".
        default: return "OTHER";
    }
}

// The fake serves from the test's own thread, where the client's time-outs run too. A large answer handed to a TLS
// socket at once is encrypted whole before its first byte leaves, and the buffers that held it are freed whole when
// the connection ends: either stalls that thread for as long as the answer is large, and the client counts it as the
// server's silence. A piece at a time, the head leaves first and no single step grows with the answer.
constexpr qsizetype kAnswerPieceBytes = 256 * 1024;

// Takes the responder over by move, so an answer can still be written after the server's handler
// has returned, as a delayed one is.
class ResponderSink : public FakeCloud::AnswerSink {
public:
    explicit ResponderSink(QHttpServerResponder&& responder) : _responder(std::move(responder)) {}
    void statusLine(int status) override {
        _responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    }
    void header(const QByteArray& name, const QByteArray& value) override { _responder.writeHeader(name, value); }
    void body(const QByteArray& bytes) override { _responder.writeBody(bytes); }
    // The first piece goes through the responder, which ends the head; the rest is written
    // straight to the socket as it drains. A body of 600 KiB goes out as 256, 256 and 88 KiB.
    void wholeBody(const QByteArray& bytes) override {
        _responder.writeBody(bytes.first(std::min(bytes.size(), kAnswerPieceBytes)));
        QTcpSocket* connection = _responder.socket();
        if (bytes.size() <= kAnswerPieceBytes || !connection) return;
        // Offset and connection handle live on the heap because the lambda outlives this call. It
        // also holds its own reference to the body, and since the socket is its context, it ends
        // with the socket.
        auto sent = std::make_shared<qsizetype>(kAnswerPieceBytes);
        auto feed = std::make_shared<QMetaObject::Connection>();
        *feed = QObject::connect(connection, &QIODevice::bytesWritten, connection, [connection, bytes, sent, feed] {
            // Waits until less than one piece is queued, so the queue stays below two pieces.
            if (connection->bytesToWrite() >= kAnswerPieceBytes) return;
            const qsizetype piece = std::min(bytes.size() - *sent, kAnswerPieceBytes);
            connection->write(bytes.constData() + *sent, piece);
            *sent += piece;
            // Lets go of the body and keeps the feed from waking for the next answer on a
            // connection that stays open.
            if (*sent == bytes.size()) QObject::disconnect(*feed);
        });
    }
    QTcpSocket* socket() const override { return _responder.socket(); }

private:
    QHttpServerResponder _responder;
};

// Writes an answer without a fault. The client learns where the body ends from the Content-Length,
// or from the close when the answer asks for that.
void writeAnswer(FakeCloud::AnswerSink& sink, const FakeAnswer& answer) {
    sink.statusLine(answer.status);
    bool typed = false;
    for (const auto& [name, value] : answer.headers) {
        typed = typed || name.compare("content-type", Qt::CaseInsensitive) == 0;
        sink.header(name, value);
    }
    if (!typed) sink.header("Content-Type", "application/json");
    if (answer.closeWithoutLength) {
        sink.header("Connection", "close");
        // Handed over in one go, not piece by piece, because the close is requested right after
        // it; the socket still sends what is queued before closing.
        sink.body(answer.body);
        if (QTcpSocket* socket = sink.socket()) socket->disconnectFromHost();
        return;
    }
    sink.header("Content-Length", QByteArray::number(answer.body.size()));
    sink.wholeBody(answer.body);
}

}  // namespace

QByteArray FakeRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

JsonMap FakeRequest::json() const { return json::parse(body.toStdString()); }

FakeAnswer FakeAnswer::json(int status, const JsonMap& body, std::vector<std::pair<QByteArray, QByteArray>> headers) {
    return FakeAnswer{
        .status = status, .headers = std::move(headers), .body = QByteArray::fromStdString(json::compact(body))};
}

FakeAnswer FakeAnswer::text(int status, QByteArray body, QByteArray contentType) {
    return FakeAnswer{.status = status, .headers = {{"content-type", std::move(contentType)}}, .body = std::move(body)};
}

FakeCloud::FakeCloud(const QHostAddress& address) : FakeCloud(address, std::nullopt) {}

FakeCloud::FakeCloud(const QHostAddress& address, const Tls& tls) : FakeCloud(address, std::optional<Tls>(tls)) {}

FakeCloud::FakeCloud(const QHostAddress& address, const std::optional<Tls>& tls) : _address(address) {
    // A server made before the application has no event dispatcher to hear its connections.
    if (!QCoreApplication::instance()) throw std::logic_error("FakeCloud needs the Qt application first");
    _server = std::make_unique<QHttpServer>();
    // Before listening: the server chooses a plain or a TLS listener when it starts.
    if (tls) {
        _server->sslSetup(tls->certificate, tls->key);
        _tls = true;
    }
    _server->setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            _handle(request, std::move(responder));
        });
    if (tls) {
        // Over TLS the HTTP server opens its own listener, so uploads are not read as they arrive
        // there.
        _port = _server->listen(_address, 0);
    } else {
        _listener = new StreamingListener(*this);
        // The HTTP server owns the listener, so the raw pointer stays valid as long as _server
        // does.
        _listener->setParent(_server.get());
        if (_listener->listen(_address, 0)) _port = _listener->serverPort();
        _server->bind(_listener);
    }
    // Listening on port 0 makes the system choose a real port, so a _port still 0 means that
    // listening failed.
    if (_port == 0) throw std::runtime_error("FakeCloud could not listen on " + _address.toString().toStdString());
    _installSyncRoutes();
    _installOnboardingRoutes();
    _installRecoveryRoutes();
    _installBackupRoutes();
    _installSupportRoutes();
    _installSupportBundleRoutes();
    _installHotelRoutes();
}

// Defined here, where QHttpServer and AnswerSink are complete types. Members go in reverse order
// of declaration, so delayed answers and their timers are destroyed before the server.
FakeCloud::~FakeCloud() = default;

QUrl FakeCloud::baseUrl() const {
    return QUrl(QStringLiteral("%1://%2:%3/api")
                    .arg(_tls ? QStringLiteral("https") : QStringLiteral("http"), _address.toString())
                    .arg(_port));
}


void FakeCloud::route(const QByteArray& method, const QString& path, Handler handler) {
    // A later route for the same method and path replaces the earlier one, so a test can override
    // a built-in route.
    _routes[{method, path}] = std::move(handler);
}

void FakeCloud::routePrefix(const QByteArray& method, const QString& prefix, Handler handler) {
    // Prefixes are tried in the order they were added and the first match wins, so a narrower
    // prefix must be added before a wider one.
    _prefixRoutes.emplace_back(method, prefix, std::move(handler));
}

// Queued by path alone: the next request to it takes the answer, whatever its method.
void FakeCloud::scriptNext(const QString& path, FakeAnswer answer) { _scripted[path].push_back(std::move(answer)); }

void FakeCloud::faultNext(const QString& path, FaultDecision fault) { _scriptedFaults[path].push_back(fault); }

void FakeCloud::setFaultSchedule(const FaultSchedule& schedule) {
    // An inactive schedule thus turns drawn faults off, while an active one starts a fresh draw.
    // Faults queued by faultNext stay.
    _faults.reset();
    if (schedule.active()) _faults.emplace(schedule);
}

std::vector<FakeRequest> FakeCloud::requestsTo(const QString& path) const {
    std::vector<FakeRequest> matching;
    for (const FakeRequest& request : _requests) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

// With errorObject the result is {"error": {"code": ..., "message": ...}}. "retryable" is left out
// when not given, so a client can be tested on its absence as well as on false.
JsonMap FakeCloud::refusalBody(RefusalShape shape, const std::string& code, const std::string& message,
                               std::optional<bool> retryable) {
    JsonMap inner = JsonMap::object();
    inner["code"] = code;
    inner["message"] = message;
    if (retryable) inner["retryable"] = *retryable;
    JsonMap body = JsonMap::object();
    switch (shape) {
        case RefusalShape::flat: return inner;
        case RefusalShape::errorObject: body["error"] = inner; return body;
        case RefusalShape::messageObject: body["message"] = inner; return body;
    }
    return inner;
}

void FakeCloud::_handle(const QHttpServerRequest& raw, QHttpServerResponder&& responder) {
    // The target keeps its escapes and query, while the path is decoded and has no query. Routes,
    // scripts and faults are matched against the decoded path.
    FakeRequest request{.method = methodName(raw.method()),
                        .target = raw.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded),
                        .path = raw.url().path(),
                        .body = raw.body()};
    for (const auto& [name, value] : raw.headers()) request.headers.emplace_back(name, value);
    _deliver(std::make_shared<ResponderSink>(std::move(responder)), _decide(request));
}

// The handler runs before the fault is picked, so a dropped or delayed answer still leaves its
// effects in the fake, as when a server stores a change and the link then fails.
FakeCloud::Decision FakeCloud::_decide(const FakeRequest& request) {
    // Logged before the observer is called, so the observer already finds the request in
    // requests().
    _requests.push_back(request);
    if (_observer) _observer(request);

    FakeAnswer answer;
    // A scripted answer goes before any route, and the handler it replaces does not run, so
    // nothing that handler would change is changed. Used-up queues stay in the map, hence the test
    // for empty.
    if (auto scripted = _scripted.find(request.path); scripted != _scripted.end() && !scripted->second.empty()) {
        answer = std::move(scripted->second.front());
        scripted->second.pop_front();
    } else if (auto handler = _routes.find({request.method, request.path}); handler != _routes.end()) {
        answer = handler->second(request);
    } else if (auto prefixed = std::find_if(_prefixRoutes.begin(), _prefixRoutes.end(),
                                            [&](const auto& entry) {
                                                return std::get<0>(entry) == request.method &&
                                                       request.path.startsWith(std::get<1>(entry));
                                            });
               prefixed != _prefixRoutes.end()) {
        answer = std::get<2>(*prefixed)(request);
    } else {
        JsonMap body = JsonMap::object();
        body["code"] = "Route-Not-Found";
        body["message"] = "No route " + request.path.toStdString();
        answer = FakeAnswer::json(404, body);
    }

    FaultDecision fault;
    if (auto scripted = _scriptedFaults.find(request.path);
        scripted != _scriptedFaults.end() && !scripted->second.empty()) {
        // A queued fault does not advance the schedule, so the seeded draws keep their order for
        // the requests that follow.
        fault = scripted->second.front();
        scripted->second.pop_front();
    } else if (_faults) {
        fault = _faults->next();
    }
    std::optional<FakeAnswer> previous;
    // Read before the entry is overwritten with the fresh answer. If a path's answers are A, B, C
    // and the second request draws a repeat, the client gets A, A, C; if the third draws one too,
    // it gets B. A first request has nothing to repeat and gets its own answer.
    if (auto last = _lastAnswers.find(request.path); last != _lastAnswers.end()) previous = last->second;
    _lastAnswers[request.path] = answer;
    if (fault.fault == Fault::repeat && previous) answer = *previous;
    return Decision{.answer = std::move(answer), .fault = fault};
}

void FakeCloud::_deliver(std::shared_ptr<AnswerSink> sink, Decision decision) {
    FakeAnswer& answer = decision.answer;
    // Becomes null if the connection is destroyed while the answer waits.
    QPointer<QTcpSocket> socket = sink->socket();
    if (decision.fault.fault == Fault::drop) {
        // The answer has begun, so the client cannot take the closed connection for a stale one and resend.
        // Its head is whole, so a download is cut off in its body.
        sink->statusLine(answer.status);
        // An answer that declares its own Content-Length is cut off wherever its body ends.
        bool sized = false;
        for (const auto& [name, value] : answer.headers) {
            sized = sized || name.compare("content-length", Qt::CaseInsensitive) == 0;
            sink->header(name, value);
        }
        // Promises one byte more than is sent: a body of 100 bytes is declared as 101, so the
        // client sees it end too early.
        if (!sized) sink->header("Content-Length", QByteArray::number(answer.body.size() + 1));
        sink->body(answer.body);
        if (socket) socket->disconnectFromHost();
        return;
    }
    if (decision.fault.fault != Fault::delay) {
        writeAnswer(*sink, answer);
        return;
    }
    // The timer carries a number, not a reference to the entry, so a timeout after releaseDelayed
    // simply finds nothing.
    const std::uint64_t id = ++_delayCounter;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] { _answerDelayed(id); });
    // The timeout is delivered by the event loop, so even a delay of zero fires only after the
    // entry below is in place.
    timer->start(decision.fault.delay);
    _delayed.emplace(id, Delayed{.sink = std::move(sink),
                                 .socket = socket,
                                 .answer = std::move(answer),
                                 .timer = std::move(timer)});
}

void FakeCloud::_answerDelayed(std::uint64_t id) {
    const auto found = _delayed.find(id);
    if (found == _delayed.end()) return;
    // Taken out of the map before writing, so the answer no longer counts as pending and cannot be
    // sent twice.
    Delayed delayed = std::move(found->second);
    _delayed.erase(found);
    // The client may have given up and closed the connection meanwhile.
    if (delayed.socket && delayed.socket->state() == QAbstractSocket::ConnectedState) {
        writeAnswer(*delayed.sink, delayed.answer);
    }
    delayed.timer.release()->deleteLater();  // its timeout signal is still being delivered
}

// An answer whose client has left stays in pendingAnswers until its timer fires, but is not
// counted here.
std::size_t FakeCloud::awaitedAnswers() const {
    return static_cast<std::size_t>(std::count_if(_delayed.begin(), _delayed.end(), [](const auto& entry) {
        const QPointer<QTcpSocket>& socket = entry.second.socket;
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void FakeCloud::releaseDelayed() {
    // _answerDelayed erases entries, so the ids are gathered first instead of walking the map
    // while it changes. Answers leave in the order their delays were set up, whatever time each
    // had left.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, delayed] : _delayed) ids.push_back(id);
    for (const std::uint64_t id : ids) _answerDelayed(id);
}

}  // namespace pos::test
