#include "data_remote/api_endpoint.h"

#include <QStringList>

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {

namespace {

QStringList decodedSegments(const QString& encodedPath) {
    QStringList segments;
    for (const QString& segment : encodedPath.split('/', Qt::SkipEmptyParts)) {
        segments << QUrl::fromPercentEncoding(segment.toUtf8());
    }
    return segments;
}

}  // namespace

QUrl resolveApiEndpoint(const QUrl& base, std::string_view route) {
    if (base.scheme().isEmpty() || base.host().isEmpty()) throw FormatException("API base URI must be absolute.");
    const std::string trimmed = text::trim(route);
    if (trimmed.empty()) throw FormatException("API route must not be empty.");
    const QUrl reference(QString::fromStdString(trimmed), QUrl::TolerantMode);
    if (!reference.isValid() || !reference.scheme().isEmpty() || !reference.authority().isEmpty() ||
        reference.hasQuery() || reference.hasFragment() || text::startsWith(trimmed, "//")) {
        throw FormatException("API route must be a path without origin, query, or fragment.");
    }
    QStringList routeSegments = decodedSegments(reference.path(QUrl::FullyEncoded));
    if (!routeSegments.isEmpty() && routeSegments.front() == "api") routeSegments.pop_front();
    if (routeSegments.isEmpty()) throw FormatException("API route must identify an endpoint below /api.");

    QStringList baseSegments = decodedSegments(base.path(QUrl::FullyEncoded));
    const qsizetype lastApi = baseSegments.lastIndexOf("api");
    if (lastApi >= 0) {
        baseSegments = baseSegments.mid(0, lastApi + 1);
    } else {
        baseSegments << "api";
    }
    QUrl result = base;
    result.setPath("/" + (baseSegments + routeSegments).join('/'), QUrl::DecodedMode);
    return result;
}

QUrl resolveApiRequestUri(const QUrl& base, std::string_view route) {
    const std::string trimmed = text::trim(route);
    if (trimmed.empty()) throw FormatException("API request route must not be empty.");
    const QUrl reference(QString::fromStdString(trimmed), QUrl::TolerantMode);
    if (!reference.scheme().isEmpty() || !reference.host().isEmpty() || reference.hasFragment() ||
        text::startsWith(trimmed, "//")) {
        throw FormatException("API request route must stay on the configured API origin.");
    }
    QUrl result = resolveApiEndpoint(base, reference.path(QUrl::FullyEncoded).toStdString());
    if (reference.hasQuery()) result.setQuery(reference.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return result;
}

std::string uriForFailureText(const QUrl& uri) {
    return uri.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace pos
