/*
 * Shows the updater's state in a card without changing it. Each change signal takes a fresh
 * snapshot of the updater as a model and passes it to render(), which sets every varying part from
 * that model alone. The constructor ends with the same call, so the first display and later ones
 * take one path.
 */
#include "features/setup/settings/updates_panel.h"

#include <QVBoxLayout>

#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings_widgets.h"

namespace pos {

// Copies the values out, so render() needs no updater and can be given a model made by hand. A
// missing backup path stays an empty optional.
UpdatesPanelModel UpdatesPanelModel::of(const AppUpdaterService& updater) {
    return {.phase = updater.phase(),
            .channelLabel = updater.currentChannelLabel(),
            .statusLabel = updater.updateStatusLabel(),
            .backupPath = updater.preUpdateBackupPath()};
}

UpdatesPanel::UpdatesPanel(AppUpdaterService& updater, QWidget* parent) : SectionCard(nullptr, parent) {
    setObjectName(QStringLiteral("app-updates"));
    setTitle(QStringLiteral("App updates"));
    setSubtitle(QStringLiteral("Version and update status."));
    setAccessibleName(QStringLiteral("App updates"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _badges = new BadgeRow(content);
    column->addWidget(_badges);
    _backup = new ElidedLabel(TextRole::bodySmall, content);
    _backup->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(_backup);
    _ready = new SyncBanner(QStringLiteral("Update ready"),
                            QStringLiteral("A local backup is created before install. Use the approved installer if "
                                           "needed."),
                            StatusTone::info, AppIcon::systemUpdate, false, content);
    _ready->setAccessibleName(QStringLiteral("Update ready"));
    column->addWidget(_ready);
    setChild(content);
    // Capturing the updater by reference holds because Qt drops the connection when either the
    // updater or the panel is destroyed.
    connect(&updater, &AppUpdaterService::changed, this, [this, &updater] { render(UpdatesPanelModel::of(updater)); });
    render(UpdatesPanelModel::of(updater));
}

void UpdatesPanel::render(const UpdatesPanelModel& model) {
    // An error gives a warning tone, an available or ready update the info tone, and any other
    // phase, such as idle, stays neutral.
    const StatusTone statusTone = model.phase == UpdaterPhase::error ? StatusTone::warning
                                  : model.phase == UpdaterPhase::updateAvailable ||
                                          model.phase == UpdaterPhase::readyToInstall
                                      ? StatusTone::info
                                      : StatusTone::neutral;
    // A string_view need not end in a null character, so the length is passed along with the data.
    const std::string_view version = SqliteLocalStore::kBuiltInAppVersion;
    // There are three badges at every render, so after the first one BadgeRow updates them in
    // place and does not build new ones.
    _badges->setBadges({{QStringLiteral("Version ") + QString::fromLatin1(version.data(), version.size()),
                         StatusTone::info, AppIcon::info},
                        {QString::fromStdString(model.channelLabel), StatusTone::neutral, AppIcon::none},
                        {QString::fromStdString(model.statusLabel), statusTone, AppIcon::systemUpdate}});
    // Without a backup the line is hidden and also emptied, so no earlier path lingers in it.
    _backup->setVisible(model.backupPath.has_value());
    _backup->setText(model.backupPath ? QStringLiteral("Last update backup: ") + QString::fromStdString(*model.backupPath)
                                      : QString());
    // An update that is merely available shows only in the badge; the banner waits for
    // readyToInstall.
    _ready->setVisible(model.phase == UpdaterPhase::readyToInstall);
}

}  // namespace pos
