#pragma once

#include <memory>

#include "features/setup/settings/settings_page.h"
#include "features/setup/settings/system_settings_card.h"
#include "providers/back_office/back_office.h"
#include "providers/updater/app_updater_service.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos::test {

// The Settings page over a shop signed in as its owner, shown as a window of a chosen size.
class SettingsPageFixture : public SellFixture {
public:
    SettingsPageFixture();
    ~SettingsPageFixture();

    SettingsPage& page() { return *_page; }
    AppUpdaterService& updater() { return _updater; }
    // Builds the page (again) at that size, on that first tab.
    void openPage(QSize size = {1366, 768}, int initialTab = 0);
    void resize(int width);
    // Tells the page the store changed behind its back.
    void notify();
    void setBusy(bool busy);
    // The card of a section, shown on its tab.
    SystemSettingsCard& card(SystemSettingsSection section);
    const SystemSettings& settings() { return controller().backOffice().systemSettings(); }
    QString banner(SystemSettingsSection section) { return card(section).actionError(); }

private:
    AppUpdaterService _updater;
    std::unique_ptr<SettingsPage> _page;
};

// Clicks the button as a mouse does.
void click(QAbstractButton* button);
// Picks the entry of a drop-down whose text is `text`, as a person does with the keyboard.
void choose(QComboBox* box, const QString& text);
// Replaces the text of a field by typing.
void retype(QLineEdit* field, const QString& text);

}  // namespace pos::test
