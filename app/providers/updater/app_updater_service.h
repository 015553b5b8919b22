#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <optional>
#include <string>

namespace pos {

struct AppConfig;

enum class UpdaterPhase { idle, checking, updateAvailable, downloading, readyToInstall, error };

// The release the updater holds.
struct DesktopReleaseManifest {
    std::string version{};
    bool critical = false;
};

// The self-updater as the shell sees it. No release feed is configured in this build, so it stays idle: it never
// checks, downloads or claims an update.
class AppUpdaterService : public QObject {
    Q_OBJECT
public:
    explicit AppUpdaterService(const AppConfig& config, QObject* parent = nullptr);

    UpdaterPhase phase() const { return UpdaterPhase::idle; }
    bool showBanner() const { return false; }
    bool canDismissUpdate() const { return true; }
    bool canPostponeUpdate() const { return false; }
    bool hasUpdateFeed() const { return false; }
    const std::optional<DesktopReleaseManifest>& manifest() const { return _manifest; }
    // Download progress, 0 to 1.
    double progress() const { return 0.0; }
    const std::string& errorText() const { return _errorText; }

    // Each does nothing without a configured feed: there is no release to check, fetch, postpone or apply.
    QCoro::Task<void> checkForUpdate(bool manual = false);
    QCoro::Task<void> downloadAndInstall() { co_return; }
    QCoro::Task<void> applyUpdate() { co_return; }
    void postponeUpdate() {}
    void retryAfterError() {}
    void dismissBanner() {}

signals:
    void changed();

private:
    std::optional<DesktopReleaseManifest> _manifest{};
    std::string _errorText{};
};

}  // namespace pos
