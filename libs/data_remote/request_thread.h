#pragma once

#include <QFuture>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "data_remote/bounded_reply.h"

class QNetworkAccessManager;

namespace pos {

// A thread of its own with its own connection pool: a request sent there is answered and its answer read there as
// soon as it arrives, while the thread that asked goes on with its own work (a drain writing the page before).
class RequestThread {
public:
    // One request sent there; abort() may be called from the asking thread at any time, also after the end.
    class Call : public std::enable_shared_from_this<Call> {
    public:
        void abort();

    private:
        friend class RequestThread;
        QPointer<QObject> _context;
        // Touched on the request thread only.
        QPointer<QNetworkReply> _reply;
        bool _abortAsked = false;
    };

    RequestThread();
    // Aborts the requests still out (their readers run) and ends the thread.
    ~RequestThread();
    RequestThread(const RequestThread&) = delete;
    RequestThread& operator=(const RequestThread&) = delete;

    // Sends the GET there, its answer read as it arrives within the limit and the deadline (BoundedReplyReader);
    // `read` runs there with the finished reply and its reader, and what it returns is the future's result.
    template <class Result>
    QFuture<Result> get(QNetworkRequest request, std::int64_t byteLimit, std::chrono::milliseconds deadline,
                        std::function<Result(QNetworkReply&, BoundedReplyReader&)> read,
                        const std::shared_ptr<Call>& call);

private:
    // Runs on the thread, in order.
    void _post(std::function<void()> work);
    QNetworkReply* _send(const QNetworkRequest& request, const std::shared_ptr<Call>& call);

    QThread _thread;
    std::unique_ptr<QObject> _context;
    // Made and deleted on the thread.
    QNetworkAccessManager* _network = nullptr;
};

template <class Result>
QFuture<Result> RequestThread::get(QNetworkRequest request, std::int64_t byteLimit, std::chrono::milliseconds deadline,
                                   std::function<Result(QNetworkReply&, BoundedReplyReader&)> read,
                                   const std::shared_ptr<Call>& call) {
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    call->_context = _context.get();
    _post([this, request, byteLimit, deadline, read = std::move(read), call, promise] {
        QNetworkReply* reply = _send(request, call);
        auto* reader = new BoundedReplyReader(*reply, byteLimit, deadline);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, reader, read, promise] {
            try {
                promise->addResult(read(*reply, *reader));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
            reply->deleteLater();
        });
        if (call->_abortAsked) reply->abort();
    });
    return future;
}

}  // namespace pos
