/*
 * Declares a settings section with two choice lists and a badge row. The constructor makes them
 * all, so the accessors can be used at once, and refresh() fills in the stored values.
 */
#pragma once

#include "features/setup/settings/system_settings_card.h"

class QComboBox;

namespace pos {

class BadgeRow;

// The register's language and colour theme.
class DisplaySection : public SettingsSectionBody {
    Q_OBJECT
public:
    explicit DisplaySection(SystemSettingsCard& card);
    void refresh(const SystemSettings& settings, bool editing) override;
    BadgeRow* badges() const { return _badges; }
    QComboBox* languageBox() const { return _language; }
    QComboBox* themeBox() const { return _theme; }

private:
    SystemSettingsCard& _card;
    BadgeRow* _badges;
    QComboBox* _language;
    QComboBox* _theme;
};

}  // namespace pos
