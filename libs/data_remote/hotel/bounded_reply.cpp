/*
 * Sends one request and collects its answer under a byte limit. The signal handlers gather data
 * and abort the reply once it is too large, while the coroutine waits for the end. It then decides
 * between a whole answer, whatever its HTTP status, and a BoundedReplyFailure with its kind.
 */
#include "data_remote/hotel/bounded_reply.h"

#include <qcoro/qcoronetworkreply.h>

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace pos {

namespace {

// The handlers capture locals of the coroutine, so they are disconnected before the reply is left
// to the event loop for deletion.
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
        // Qt can report an expired transfer time-out as a cancelled operation, so both count as
        // timeout.
        case QNetworkReply::OperationCanceledError: return BoundedReplyFailure::Kind::timeout;
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
        case QNetworkReply::ProtocolFailure:
        case QNetworkReply::UnknownContentError: return BoundedReplyFailure::Kind::protocol;
        default: return BoundedReplyFailure::Kind::socket;
    }
}

}  // namespace

QCoro::Task<BoundedReply> sendBounded(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
                                      QByteArray body, std::int64_t byteLimit) {
    std::unique_ptr<QNetworkReply, BoundedReplyDeleter> reply(network.sendCustomRequest(request, method, body));
    QNetworkReply* raw = reply.get();
    QByteArray collected;
    bool tooLarge = false;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] {
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLarge && declared.isValid() && declared.toLongLong() > byteLimit) {
            // Set before abort(), which can emit signals at once; the readyRead handler then
            // returns early.
            tooLarge = true;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        if (tooLarge) return;
        // With a limit of 1000, 900 bytes held and 200 waiting make 1100 and abort; exactly 1000
        // passes.
        if (collected.size() + raw->bytesAvailable() > byteLimit) {
            tooLarge = true;
            raw->abort();
            return;
        }
        collected += raw->readAll();
    });
    if (!raw->isFinished()) co_await qCoro(raw).waitForFinished();
    if (!tooLarge && raw->bytesAvailable() > 0) {
        if (collected.size() + raw->bytesAvailable() > byteLimit) {
            tooLarge = true;
        } else {
            collected += raw->readAll();
        }
    }
    // Checked before the reply's error, since our own abort() would otherwise read as a timeout.
    if (tooLarge) throw BoundedReplyFailure(BoundedReplyFailure::Kind::tooLarge, "answer exceeded the size limit");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    // With a status line, content, server and request errors (400 reads as an invalid operation) are whole answers
    // of their own status; a connection that broke or a body that could not be parsed lost the answer.
    const bool lost = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
                      error == QNetworkReply::ProtocolFailure;
    // A 404 with a status line goes on and is returned as an answer; a refused connection throws
    // as socket.
    if (lost || !status.isValid()) {
        throw BoundedReplyFailure(boundedFailureKind(error), raw->errorString().toStdString());
    }
    BoundedReply answer{.status = status.toInt(), .body = std::move(collected)};
    for (const auto& [name, value] : raw->rawHeaderPairs()) {
        answer.headers.emplace_back(name.toStdString(), value.toStdString());
    }
    co_return answer;
}

}  // namespace pos
