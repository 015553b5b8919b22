#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "design_system/foundation/app_icons.h"
#include "providers/updater/app_updater_service.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace pos {

class ElidedLabel;
class IconTile;

// What the banner shows, read from the updater in one go.
struct UpdateBannerModel {
    UpdaterPhase phase = UpdaterPhase::idle;
    std::optional<DesktopReleaseManifest> manifest{};
    double progress = 0.0;
    std::string errorText{};
    bool canDismiss = true;
    bool canPostpone = false;

    static UpdateBannerModel of(const AppUpdaterService& updater);
    bool critical() const { return manifest && manifest->critical; }
};

// The updater's error text as a cashier can act on it.
QString friendlyUpdateError(std::string_view errorText);

// The strip above the workspace that follows the self-updater: a new release, the download, the staged install
// or a failure, with the actions of each phase. It shows nothing in the idle and checking phases.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBanner(AppUpdaterService& updater, QWidget* parent = nullptr);

    void render(const UpdateBannerModel& model);
    QString message() const;
    QList<QPushButton*> actionButtons() const;
    QToolButton* dismissButton() const { return _dismiss; }
    QProgressBar* progressBar() const { return _progressBar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* addAction(const QString& text, AppIcon icon, bool filled);

    AppUpdaterService& _updater;
    UpdateBannerModel _model;
    QWidget* _icon = nullptr;
    ElidedLabel* _message = nullptr;
    QWidget* _actions = nullptr;
    QProgressBar* _progressBar = nullptr;
    QToolButton* _dismiss = nullptr;
};

}  // namespace pos
