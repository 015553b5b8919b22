#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

namespace pos {

// Reads a reply's answer as it arrives. An answer that declares or grows past its byte limit is abandoned at once,
// never held whole; one still arriving when the deadline for the whole request passes is cut (a transfer time-out
// restarts on every byte, so a trickling answer never meets it). The reader is the reply's child, on its thread.
class BoundedReplyReader : public QObject {
public:
    enum class Cut { none, tooLarge, deadline };

    // Attach before the event loop runs again, so no byte escapes the count. A zero deadline sets none.
    BoundedReplyReader(QNetworkReply& reply, std::int64_t byteLimit, std::chrono::milliseconds deadline);

    // Once the reply finished: takes what is left to read, and tells why the answer was cut, if it was.
    Cut finish();
    // After finish(): the body of an answer that was not cut.
    QByteArray takeBody() { return std::move(_body); }

private:
    void _collect();

    QNetworkReply& _reply;
    std::int64_t _byteLimit;
    QByteArray _body;
    Cut _cut = Cut::none;
    QTimer _deadline;
};

// A whole answer read within a size cap.
struct BoundedReply {
    int status = 0;
    QByteArray body{};
    // The answer's header lines as received.
    std::vector<std::pair<std::string, std::string>> headers{};
};

// Why no whole answer arrived. The caller words it for its own transport.
class BoundedReplyFailure : public std::runtime_error {
public:
    enum class Kind { timeout, socket, protocol, tooLarge };
    BoundedReplyFailure(Kind kind, const std::string& detail) : std::runtime_error(detail), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// Sends the request and reads its answer with a BoundedReplyReader. The request's transfer time-out bounds every
// wait; a deadline, when given, the whole request.
QCoro::Task<BoundedReply> sendBounded(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
                                      QByteArray body, std::int64_t byteLimit,
                                      std::chrono::milliseconds deadline = std::chrono::milliseconds::zero());

}  // namespace pos
