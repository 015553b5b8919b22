/*
 * Declares the settings section body that displays the LAN role in a badge row, which badges()
 * exposes to callers.
 */
#pragma once

#include "features/setup/system_settings_card.h"

namespace pos {

class BadgeRow;

// This register's LAN role.
class NetworkSection : public SettingsSectionBody {
    Q_OBJECT
public:
    explicit NetworkSection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;
    BadgeRow* badges() const { return _badges; }

private:
    SystemSettingsCard& _card;
    BadgeRow* _badges;
};

}  // namespace pos
