#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/cloud_http_client.h"
#include "sync_engine/port/remote_operation_cancellation.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/port/sync_port_records.h"

class QNetworkReply;

namespace pos {

class RequestThread;

// A push the other side acknowledged with a receipt that proves this exact mutation.
struct RemotePushResponse {
    std::int64_t statusCode = 0;
    std::string body{};
    DateTime syncedAt{};
    std::string receiptId{};
};

// The JSON-over-HTTP client of the sync protocol: pull a page, push one mutation, list receipts of earlier
// pushes. Every success answer is validated whole; nothing is retried here. One client may have several calls
// in flight, each owning its request; the client must outlive them (the sync port holds it for each call).
class HttpRemoteBackend {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Extra headers of one request, from its method, URI and exact body text (LAN proof headers).
    using HeaderProvider = std::function<Headers(const std::string& method, const std::string& uri,
                                                 const std::string& body)>;

    // One answer as received, before any reading of it.
    struct ReceivedAnswer {
        std::int64_t statusCode = 0;
        const std::string& body;
        const Headers& headers;
        const std::string& uri;
    };
    // Checks each answer against the headers its request was sent with (LAN answer signatures); throws to
    // refuse the answer.
    using AnswerCheck = std::function<void(const Headers& sentHeaders, const ReceivedAnswer& answer)>;

    static constexpr std::chrono::milliseconds kDefaultTimeout{std::chrono::seconds(8)};

    // How much of each kind of answer is read, and how long a whole request may take: the transfer time-out
    // restarts on every byte, so it alone never cuts an answer that trickles in. Nothing past a limit is held.
    struct AnswerLimits {
        std::int64_t pullBytes = 32 * 1024 * 1024;
        std::int64_t pushBytes = 1024 * 1024;
        std::int64_t receiptListBytes = 8 * 1024 * 1024;
        std::chrono::milliseconds deadline{std::chrono::seconds(90)};
    };

    HttpRemoteBackend(QUrl baseUrl, Headers defaultHeaders, HeaderProvider headerProvider = {},
                      std::chrono::milliseconds timeout = kDefaultTimeout);
    // The client of a Main register on the LAN: plain HTTP to its address, every answer checked.
    HttpRemoteBackend(QUrl baseUrl, Headers defaultHeaders, HeaderProvider headerProvider, AnswerCheck answerCheck,
                      std::chrono::milliseconds timeout = kDefaultTimeout);
    ~HttpRemoteBackend();

    QCoro::Task<RemotePullResponse> pull(RemotePullRequest request,
                                         std::shared_ptr<RemoteOperationCancellation> cancellation = nullptr);
    QCoro::Task<RemotePushResponse> push(RemoteSyncRequest request,
                                         std::shared_ptr<RemoteOperationCancellation> cancellation = nullptr);
    QCoro::Task<RemoteReceiptListResponse> listReceipts(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation = nullptr);

    // The pull route with its query, values percent-encoded as URI components.
    static std::string pullRoute(const RemotePullRequest& request);

    // For requests sent from now on (tests shorten them).
    void setAnswerLimits(const AnswerLimits& limits) { _limits = limits; }

private:
    struct Exchange {
        std::int64_t statusCode = 0;
        std::string body{};
        std::optional<std::string> requestId{};
        std::optional<std::string> syncReceiptId{};
        std::optional<std::string> syncedAt{};
        std::string uri{};
    };

    // A request ready to leave, with the headers it carries.
    struct Prepared {
        QNetworkRequest request;
        std::string uri{};
        Headers sentHeaders{};
    };
    // What a finished reply held, read on the thread the reply lives on.
    struct ReplyAnswer;
    struct PageAnswer;

    Prepared _prepare(const QByteArray& method, const std::string& route, const std::optional<std::string>& body);
    // The checks every answer passes on the asking thread: a lost answer, UTF-8, the answer check.
    Exchange _accept(const ReplyAnswer& answer, const Prepared& prepared, bool aborted) const;
    QCoro::Task<Exchange> _exchange(QByteArray method, std::string route, std::optional<std::string> body,
                                    std::int64_t byteLimit, std::shared_ptr<RemoteOperationCancellation> cancellation);
    static void _throwIfRejected(const Exchange& exchange);

    CloudHttpClient _client;
    // Pull pages are asked for and read there, so reading a page overlaps the caller's work; made on first pull.
    std::unique_ptr<RequestThread> _pullThread;
    HeaderProvider _headerProvider;
    AnswerCheck _answerCheck;
    AnswerLimits _limits;
};

}  // namespace pos
