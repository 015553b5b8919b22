#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_remote/cloud_http_client.h"
#include "sync_engine/port/remote_sync_errors.h"

class QNetworkReply;
class QNetworkRequest;

// The JSON request and answer of the typed cloud clients (provisioning, duplicate resolution, shop recovery):
// one request on the client's own pool and time-out, the whole answer read as strict UTF-8, nothing retried.
// Answers are read as they arrive, within the client's response byte limit (kAnswerByteLimit when it sets none)
// and its answer deadline for the whole request.
namespace pos {
class BoundedReplyReader;
}

namespace pos::cloud_json {

inline constexpr std::int64_t kAnswerByteLimit = 1024 * 1024;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Answer {
    std::int64_t status = 0;
    std::string body{};
    // The request URI without user info, as failure texts carry it.
    std::string uri{};

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Sends the request (a body is sent as JSON with its content type). A lost connection or a time-out (the
// deadline's too) raises RemoteTransportException naming the client; an answer that is not UTF-8 or grows past the
// limit raises FormatException.
QCoro::Task<Answer> exchange(CloudHttpClient& client, QByteArray method, std::string route,
                             std::optional<std::string> body, Headers headers = {});

// The same for a request already made (an absolute endpoint outside the API base), on the client's pool.
QCoro::Task<Answer> exchangeRequest(CloudHttpClient& client, QNetworkRequest request, QByteArray method,
                                    std::optional<std::string> body, Headers headers = {});

// The answer of a finished reply, read by its reader: the same failures as exchange().
Answer readAnswer(const CloudHttpClient& client, QNetworkReply& reply, BoundedReplyReader& reader, const QUrl& url);
// The failure of a reply whose answer was lost (dropped connection, time-out), without the URL's user info.
RemoteTransportException transportFailure(const CloudHttpClient& client, QNetworkReply& reply, const QUrl& url);
// The same for an answer read by other means: a lost one by its error text, a whole one by its status and body.
RemoteTransportException transportFailure(const CloudHttpClient& client, const QString& error, bool timedOut,
                                          const QUrl& url);
Answer answerOf(const CloudHttpClient& client, int status, const QByteArray& body, const QUrl& url);
// Whether the reply finished without a whole answer.
bool answerLost(QNetworkReply& reply);

// The trimmed text of a string member that is not blank; none otherwise (also for no object).
std::optional<std::string> readText(const JsonMap* object, std::string_view key);
// An integer member: an integer as is, another number truncated toward zero, a decimal text parsed; none
// otherwise.
std::optional<std::int64_t> readInteger(const JsonMap* object, std::string_view key);
// A string member parsed as an ISO-8601 date-time and taken as UTC; none when absent, not a text or unparsable.
std::optional<DateTime> readUtc(const JsonMap* object, std::string_view key);
// The member when it is an object, else null.
const JsonMap* objectMember(const JsonMap* object, std::string_view key);

// The answer text with every token member, at any depth, replaced by "[redacted]": the raw answer is archived
// in the synced history, the token travels only in its own field. Text that is not JSON is returned as is.
std::string redactTokens(const std::string& body);

}  // namespace pos::cloud_json
