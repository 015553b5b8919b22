#include "data_remote/request_thread.h"

#include <QMetaObject>
#include <QNetworkAccessManager>

namespace pos {

void RequestThread::Call::abort() {
    if (!_context) return;
    QMetaObject::invokeMethod(
        _context.data(),
        [self = shared_from_this()] {
            self->_abortAsked = true;
            if (self->_reply) self->_reply->abort();
        },
        Qt::QueuedConnection);
}

RequestThread::RequestThread() : _context(std::make_unique<QObject>()) {
    _thread.setObjectName(QStringLiteral("remote requests"));
    _context->moveToThread(&_thread);
    _thread.start();
    // Posted work runs in order: the pool is there before the first request.
    _post([this] { _network = new QNetworkAccessManager(); });
}

RequestThread::~RequestThread() {
    QMetaObject::invokeMethod(
        _context.get(),
        [this] {
            // Each reader runs, so nobody waits for good on a request that will never end.
            for (QNetworkReply* reply : _network->findChildren<QNetworkReply*>()) {
                if (reply->isRunning()) reply->abort();
            }
            delete _network;
            _network = nullptr;
        },
        Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
}

void RequestThread::_post(std::function<void()> work) {
    QMetaObject::invokeMethod(_context.get(), std::move(work), Qt::QueuedConnection);
}

QNetworkReply* RequestThread::_send(const QNetworkRequest& request, const std::shared_ptr<Call>& call) {
    QNetworkReply* reply = _network->get(request);
    call->_reply = reply;
    return reply;
}

}  // namespace pos
