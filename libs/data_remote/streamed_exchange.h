#pragma once

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QIODevice;
class QTcpSocket;

namespace pos {

// One POST whose body is read from a device and written onto a connection of its own in large pieces. The network
// manager pulls an upload device 16 KiB at a time from the thread that owns it, one round trip between threads
// each, which for a backup of hundreds of megabytes cost several times what copying the file does. HTTP/1.1 over
// TLS for https; the answer is read whole (a declared length, chunked, or up to the close). Nothing is retried and
// no redirect is followed.
// With streamAnswer() a successful (2xx) answer's body is handed on piece by piece as it arrives instead, over a
// bounded socket buffer: a reader slower than the link holds the sender back by TCP flow control rather than the
// body queueing up in memory (the network manager's own thread buffers without bound). Refusals are read whole.
class StreamedExchange : public QObject {
    Q_OBJECT

public:
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;
    // What the socket may hold ahead of the peer, and what is read from the device at a time.
    static constexpr qint64 kPieceBytes = 1024 * 1024;
    static constexpr qint64 kInFlightBytes = 4 * kPieceBytes;
    static constexpr qint64 kHeadLimitBytes = 64 * 1024;
    // The answer is a small JSON object; a server that sends more is not the backup service.
    static constexpr qint64 kAnswerLimitBytes = 1024 * 1024;

    struct Outcome {
        // 0 when no whole answer came.
        int status = 0;
        QByteArray body{};
        bool timedOut = false;
        // The device failed or ended before its declared size.
        bool bodyUnreadable = false;
        // Why no whole answer came.
        QString error{};
        // The answer's header fields, set for a streamed answer when its head is in.
        std::vector<std::pair<QByteArray, QByteArray>> head{};
    };

    // `body` is open at its start and holds `bodyBytes`; `headers` go as given (Host and Content-Length are
    // added). The time-out is the longest wait for any progress, as the network manager's transfer time-out.
    StreamedExchange(QUrl url, Headers headers, QIODevice& body, qint64 bodyBytes, std::chrono::milliseconds timeout);
    ~StreamedExchange() override;

    // Before start(): a 2xx answer's body goes out through bodyPiece() instead of the outcome.
    void streamAnswer();
    void start();
    // Ends the exchange now (the reader gave up); the outcome says why.
    void cancel(const QString& error) { _fail(error); }
    bool isSettled() const { return _settled; }
    const Outcome& outcome() const { return _outcome; }

    enum class AnswerState { incomplete, whole, malformed };
    // Reads an HTTP/1.1 answer from the bytes received so far (interim 1xx answers skipped); `closed` when the
    // peer has closed, which ends an answer without a length.
    static AnswerState parseAnswer(const QByteArray& bytes, bool closed, Outcome& outcome);

    // A header field of the outcome's head, any letter case; empty when absent.
    QByteArray headerField(const char* name) const;

    struct FinalHead {
        int status = 0;
        qsizetype bodyAt = 0;
        qint64 length = -1;
        bool chunked = false;
        std::vector<std::pair<QByteArray, QByteArray>> fields{};
    };
    static AnswerState readFinalHead(const QByteArray& bytes, bool closed, FinalHead& head);

signals:
    // A streamed answer's head is in (outcome().status and outcome().head are set).
    void answerHead();
    // The next decoded piece of a streamed answer's body; valid during the call only.
    void bodyPiece(const char* data, qint64 size);
    void settled();

private:
    void _send();
    void _receive();
    void _closed();
    // A streamed body: reads what the socket holds and hands it on decoded.
    // A whole 2xx head of a streamed answer: the body from here on is handed on; false otherwise.
    bool _enterBody();
    void _readBody();
    void _feed(const char* data, qint64 size);
    // A line of chunked framing from `data`; false while it is still incomplete.
    bool _chunkLine(const char*& data, qint64& size, QByteArray& line);
    void _fail(const QString& error, bool timedOut = false);
    void _settle();

    QUrl _url;
    Headers _headers;
    QIODevice& _body;
    qint64 _bodyLeft = 0;
    QTimer _idle;
    std::unique_ptr<QTcpSocket> _socket;
    bool _headSent = false;
    bool _settled = false;
    QByteArray _piece;
    QByteArray _answer;
    Outcome _outcome;
    enum class Framing { length, toClose, chunked };
    enum class ChunkPart { size, data, dataEnd, trailer };
    bool _streamAnswer = false;
    bool _inBody = false;
    Framing _framing = Framing::toClose;
    ChunkPart _chunkPart = ChunkPart::size;
    qint64 _answerLeft = 0;
    QByteArray _line;
    QByteArray _inPiece;
};

}  // namespace pos
