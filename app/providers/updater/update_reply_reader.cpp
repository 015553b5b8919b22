/*
 * Turns the signals of a QNetworkReply into one ordered run: head check, body pieces, a single
 * settlement. A single-shot timer first limits the wait for the head, then the gap between
 * arrivals. Exceptions from either callback are caught and kept for result() to rethrow. The reply
 * is held by reference, so it must outlive the reader.
 */
#include "providers/updater/update_reply_reader.h"

#include <QNetworkReply>
#include <stdexcept>

namespace pos {

namespace {
constexpr qint64 kReadPieceBytes = 1024 * 1024;
}

int httpStatusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

UpdateReplyReader::UpdateReplyReader(QNetworkReply& reply, std::chrono::milliseconds headTimeout,
                                     std::chrono::milliseconds chunkTimeout, HeadCheck onHead, ChunkSink onChunk)
    : _reply(reply), _chunkTimeout(chunkTimeout), _onHead(std::move(onHead)), _onChunk(std::move(onChunk)) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _fail(std::make_exception_ptr(std::runtime_error(_headAccepted ? "The update answer stalled."
                                                                       : "The update answer did not begin in time.")));
    });
    connect(&_reply, &QNetworkReply::metaDataChanged, this, [this] {
        try {
            _acceptHead();
        } catch (...) {
            _fail(std::current_exception());
        }
    });
    connect(&_reply, &QNetworkReply::readyRead, this, &UpdateReplyReader::_onReadyRead);
    connect(&_reply, &QNetworkReply::finished, this, &UpdateReplyReader::_onFinished);
    _timer.start(headTimeout);
    // A reply that finished earlier emits no further signals, so it is handled here. settled()
    // then fires inside the constructor, before a caller can connect; isSettled() tells that case.
    if (_reply.isFinished()) _onFinished();
}

UpdateReplyReader::~UpdateReplyReader() {
    _reply.disconnect(this);
    if (!_reply.isFinished()) _reply.abort();
}

void UpdateReplyReader::result() const {
    if (_failure) std::rethrow_exception(_failure);
}

bool UpdateReplyReader::_acceptHead() {
    if (_headAccepted) return true;
    if (httpStatusOf(_reply) == 0) return false;
    // Set before the check runs, so onHead is called once even if it throws.
    _headAccepted = true;
    _onHead(_reply);
    _timer.start(_chunkTimeout);
    return true;
}

void UpdateReplyReader::_onReadyRead() {
    if (_settled) return;
    try {
        if (!_acceptHead()) return;
        _timer.start(_chunkTimeout);
        while (!_settled && _reply.bytesAvailable() > 0) _onChunk(_reply.read(kReadPieceBytes));
    } catch (...) {
        _fail(std::current_exception());
    }
}

void UpdateReplyReader::_onFinished() {
    if (_settled) return;
    try {
        if (!_acceptHead()) {
            throw std::runtime_error("The update answer was lost: " + _reply.errorString().toStdString());
        }
        while (!_settled && _reply.bytesAvailable() > 0) _onChunk(_reply.read(kReadPieceBytes));
        if (_settled) return;
        // Checked after the remaining bytes are handed on, so onChunk gets the buffered tail even
        // of a reply that ended in an error.
        if (_reply.error() != QNetworkReply::NoError) {
            throw std::runtime_error("The update answer was cut off: " + _reply.errorString().toStdString());
        }
        _settle();
    } catch (...) {
        _fail(std::current_exception());
    }
}

void UpdateReplyReader::_fail(std::exception_ptr failure) {
    if (_settled) return;
    _failure = failure;
    // abort() emits finished(); disconnecting first keeps _onFinished from running inside this
    // call and settling a second time.
    _reply.disconnect(this);
    if (!_reply.isFinished()) _reply.abort();
    _settle();
}

void UpdateReplyReader::_settle() {
    _settled = true;
    _timer.stop();
    emit settled();
}

}  // namespace pos
