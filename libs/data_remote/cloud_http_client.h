#pragma once

#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;

namespace pos {

struct CloudClientSettings {
    // Nullopt when no cloud API is configured: the client then refuses every request before any network activity.
    std::optional<QUrl> baseUrl{};
    std::chrono::milliseconds timeout{};
    std::vector<std::pair<std::string, std::string>> headers{};
    // Asked at each request; a non-blank answer becomes "authorization: Bearer <token>".
    std::function<std::string()> accessToken{};
    std::optional<std::int64_t> responseByteLimit{};
    // Plain HTTP to any host: only for the shop's Main register on the LAN, whose answers are signed instead.
    bool allowPlainHttp = false;
    // For the whole of one JSON request and its answer; the time-out above restarts on every byte.
    std::chrono::milliseconds answerDeadline{std::chrono::seconds(120)};
};

// One cloud client's own HTTP connection pool, base URL, time-out and fixed headers. The typed cloud clients build
// their requests here, so no request leaves without a configured, secure base URL and a time-out.
class CloudHttpClient {
public:
    CloudHttpClient(std::string name, CloudClientSettings settings);
    ~CloudHttpClient();
    CloudHttpClient(const CloudHttpClient&) = delete;
    CloudHttpClient& operator=(const CloudHttpClient&) = delete;

    const std::string& name() const { return _name; }
    const CloudClientSettings& settings() const { return _settings; }
    bool isConfigured() const { return _settings.baseUrl.has_value(); }
    // The request for a route below the base URL's "api" segment (a query may follow), with the time-out and
    // headers. Route failures are FormatExceptions. Throws StateError
    // "<name> is not configured." without a base URL, and FormatException for a base URL that is not secure.
    QNetworkRequest requestFor(const QString& path) const;
    // The request for a URL the caller resolved and checked itself, with the time-out and headers.
    QNetworkRequest requestForUrl(const QUrl& url) const;
    // Made on first use, so a client that never sends opens no pool.
    QNetworkAccessManager& network();

private:
    std::string _name;
    CloudClientSettings _settings;
    std::unique_ptr<QNetworkAccessManager> _network;
};

}  // namespace pos
