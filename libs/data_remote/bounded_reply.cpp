/*
 * Sends one HTTP request through Qt and returns the whole answer, or throws a typed failure when
 * it is too large, too late or lost. sendBounded creates the reply and attaches a reader, which
 * gathers the body piece by piece and aborts the reply when a limit is passed. The reader records
 * its reason before aborting, and sendBounded looks at that reason before it looks at Qt's error
 * code.
 */
#include "data_remote/bounded_reply.h"

#include <qcoro/qcoronetworkreply.h>

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace pos {

namespace {

constexpr qint64 kReadAhead = 256 * 1024;

// Deletion is deferred because the coroutine may resume inside one of the reply's own signals,
// where deleting it directly would pull the object from under its caller. The reader goes with it
// as its child.
struct BoundedReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply) return;
        reply->disconnect();
        reply->deleteLater();
    }
};

BoundedReplyFailure::Kind boundedFailureKind(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::TimeoutError:
        // Qt reports an expired transfer time-out as a cancelled operation, so both codes mean a
        // timeout. The reader's own aborts never get here, as sendBounded handles the cut first.
        case QNetworkReply::OperationCanceledError: return BoundedReplyFailure::Kind::timeout;
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::UnknownContentError: return BoundedReplyFailure::Kind::protocol;
        default: return BoundedReplyFailure::Kind::socket;
    }
}

}  // namespace

BoundedReplyReader::BoundedReplyReader(QNetworkReply& reply, std::int64_t byteLimit,
                                       std::chrono::milliseconds deadline)
    : QObject(&reply), _reply(reply), _byteLimit(byteLimit) {
    // The network stack stops reading while this much waits unread, so an answer arriving faster than the
    // reply's thread takes it does not pile up there either.
    _reply.setReadBufferSize(kReadAhead);
    connect(&reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant declared = _reply.header(QNetworkRequest::ContentLengthHeader);
        if (_cut == Cut::none && declared.isValid() && declared.toLongLong() > _byteLimit) {
            // Set before abort(), which can emit finished at once; the waiting side must already
            // find the reason.
            _cut = Cut::tooLarge;
            _reply.abort();
        }
    });
    connect(&reply, &QNetworkReply::readyRead, this, [this] { _collect(); });
    if (deadline > std::chrono::milliseconds::zero()) {
        _deadline.setSingleShot(true);
        connect(&_deadline, &QTimer::timeout, this, [this] {
            if (_cut != Cut::none || _reply.isFinished()) return;
            _cut = Cut::deadline;
            _reply.abort();
        });
        _deadline.start(deadline);
    }
}

void BoundedReplyReader::_collect() {
    if (_cut != Cut::none) return;
    // The waiting bytes are counted before they are copied: with a limit of 10, 7 held and 4
    // waiting make 11 and the answer is cut, while exactly 10 passes.
    if (_body.size() + _reply.bytesAvailable() > _byteLimit) {
        _cut = Cut::tooLarge;
        _body.clear();
        _reply.abort();
        return;
    }
    _body += _reply.readAll();
}

BoundedReplyReader::Cut BoundedReplyReader::finish() {
    _deadline.stop();
    // Bytes that came with the end of the reply may not have been collected yet, and they can
    // still push the body over the limit.
    if (_reply.bytesAvailable() > 0) _collect();
    // A deadline cut leaves a partial body, which must not pass for a whole one.
    if (_cut != Cut::none) _body.clear();
    return _cut;
}

QCoro::Task<BoundedReply> sendBounded(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
                                      QByteArray body, std::int64_t byteLimit, std::chrono::milliseconds deadline) {
    std::unique_ptr<QNetworkReply, BoundedReplyDeleter> reply(network.sendCustomRequest(request, method, body));
    QNetworkReply* raw = reply.get();
    // Not a leak: the reply is the reader's parent and deletes it.
    BoundedReplyReader* reader = new BoundedReplyReader(*raw, byteLimit, deadline);
    if (!raw->isFinished()) co_await qCoro(raw).waitForFinished();
    // The cut is judged before the network error, because an abort by the reader looks like a
    // cancelled operation and an oversized answer would otherwise be reported as a timeout.
    switch (reader->finish()) {
        case BoundedReplyReader::Cut::tooLarge:
            throw BoundedReplyFailure(BoundedReplyFailure::Kind::tooLarge, "answer exceeded the size limit");
        case BoundedReplyReader::Cut::deadline:
            throw BoundedReplyFailure(BoundedReplyFailure::Kind::timeout, "answer still arriving at the deadline");
        case BoundedReplyReader::Cut::none: break;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    // With a status line, content, server and request errors (400 reads as an invalid operation) are whole answers
    // of their own status; a connection that broke or a body that could not be parsed lost the answer.
    const bool lost = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
                      error == QNetworkReply::ProtocolFailure;
    if (lost || !status.isValid()) {
        throw BoundedReplyFailure(boundedFailureKind(error), raw->errorString().toStdString());
    }
    BoundedReply answer{.status = status.toInt(), .body = reader->takeBody()};
    for (const auto& [name, value] : raw->rawHeaderPairs()) {
        answer.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    co_return answer;
}

}  // namespace pos
