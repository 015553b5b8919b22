/*
 * Turns a client's settings into Qt requests and lends out the access manager that sends them.
 * requestFor checks the base URL and resolves a route, then hands over to requestForUrl, which
 * adds the time-out, fixed headers and token. Callers send the result through network().
 */
#include "data_remote/cloud_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_remote/api_endpoint.h"
#include "data_remote/cloud_url.h"

namespace pos {

CloudHttpClient::CloudHttpClient(std::string name, CloudClientSettings settings)
    : _name(std::move(name)), _settings(std::move(settings)) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
CloudHttpClient::~CloudHttpClient() = default;

QNetworkAccessManager& CloudHttpClient::network() {
    if (!_network) {
        _network = std::make_unique<QNetworkAccessManager>();
        _network->setTransferTimeout(static_cast<int>(_settings.timeout.count()));
    }
    return *_network;
}

QNetworkRequest CloudHttpClient::requestFor(const QString& path) const {
    if (!_settings.baseUrl) throw StateError(_name + " is not configured.");
    // Checked before the route is resolved, so an insecure base URL fails before the access token
    // is asked for.
    if (!_settings.allowPlainHttp) requireSecureCloudUrl(*_settings.baseUrl, _name);
    return requestForUrl(resolveApiRequestUri(*_settings.baseUrl, path.toStdString()));
}

QNetworkRequest CloudHttpClient::requestForUrl(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(_settings.timeout.count()));
    // Over plain HTTP the client would ask to upgrade a GET to cleartext HTTP/2, which the register's own
    // servers (and the loopback test servers) do not speak; HTTPS negotiates it instead.
    if (request.url().scheme() == "http") request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto& [key, value] : _settings.headers) {
        request.setRawHeader(QByteArray::fromStdString(key), QByteArray::fromStdString(value));
    }
    // Runs after the fixed headers, so a non-blank token replaces an authorization entry among
    // them, while a blank one leaves that entry in place.
    if (_settings.accessToken) {
        const std::string token = text::trim(_settings.accessToken());
        if (!token.empty()) request.setRawHeader("authorization", QByteArray::fromStdString("Bearer " + token));
    }
    return request;
}

}  // namespace pos
