// Writes every tab of the Settings page and its dialogs at three window sizes in the light and dark themes when
// POS_SCREENSHOT_DIR names a folder; otherwise it only checks that they fit and are announced.
#include <gtest/gtest.h>

#include "design_system/components/expandable_section.h"
#include "features/setup/business_profile_dialog.h"
#include "features/setup/compact_panels.h"
#include "features/setup/discounts_tax_section.h"
#include "features/setup/payments_section.h"
#include "features/setup/settings_transfer.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/tests/settings_page_fixture.h"

namespace pos {
namespace {

const char* const kShotNames[] = {"settings_general", "settings_payments", "settings_discounts_tax",
                                  "settings_devices",  "settings_display",  "settings_network",
                                  "settings_setup_files", "settings_updates"};

TEST(SettingsScreenshots, EveryTabAtThreeSizesTwoThemes) {
    test::SettingsPageFixture f;
    f.addProduct("s1", 12, 0, std::nullopt, [](Product& p) { p.name = "Tinned tomato paste"; });
    f.addProduct("s2", 8, 2, std::nullopt, [](Product& p) {
        p.name = "Palm oil 1 L";
        p.reorderLevel = 5;
    });
    f.openPage();
    SettingsPage& page = f.page();
    // Open the collapsible groups so their contents are in the pictures too.
    for (auto* section : page.findChildren<ExpandableSection*>()) section->setExpanded(true);
    for (int tab = 0; tab < SettingsPage::kTabCount; ++tab) {
        page.setCurrentTab(tab);
        test::atTillSizes(page, [&](QSize size, bool dark) {
            test::saveShot(page, kShotNames[tab], size, dark);
        });
    }
    page.setCurrentTab(SettingsPage::general);
    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"business_profile", [&](QWidget* host) -> QDialog* { return new BusinessProfileDialog(f.controller(), host); }},
        {"import_setup", [&](QWidget* host) -> QDialog* { return new ImportSetupDialog(f.controller(), host); }}};
    test::shootDialogsOverPage(page, dialogs);
}

}  // namespace
}  // namespace pos
