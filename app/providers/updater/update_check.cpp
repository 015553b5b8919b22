/*
 * Fetches the release manifest over HTTP and turns it into an updater phase. checkForUpdate builds
 * its request with _releaseRequest, which the package download shares, and collects the body
 * through an UpdateReplyReader. The text then has to pass decoding, parsing, the verifier and a
 * clock check before _handleManifest compares it with the running version. The outcome lands in
 * _manifest, _errorMessage, _bannerDismissed and _phase, and downloadAndStage later starts from
 * the first and last of these.
 */
#include <qcoro/qcorosignal.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "providers/updater/app_updater_service.h"
#include "providers/updater/update_reply_reader.h"

namespace pos {

namespace {

constexpr qint64 kMaxManifestBytes = 262'144;
constexpr std::chrono::milliseconds kFeedHeadTimeout{15'000};
constexpr std::chrono::milliseconds kFeedBodyTimeout{10'000};
constexpr std::int64_t kMaxPublishedAheadSeconds = 600;

// A reply dropped early, for instance after an exception, is aborted so that its transfer stops.
// deleteLater leaves the destruction to the event loop, because the reply may still be inside one
// of its own signals.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }
};

}  // namespace

QNetworkRequest AppUpdaterService::_releaseRequest(const QUrl& url) const {
    QUrl target = url;
    QNetworkRequest request;
    // With an endpoint override the connection goes to another host and port, but the TLS
    // certificate is still matched against the host of the original URL.
    if (_options.releaseEndpoint) {
        target.setHost(_options.releaseEndpoint->first);
        target.setPort(_options.releaseEndpoint->second);
        request.setPeerVerifyName(url.host());
    }
    request.setUrl(target);
    // Redirects are not followed, so a 3xx reaches the callers as a plain status, which they
    // refuse.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (_options.sslConfiguration) request.setSslConfiguration(*_options.sslConfiguration);
    request.setRawHeader("User-Agent", QByteArray::fromStdString("NelbarPOS-Desktop/" + _runningVersion + " updater/2"));
    return request;
}

QCoro::Task<void> AppUpdaterService::checkForUpdate(bool manual) {
    if (!_manifestUrl || _checkInFlight || _phase == UpdaterPhase::downloading ||
        _phase == UpdaterPhase::readyToInstall) {
        co_return;
    }
    if (manual) _bannerDismissed = false;
    // Set before the first suspension, so a second call made while this one waits returns at the
    // guard above.
    _checkInFlight = true;
    _setPhase(UpdaterPhase::checking);
    bool failed = false;
    try {
        QNetworkRequest request = _releaseRequest(*_manifestUrl);
        request.setRawHeader("accept", "application/json");
        // Declared before the reader, so the reader is destroyed first and never outlives the
        // reply it refers to.
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(_network.get(request));
        QByteArray body;
        UpdateReplyReader reader(
            *reply, kFeedHeadTimeout, kFeedBodyTimeout,
            [](QNetworkReply& head) {
                const int status = httpStatusOf(head);
                if (status != 200) {
                    throw StateError("Update metadata request returned HTTP " + std::to_string(status) + ".");
                }
                const QVariant declared = head.header(QNetworkRequest::ContentLengthHeader);
                if (declared.isValid() && declared.toLongLong() > kMaxManifestBytes) {
                    throw FormatException("Desktop release manifest exceeds the supported size.");
                }
            },
            [&body](const QByteArray& chunk) {
                // The declared length may be absent, so the limit is applied again to the bytes
                // that really arrive, before they are appended.
                if (body.size() + chunk.size() > kMaxManifestBytes) {
                    throw FormatException("Desktop release manifest exceeds the supported size.");
                }
                body += chunk;
            });
        // A reply that has already settled will not emit the signal again, and waiting for it
        // would hang.
        if (!reader.isSettled()) co_await qCoro(&reader, &UpdateReplyReader::settled);
        reader.result();
        const std::string text = body.toStdString();
        if (!text::isValidUtf8(text)) throw FormatException("Desktop release manifest is not valid UTF-8 text.");
        const DesktopReleaseManifest manifest = DesktopReleaseManifest::fromJsonString(text, _releaseHost);
        _verifier.verify(manifest);
        // Allows for a local clock that runs slow: at 12:00:00 a manifest dated 12:10:00 passes
        // and one dated 12:10:01 is rejected.
        if (manifest.publishedAt.microsecondsSinceEpoch() >
            _nowUtc().addSeconds(kMaxPublishedAheadSeconds).microsecondsSinceEpoch()) {
            throw FormatException("Desktop update manifest publication time is in the future.");
        }
        _handleManifest(manifest);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        _errorMessage = std::string(kVerificationFailed);
        _setPhase(UpdaterPhase::error);
    }
    _checkInFlight = false;
}

void AppUpdaterService::_handleManifest(const DesktopReleaseManifest& manifest) {
    if (_expectedChannel && manifest.channel == *_expectedChannel &&
        compareSemanticVersions(manifest.version, _runningVersion) > 0) {
        // Running 1.2.0 against version 1.5.0 with minimum 1.3.0 ends here. The manifest is kept,
        // but the error phase makes downloadAndStage refuse it.
        if (compareSemanticVersions(_runningVersion, manifest.minimumVersion) < 0) {
            _manifest = manifest;
            _errorMessage = std::string(kBelowMinimumVersion);
            _setPhase(UpdaterPhase::error);
            return;
        }
        if (manifest.critical || isInRollout(manifest.rolloutPercent)) {
            _manifest = manifest;
            _errorMessage.clear();
            // A postponement hides the banner just for the same release and until its time runs
            // out; a critical release ignores it.
            _bannerDismissed = !manifest.critical && _postponedReleaseId == manifest.releaseId() && _postponedUntil &&
                               _postponedUntil->isAfter(_nowUtc());
            _setPhase(UpdaterPhase::updateAvailable);
            return;
        }
    }
    // Reached with no expected channel, another channel, a version that is not newer, or a
    // non-critical release whose rollout leaves this installation out.
    _clearUpdateState();
}

}  // namespace pos
