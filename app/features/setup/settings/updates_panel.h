#pragma once

#include <optional>
#include <string>

#include "design_system/components/section_card.h"
#include "providers/updater/app_updater_service.h"

namespace pos {

class BadgeRow;
class ElidedLabel;
class SyncBanner;

// What the "App updates" card shows of the updater.
struct UpdatesPanelModel {
    UpdaterPhase phase = UpdaterPhase::idle;
    std::string channelLabel{};
    std::string statusLabel{};
    std::optional<std::string> backupPath{};

    static UpdatesPanelModel of(const AppUpdaterService& updater);
};

// The version, channel and update status, the last pre-update backup and, when an update waits, a notice. It has
// no buttons: the updater checks, downloads and installs.
class UpdatesPanel : public SectionCard {
    Q_OBJECT
public:
    explicit UpdatesPanel(AppUpdaterService& updater, QWidget* parent = nullptr);
    void render(const UpdatesPanelModel& model);

    BadgeRow* badges() const { return _badges; }
    ElidedLabel* backupLine() const { return _backup; }
    SyncBanner* readyBanner() const { return _ready; }

private:
    BadgeRow* _badges;
    ElidedLabel* _backup;
    SyncBanner* _ready;
};

}  // namespace pos
