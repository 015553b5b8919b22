/*
 * Lets the user pick a language and a colour theme, and saves each pick at once without a save
 * button. The constructor fills both lists from the fixed codes in SystemSettings, with the
 * readable name as the text and the code as the item data. A pick sends both values to the back
 * office and passes the result to the card's report(). refresh() works the other way and puts the
 * stored values back into the badges and lists.
 */
#include "features/setup/settings/display_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design_system/components/captioned_field.h"
#include "design_system/components/sync_banner.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/settings/setup_rules.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"

namespace pos {

DisplaySection::DisplaySection(SystemSettingsCard& card) : SettingsSectionBody(card), _card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _badges = new BadgeRow(this);
    column->addWidget(_badges);
    std::vector<std::pair<QString, QString>> languages;
    for (std::string_view code : SystemSettings::kLanguageCodes) {
        // A string_view need not end in a null character, so the length is passed along with the
        // pointer.
        languages.emplace_back(setup::languageName(std::string(code)), QString::fromLatin1(code.data(), code.size()));
    }
    std::vector<std::pair<QString, QString>> themes;
    for (std::string_view key : SystemSettings::kThemeModes) {
        // A theme key without a label is listed under the key itself, so no theme drops out of the
        // list.
        const std::string_view label = SystemSettings::themeModeLabel(key).value_or(key);
        themes.emplace_back(QString::fromLatin1(label.data(), label.size()), QString::fromLatin1(key.data(), key.size()));
    }
    auto* languageBox = new CaptionedField(QStringLiteral("Language"), this);
    _language = choiceBox(QStringLiteral("Language"), languages, languageBox);
    languageBox->setField(_language);
    auto* themeBox = new CaptionedField(QStringLiteral("Theme"), this);
    _theme = choiceBox(QStringLiteral("Theme"), themes, themeBox);
    themeBox->setField(_theme);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(languageBox, 1);
    row->addWidget(themeBox, 1);
    column->addLayout(row);
    auto* banner = new SyncBanner(QStringLiteral("Display"), QStringLiteral("Saved for this register."), StatusTone::info,
                                  AppIcon::palette, false, this);
    banner->setAccessibleName(QStringLiteral("Display"));
    column->addWidget(banner);

    // activated comes from a pick by the user, not from a change made in code, so refresh() can
    // set the list without saving again.
    connect(_language, &QComboBox::activated, this, [this](int index) {
        const std::string code = _language->itemData(index).toString().toStdString();
        // Both values are saved in one call, so the theme is read from the settings at the moment
        // of the pick and stays as it is.
        _card.report(_card.controller().backOffice().updateLanguageTheme(code, _card.settings().themeMode));
    });
    connect(_theme, &QComboBox::activated, this, [this](int index) {
        const std::string theme = _theme->itemData(index).toString().toStdString();
        _card.report(_card.controller().backOffice().updateLanguageTheme(_card.settings().languageCode, theme));
    });
}

void DisplaySection::refresh(const SystemSettings& settings, bool editing) {
    _badges->setBadges({{setup::languageName(settings.languageCode), StatusTone::info, AppIcon::none},
                        {setup::themeBadgeText(settings.themeMode), StatusTone::success, AppIcon::palette}});
    showChoice(_language, QString::fromStdString(settings.languageCode));
    showChoice(_theme, QString::fromStdString(settings.themeMode));
    // Outside editing the lists still show the stored values but take no pick.
    _language->setEnabled(editing);
    _theme->setEnabled(editing);
}

}  // namespace pos
