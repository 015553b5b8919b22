// Writes every tab of the Settings page and its dialogs at three window sizes in the light and dark themes when
// POS_SCREENSHOT_DIR names a folder; otherwise it only checks that they fit and are announced.
#include <gtest/gtest.h>

#include "design_system/components/expandable_section.h"
#include "features/setup/settings/business_profile_dialog.h"
#include "features/setup/compact_panels.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "features/setup/settings/discounts_tax_section.h"
#include "features/setup/settings/link_register_panel.h"
#include "features/setup/settings/network_section.h"
#include "features/setup/settings/payments_section.h"
#include "features/setup/settings/settings_transfer.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/tests/settings/settings_page_fixture.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/connectivity/tests/lan_shop.h"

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
    // Every tab built and its collapsible groups opened before the pictures, so each group opens under the same
    // theme (an open group's chevron keeps the colours it was opened with) and its contents are in the pictures too.
    for (int tab = 0; tab < SettingsPage::kTabCount; ++tab) page.tabBody(tab);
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

// The Network tab as a Main register with paired clients and as a client register, and the dialogs of the
// Network and Setup files tabs.
TEST(SettingsScreenshots, NetworkAndSetupFilesDialogs) {
    test::SettingsPageFixture f;
    f.openPage({1366, 768}, SettingsPage::network);
    SettingsPage& page = f.page();
    LanSync& lan = f.controller().connectivity().lan();
    ASSERT_TRUE(lan.updateLanSettings(true, "192.168.1.10", test::freeLanPort(), LanSyncRole::authority))
        << f.controller().statusMessage();
    for (const char* client : {"till_front_counter_2", "till_back_office", "till_cold_store"}) {
        ASSERT_TRUE(lan.createLanPairingCode(client).has_value()) << f.controller().statusMessage();
    }
    ASSERT_TRUE(lan.revokeLanTrustedDevice("till_cold_store"));
    f.notify();
    test::atTillSizes(page, [&](QSize size, bool dark) { test::saveShot(page, "settings_network_main", size, dark); });
    NetworkSection& net = *page.card(SystemSettingsSection::lan)->body<NetworkSection>();
    test::choose(net.roleBox(), QStringLiteral("Client register"));
    test::atTillSizes(page, [&](QSize size, bool dark) { test::saveShot(page, "settings_network_client", size, dark); });
    test::choose(net.roleBox(), QStringLiteral("Main register"));

    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"lan_import", [&](QWidget* host) -> QDialog* {
             auto* dialog = new LanImportPairingDialog(f.controller(), host);
             (void)dialog->submit();  // blank: shows its error line
             return dialog;
         }},
        {"lan_pair", [&](QWidget* host) -> QDialog* {
             auto* dialog = new LanCreatePairingDialog(f.controller(), host);
             dialog->deviceField()->setText(QStringLiteral("till_front_counter_2"));
             dialog->generate();
             return dialog;
         }},
        {"lan_pair_empty", [&](QWidget* host) -> QDialog* {
             auto* dialog = new LanCreatePairingDialog(f.controller(), host);
             dialog->generate();
             return dialog;
         }},
        {"linked_login", [&](QWidget* host) -> QDialog* {
             auto* dialog = new LinkedRegisterLoginDialog(QStringLiteral("Ama Mensah"), host);
             dialog->pinField()->setText(QStringLiteral("12"));
             dialog->submit();
             return dialog;
         }},
        {"replace_setup", [&](QWidget* host) -> QDialog* {
             return new AppConfirmationDialog(
                 host, {.title = QStringLiteral("Replace this register setup?"),
                        .message = QStringLiteral(
                            "I understand this device has local data and I want to import this setup file."),
                        .confirmLabel = QStringLiteral("Import and replace"),
                        .tone = StatusTone::danger});
         }}};
    test::shootDialogsOverPage(page, dialogs);
}

}  // namespace
}  // namespace pos
