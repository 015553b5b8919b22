/*
 * Downloads the release package, resuming a partial file where it can, and stages it once its size
 * and digest match the manifest. downloadAndStage drives the work: it reuses a staged file that
 * still verifies, otherwise lets _downloadWithResume fill a ".part" file, checks that and renames
 * it. Progress is written to the download state file along the way, and the final "verified"
 * record is what a later start restores from. downloadAndInstall adds the install step on top.
 */
#include <QFile>
#include <qcoro/qcorosignal.h>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "core_domain/errors.h"
#include "providers/updater/app_updater_service.h"
#include "providers/updater/update_reply_reader.h"
#include "self_update/update_state.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kDownloadHeadTimeout{45'000};
constexpr std::chrono::milliseconds kDownloadChunkTimeout{45'000};
// Equals 4 MiB, the amount of new data between two writes of the state file.
constexpr std::int64_t kCheckpointBytes = 4'194'304;

struct DownloadReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }
};

// A 416 answer to a range: the partial file is dropped and one fresh download follows.
struct RangeRefused {};

// A missing or unreadable file counts as 0 bytes, which the download treats as nothing to resume.
std::int64_t sizeOrZero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Only the one range that was asked for fits, so the header is compared with it whole rather than parsed.
void validateContentRange(const QByteArray& header, std::int64_t offset, std::int64_t total) {
    // The last byte position is inclusive: offset 400 of 1000 bytes gives "bytes 400-999/1000".
    const std::string expected =
        "bytes " + std::to_string(offset) + "-" + std::to_string(total - 1) + "/" + std::to_string(total);
    if (header.toStdString() != expected) throw StateError("Update server returned an invalid resume range.");
}

}  // namespace

void AppUpdaterService::_writeDownloadState(const DesktopReleaseManifest& manifest, const fs::path& packagePath,
                                            const std::string& status, std::optional<std::int64_t> receivedBytes) {
    JsonMap state = JsonMap::object();
    state["schemaVersion"] = 1;
    state["status"] = status;
    state["releaseId"] = manifest.releaseId();
    state["packagePath"] = packagePath.string();
    // During a download the caller passes its own count; without one the size is read from disk.
    state["receivedBytes"] = receivedBytes ? *receivedBytes : sizeOrZero(packagePath);
    state["manifest"] = manifest.toJson();
    state["updatedAt"] = _nowUtc().toIso8601();
    update_state::writeJsonAtomic(downloadStatePath(), state);
}

QCoro::Task<void> AppUpdaterService::downloadAndInstall() {
    co_await downloadAndStage();
    // downloadAndStage reports failure through the phase and not by throwing, so the phase decides
    // whether to go on.
    if (_phase == UpdaterPhase::readyToInstall) co_await applyUpdate();
}

QCoro::Task<void> AppUpdaterService::downloadAndStage() {
    if (!_manifest || _phase != UpdaterPhase::updateAvailable) co_return;
    // A copy, because _manifest can be replaced while this coroutine is suspended.
    const DesktopReleaseManifest manifest = *_manifest;
    // Sharing ownership of the flag keeps it readable after a suspension even if the service is
    // gone. When it reads false the coroutine returns without touching a member.
    const std::shared_ptr<bool> alive = _alive;
    _progress = 0;
    _setPhase(UpdaterPhase::downloading);
    bool failed = false;
    try {
        const fs::path folder = releaseCacheDirectory(manifest);
        fs::create_directories(folder);
        const fs::path staged = folder / manifest.artifactName;
        const fs::path partial = fs::path(staged.native() + ".part");
        bool done = false;
        const bool alreadyStaged = co_await isVerifiedArtifactAside(staged, manifest);
        if (!*alive) co_return;
        if (alreadyStaged) {
            done = true;
        } else {
            fs::remove(staged);
            // A partial file longer than the package cannot be the start of it. A shorter one is
            // kept for resuming.
            if (sizeOrZero(partial) > manifest.artifactSize) fs::remove(partial);
            co_await _downloadWithResume(manifest, partial);
            if (!fs::exists(partial) || sizeOrZero(partial) != manifest.artifactSize) {
                throw StateError("Downloaded update size does not match signed metadata.");
            }
            const bool downloaded = co_await isVerifiedArtifactAside(partial, manifest);
            if (!*alive) co_return;
            if (!downloaded) {
                // Bytes with the wrong digest must not stay, or the next attempt would resume from
                // them.
                fs::remove(partial);
                throw FormatException("Downloaded update failed the signed SHA-256 check.");
            }
            fs::remove(staged);
            // The final name is given only after the digest check, so an interrupted download is
            // never left under it.
            fs::rename(partial, staged);
            done = true;
        }
        if (done) {
            _stagedPackagePath = staged;
            _progress = 1;
            // Written before the phase changes: if the write throws, the handler below reports an
            // error instead of a ready update.
            _writeDownloadState(manifest, staged, "verified");
            _setPhase(UpdaterPhase::readyToInstall);
        }
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        _stagedPackagePath.reset();
        _errorMessage = std::string(kDownloadFailed);
        _setPhase(UpdaterPhase::error);
    }
}

// Both parameters are taken by value so that they live in the coroutine frame across the wait. The
// file on disk, not the recorded byte count, decides where to resume.
QCoro::Task<void> AppUpdaterService::_downloadWithResume(DesktopReleaseManifest manifest, fs::path partial) {
    // The second pass runs only after a 416. The partial file is gone by then, so the offset is 0
    // and no range is sent.
    for (int pass = 0; pass < 2; ++pass) {
        std::int64_t offset = sizeOrZero(partial);
        const bool resuming = offset > 0;
        QNetworkRequest request = _releaseRequest(QUrl(QString::fromStdString(manifest.downloadUrl)));
        // Setting this header also turns off Qt's automatic decompression. Offsets and the
        // manifest's size count raw package bytes, so a compressed transfer would break both.
        request.setRawHeader("accept-encoding", "identity");
        if (resuming) request.setRawHeader("range", QByteArray("bytes=") + QByteArray::number(offset) + "-");
        std::unique_ptr<QNetworkReply, DownloadReplyDeleter> reply(_network.get(request));
        QFile file(QString::fromStdString(partial.string()));
        std::int64_t sinceCheckpoint = 0;
        const auto onHead = [&](QNetworkReply& head) {
            const int status = httpStatusOf(head);
            if (status >= 300 && status < 400) throw StateError("Update download redirects are refused.");
            if (resuming) {
                // The server ignored the range and sends the whole package. Appending that to the
                // old bytes would corrupt the file, so it starts again from 0, and the length
                // check below then expects the full size.
                if (status == 200) {
                    fs::remove(partial);
                    offset = 0;
                } else if (status == 416) {
                    fs::remove(partial);
                    throw RangeRefused{};
                } else if (status != 206) {
                    throw StateError("Update resume returned HTTP " + std::to_string(status) + ".");
                }
            } else if (status != 200) {
                throw StateError("Update download returned HTTP " + std::to_string(status) + ".");
            }
            if (offset > 0) validateContentRange(head.rawHeader("content-range"), offset, manifest.artifactSize);
            const QVariant declared = head.header(QNetworkRequest::ContentLengthHeader);
            // Only the remainder is expected: a 1000-byte package resumed at 400 must declare 600.
            if (declared.isValid() && declared.toLongLong() != manifest.artifactSize - offset) {
                throw StateError("Update server returned an unexpected content length.");
            }
            // Opened after the status checks, so a refused reply never creates or extends the
            // file. Append mode continues behind the kept bytes.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                throw StateError("Update package cannot be written.");
            }
        };
        const auto onChunk = [&](const QByteArray& chunk) {
            offset += chunk.size();
            // Checked before the write, so bytes beyond the limit never reach the file.
            if (offset > manifest.artifactSize || offset > DesktopReleaseManifest::kMaxArtifactSize) {
                throw StateError("Update package exceeded the signed size limit.");
            }
            if (file.write(chunk) != chunk.size()) throw StateError("Update package cannot be written.");
            sinceCheckpoint += chunk.size();
            if (sinceCheckpoint >= kCheckpointBytes) {
                // Flushed first so that the recorded count does not run ahead of the data handed
                // to the system.
                file.flush();
                _writeDownloadState(manifest, partial, "downloading", offset);
                sinceCheckpoint = 0;
            }
            _progress = static_cast<double>(offset) / static_cast<double>(manifest.artifactSize);
            emit changed();
        };
        UpdateReplyReader reader(*reply, kDownloadHeadTimeout, kDownloadChunkTimeout, onHead, onChunk);
        if (!reader.isSettled()) co_await qCoro(&reader, &UpdateReplyReader::settled);
        bool refused = false;
        try {
            // Rethrows what the callbacks threw. RangeRefused leads to another pass; other
            // exceptions leave for downloadAndStage, and the partial file stays for a later
            // resume.
            reader.result();
        } catch (const RangeRefused&) {
            refused = true;
        }
        // Closing writes out buffered bytes, which the caller's size check depends on.
        file.close();
        if (!refused) co_return;
    }
    throw StateError("Update download was refused twice.");
}

}  // namespace pos
