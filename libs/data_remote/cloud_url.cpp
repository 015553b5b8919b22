/*
 * Accepts or refuses a cloud address by its scheme and, for plain HTTP, by whether its host is
 * this machine.
 */
#include "data_remote/cloud_url.h"

#include <string>

#include <QHostAddress>

#include "core_domain/errors.h"

namespace pos {

bool isLoopbackHost(const QString& host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    // Text that is no IP literal parses to a null address, so "localhost" is matched by name
    // above.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void requireSecureCloudUrl(const QUrl& url, std::string_view settingName) {
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return;
    if (scheme == "http" && isLoopbackHost(url.host())) return;
    throw FormatException(std::string(settingName) +
                          " must use HTTPS; plain HTTP is accepted only for this computer's own address.");
}

}  // namespace pos
