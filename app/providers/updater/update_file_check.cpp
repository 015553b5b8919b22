#include <qcoro/qcorofuture.h>

#include <QtConcurrent/QtConcurrentRun>

#include "providers/updater/app_updater_service.h"

namespace pos {

namespace {

// Not a coroutine: the pool's call gets its own copies of the path and the manifest, never a lambda copied out of
// a coroutine frame. The check reads the file only and never throws, so nothing but its answer comes back.
QFuture<bool> startCheck(const std::filesystem::path& file, const DesktopReleaseManifest& manifest) {
    return QtConcurrent::run([file, manifest] { return AppUpdaterService::isVerifiedArtifact(file, manifest); });
}

}  // namespace

QCoro::Task<bool> AppUpdaterService::isVerifiedArtifactAside(std::filesystem::path file,
                                                             DesktopReleaseManifest manifest) {
    co_return co_await startCheck(file, manifest);
}

}  // namespace pos
