#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace pos {

struct AppConfig;

enum class UpdaterPhase { idle, checking, updateAvailable, downloading, readyToInstall, error };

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
    // Does nothing without a configured feed.
    QCoro::Task<void> checkForUpdate(bool manual = false);

signals:
    void changed();
};

}  // namespace pos
