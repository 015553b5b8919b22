#pragma once

#include <string_view>

#include <QUrl>

namespace pos {

// Cloud calls carry the register's bearer token, so they go over HTTPS; plain HTTP is accepted only for a
// loopback host (a developer's or a test's own server). Throws FormatException naming the setting otherwise.
void requireSecureCloudUrl(const QUrl& url, std::string_view settingName);
bool isLoopbackHost(const QString& host);

}  // namespace pos
