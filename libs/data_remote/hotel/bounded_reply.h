#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QNetworkRequest>

class QNetworkAccessManager;

namespace pos {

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

// Sends the request and reads its answer as it arrives; an answer that declares or grows past `byteLimit` bytes is
// abandoned at once, never held whole. The request's transfer time-out bounds every wait.
QCoro::Task<BoundedReply> sendBounded(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
                                      QByteArray body, std::int64_t byteLimit);

}  // namespace pos
