#pragma once

#include <string>
#include <string_view>

#include <QUrl>

// Every cloud client turns a route such as "/sync/push" into a URI below the "api" segment of its configured base
// URI; the base keeps its scheme, user info, host, port and any folder in front of "api".
namespace pos {

// For a bare path. FormatException before any network activity for a base without scheme or host, an empty
// route, a route with an origin, query or fragment, or a route that names nothing below /api.
QUrl resolveApiEndpoint(const QUrl& base, std::string_view route);
// For a route that may carry a query, which then replaces the base's. A route naming another host or scheme
// is refused: "API request route must stay on the configured API origin.".
QUrl resolveApiRequestUri(const QUrl& base, std::string_view route);

// The URI as failure texts carry it: without user info, which may hold a password.
std::string uriForFailureText(const QUrl& uri);

}  // namespace pos
