#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>

class QNetworkReply;

namespace pos {

// Reads one answer of the release host as it arrives: the head goes to `onHead` (which throws to refuse it), each
// body chunk to `onChunk` (which throws to stop). No head within the head time-out, or no chunk within the chunk
// time-out, fails it; any failure aborts the reply at once, so nothing more is read. settled() once, at the end.
class UpdateReplyReader : public QObject {
    Q_OBJECT
public:
    using HeadCheck = std::function<void(QNetworkReply&)>;
    using ChunkSink = std::function<void(const QByteArray&)>;

    UpdateReplyReader(QNetworkReply& reply, std::chrono::milliseconds headTimeout,
                      std::chrono::milliseconds chunkTimeout, HeadCheck onHead, ChunkSink onChunk);
    ~UpdateReplyReader() override;

    bool isSettled() const { return _settled; }
    // After settled(): returns, or rethrows the failure.
    void result() const;

signals:
    void settled();

private:
    bool _acceptHead();
    void _onReadyRead();
    void _onFinished();
    void _fail(std::exception_ptr failure);
    void _settle();

    QNetworkReply& _reply;
    std::chrono::milliseconds _chunkTimeout;
    HeadCheck _onHead;
    ChunkSink _onChunk;
    QTimer _timer;
    bool _headAccepted = false;
    bool _settled = false;
    std::exception_ptr _failure{};
};

// The HTTP status of the answer, 0 before its head.
int httpStatusOf(const QNetworkReply& reply);

}  // namespace pos
