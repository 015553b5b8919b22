/*
 * Shows the register's LAN role as a single badge that refresh rebuilds from the settings it is
 * given.
 */
#include "features/setup/network_section.h"

#include <QVBoxLayout>

#include "features/setup/settings_widgets.h"

namespace pos {

NetworkSection::NetworkSection(SystemSettingsCard& card) : _card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _badges = new BadgeRow(this);
    column->addWidget(_badges);
}

void NetworkSection::refresh(const SystemSettings& settings, bool) {
    // The enabled switch outranks the stored role: a register stored as authority with sync off
    // shows "Network off" in the neutral tone, while either active role gets the success tone.
    const LanSyncRole role = settings.lanSyncEnabled ? settings.lanSyncRole : LanSyncRole::disabled;
    const QString label = role == LanSyncRole::authority ? QStringLiteral("Main register")
                          : role == LanSyncRole::client  ? QStringLiteral("Client register")
                                                         : QStringLiteral("Network off");
    _badges->setBadges({{label, role == LanSyncRole::disabled ? StatusTone::neutral : StatusTone::success,
                         AppIcon::sync}});
}

}  // namespace pos
