#pragma once

#include <qcoro/qcorotask.h>

#include <QUrl>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/offline_support_pass.h"

namespace pos {

class CloudHttpClient;

// What the redeemer and the status port share: the support routes' URL and transport rule, the one POST exchange
// and the readers of the authority's answers.
namespace support_wire {

// The base URI's text with a trailing "/", and the route resolved against it as a relative reference: a base
// whose path is /api gives /api/<route>.
QUrl resolveApiPath(const QUrl& base, std::string_view route);
// HTTPS, or plain HTTP to this computer only (localhost, 127.0.0.1, ::1); otherwise
// OnlineNelbarSupportRedeemException before any connection.
void requireSafeSupportTransport(const QUrl& url);
// The route below the client's base URI, transport rule applied. StateError "<client> is not configured." without
// a base URI.
QUrl supportRouteUrl(const CloudHttpClient& client, std::string_view route);

// tenantId, storeId, branchId and deviceId of the register, in that order; never the organisation.
JsonMap targetBoundary(const OfflineSupportPassBoundary& boundary);

// The exchange lost its answer. requestWritten tells a failure to reach the authority from one waiting for it;
// networkError is already folded to one safe line.
struct TransportFailure : std::runtime_error {
    TransportFailure(bool written, const std::string& error) : std::runtime_error(error), requestWritten(written) {}
    bool requestWritten;
};

struct Answer {
    int status = 0;
    // The decoded object; none for a blank body, text that is not JSON, or JSON that is no object.
    std::optional<JsonMap> object{};

    bool ok() const { return status >= 200 && status <= 299; }
    // The body's "message" when it is a non-blank text of at most 600 characters, trimmed.
    std::optional<std::string> errorMessage() const;
};

// One JSON POST on the client's pool within its time-out. Throws TransportFailure when no answer came, and an
// OnlineNelbarSupportRedeemException (a decoding error) for a body that is not valid UTF-8.
QCoro::Task<Answer> post(CloudHttpClient& client, QUrl url, JsonMap body);

// Answer members. Each failure is OnlineNelbarSupportRedeemException "Nelbar support authority returned an
// invalid <key>.".
std::string requiredText(const JsonMap& object, const std::string& key, std::size_t maxLength);
std::optional<std::string> optionalText(const JsonMap& object, const std::string& key, std::size_t maxLength);
DateTime requiredUtc(const JsonMap& object, const std::string& key);
std::optional<DateTime> optionalUtc(const JsonMap& object, const std::string& key);

}  // namespace support_wire
}  // namespace pos
