/*
 * Checks the Settings page against the state of the store: its tabs, its layout at several widths,
 * and the panels of General, Devices and Updates. Much of it is about tabs being built only when
 * they are shown, over more than one turn of the event loop. However a tab came to be finished, it
 * must look and tab through like one built at once. WholePage is the yardstick for that, a second
 * page over the same controller and updater with its tabs built up front, and expectDrawnAsWhole()
 * compares the two as pictures.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QImage>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

#include "design_system/components/app_switch.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "providers/receipts/receipt_printing.h"
#include "features/setup/compact_panels.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/tests/settings/settings_page_fixture.h"
#include "features/setup/settings/updates_panel.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "shell/shell_navigation.h"
#include "shell/shell_pages.h"

namespace pos {
namespace {

using test::SettingsPageFixture;

TEST(SettingsFrame, TabsInOrderAndTheFirstTabClamped) {
    SettingsPageFixture f;
    f.openPage();
    QStringList titles;
    for (int i = 0; i < f.page().tabBar()->count(); ++i) titles << f.page().tabBar()->accessibleTabName(i);
    EXPECT_EQ(titles.join(QLatin1Char('|')), "General|Payment methods|Discounts & tax|Devices & printers|Display|"
                                             "Network|Setup files|Updates");
    // The tab asked for is clamped to the range of tabs: 12 lies past the last of the eight and
    // gives Updates, -1 gives General, and 4 is in range and stays 4.
    const std::pair<int, int> cases[] = {{12, SettingsPage::updates}, {-1, SettingsPage::general}, {4, 4}};
    for (const auto& [asked, shown] : cases) {
        f.openPage({1366, 768}, asked);
        EXPECT_EQ(f.page().currentTab(), shown) << asked;
    }
}

TEST(SettingsFrame, TheShellBuildsThePageForTheSettingsDestination) {
    SettingsPageFixture f;
    AppUpdaterService updater(f.config());
    // Tab 7 is the last of the eight, Updates, so the check below shows that the number travels
    // from the shell's context into the page.
    ShellPageContext context{.controller = f.controller(), .updater = updater, .settingsTab = 7};
    // Declared after the updater and the context, so the page is destroyed before the updater it
    // was given.
    std::unique_ptr<QWidget> built(ShellPages::standard().build(destination::settings, context));
    auto* page = qobject_cast<SettingsPage*>(built.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->currentTab(), SettingsPage::updates);
}

TEST(SettingsFrame, BadgeAndColumnsFollowTheWindowWidth) {
    SettingsPageFixture f;
    f.openPage({1366, 768});
    struct Case {
        int width;
        bool badge;
        bool columns;
    };
    // The widths stand on both sides of two thresholds. The badge appears from 1180 and the side
    // by side columns from 1240, so 1179 has neither, 1239 has the badge only and 1240 has both.
    for (const Case& c : {Case{1179, false, false}, Case{1180, true, false}, Case{1239, true, false},
                          Case{1240, true, true}}) {
        f.resize(c.width);
        EXPECT_EQ(f.page().permissionBadge()->isVisible(), c.badge) << c.width;
        EXPECT_EQ(f.page().generalPanelsSideBySide(), c.columns) << c.width;
        EXPECT_EQ(f.page().devicePanelsSideBySide(), c.columns) << c.width;
    }
    EXPECT_EQ(f.page().permissionBadge()->label(), "Can edit");
    // The page that is already open must turn read only; it is not built again for the new role.
    f.signInAs(UserRole::cashier);
    f.notify();
    EXPECT_EQ(f.page().permissionBadge()->label(), "Read only");
    EXPECT_EQ(f.page().permissionBadge()->tone(), StatusTone::neutral);
}

TEST(SettingsFrame, TheSampleScopeShowsTheDefaultSetupBanner) {
    SettingsPageFixture f;
    f.openPage();
    EXPECT_FALSE(f.page().defaultSetupBanner()->isVisible());
    const SyncContext before = f.internals().syncContext;
    f.internals().syncContext.tenantId = "tenant_demo";
    f.notify();
    EXPECT_TRUE(f.page().defaultSetupBanner()->isVisible());
    EXPECT_TRUE(f.page().defaultSetupBanner()->isCompact());
    EXPECT_EQ(f.page().defaultSetupBanner()->titleLabel()->text(), "Default setup detected");
    // The context is put back first so that the store id is tested alone: a demo tenant or a demo
    // store is enough by itself to bring the banner.
    f.internals().syncContext = before;
    f.internals().syncContext.storeId = "store_demo";
    f.notify();
    EXPECT_TRUE(f.page().defaultSetupBanner()->isVisible());
    f.internals().syncContext = before;
}

TEST(SettingsGeneral, StockAlertsPanelCountsAndSwitches) {
    SettingsPageFixture f;
    f.openPage();
    // The panel is fetched once and stays good across notifications, while its rows are asked for
    // anew at each check.
    CompactSettingsPanel* panel = f.page().stockAlertsPanel();
    EXPECT_EQ(panel->row("Current state")->data().value, "Clear");
    EXPECT_EQ(panel->row("Current state")->data().tone, StatusTone::success);
    EXPECT_EQ(panel->detail("Expired")->data().tone, StatusTone::success);
    // The details start collapsed, yet detail() can read them, so the checks here never need to
    // open the section.
    EXPECT_FALSE(panel->detailsSection()->isExpanded());

    f.addProduct("p-old", 5, 4, std::nullopt, [&](Product& p) {
        p.name = "Kenkey parcel";
        // 86,400 seconds are one day, so on the fixture's clock the product expired a day ago.
        // That makes one expired item: its detail reads "1" in the danger tone, while the summary
        // row goes only as far as warning.
        p.expiryDate = f.clock().nowUtc().addSeconds(-86'400).toLocal();
    });
    f.notify();
    EXPECT_EQ(panel->row("Current state")->data().value, "Review");
    EXPECT_EQ(panel->row("Current state")->data().tone, StatusTone::warning);
    EXPECT_EQ(panel->detail("Expired")->data().value, "1");
    EXPECT_EQ(panel->detail("Expired")->data().tone, StatusTone::danger);

    // The switch and the expiry menu save at once.
    test::click(f.page().stockAlertSwitch());
    EXPECT_FALSE(f.controller().backOffice().stockAlertsEnabled());
    EXPECT_EQ(panel->row("Login alert")->data().value, "Off");
    QMenu* menu = f.page().expiryButton()->menu();
    ASSERT_NE(menu, nullptr);
    menu->actions().at(4)->trigger();  // 60 days
    test::settleEvents();
    EXPECT_EQ(f.controller().backOffice().expiryWarningDays(), 60);
    // Saving the days must not switch the alerts back on; they were turned off by the click above.
    EXPECT_FALSE(f.controller().backOffice().stockAlertsEnabled());
    EXPECT_EQ(f.page().expiryButton()->face()->label(), "60 days");
    EXPECT_TRUE(menu->actions().at(4)->isChecked());
}

TEST(SettingsGeneral, WorkspaceMenuChoosesAndReports) {
    SettingsPageFixture f;
    f.openPage();
    QMenu* menu = f.page().workspaceButton()->menu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    EXPECT_EQ(entries.join(QLatin1Char('|')), "POS only|Hotel only|POS + Hotel");
    menu->actions().at(0)->trigger();
    // The change need not be finished when trigger() returns, so this keeps events running until
    // the controller reports the new edition, or gives up at the default timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.controller().backOffice().desktopProductEdition() == DesktopProductEdition::pos; }));
    test::settleEvents();
    EXPECT_EQ(f.page().workspacePanel()->row("Active workspace")->data().value, "POS only");
    EXPECT_EQ(test::visibleSnack(&f.page()), "Desktop workspace changed to POS only.");
    // It stays open while another command runs (the controller then refuses).
    f.setBusy(true);
    EXPECT_TRUE(f.page().workspaceButton()->isEnabled());
    EXPECT_FALSE(f.page().stockAlertSwitch()->isEnabled());
    f.setBusy(false);
}

TEST(SettingsDevices, PanelsReadTheRegister) {
    SettingsPageFixture f;
    f.openPage({1366, 768}, SettingsPage::devicesPrinters);
    CompactSettingsPanel* status = f.page().deviceStatusPanel();
    EXPECT_EQ(status->row("Registration")->data().value, "Store ready offline");
    EXPECT_EQ(status->row("Registration")->data().tone, StatusTone::info);
    EXPECT_EQ(status->detail("Service")->data().value, "Not configured");
    EXPECT_EQ(status->detail("Receipt folder")->data().value, "Configured");
    CompactSettingsPanel* printer = f.page().printerPanel();
    EXPECT_EQ(printer->row("Selected printer")->data().tone, StatusTone::warning);
    // Compared with the controller's own label instead of fixed words, so the check holds whatever
    // label the controller gives.
    EXPECT_EQ(printer->row("Selected printer")->data().value,
              QString::fromStdString(f.controller().receiptPrinting().receiptPrinterLabel()));
}

// The page as it was built before tabs were built on first show: every tab built with the page.
class WholePage {
public:
    explicit WholePage(SettingsPageFixture& f) : _page(f.controller(), f.updater()) {
        // Asking for tabBody() finishes building that tab, so after this loop nothing is left to
        // build when the page is shown.
        for (int tab = 0; tab < SettingsPage::kTabCount; ++tab) _page.tabBody(tab);
        _page.resize(1366, 768);
        _page.show();
        test::settleEvents();
    }
    // Runs before the page member is destroyed, so its snack bars are cleared while the page still
    // exists.
    ~WholePage() { SnackBar::clearAll(&_page); }
    CompactTabBody* body(int tab) { return _page.tabBody(tab); }
    // The tab as drawn when shown.
    QImage drawn(int tab) {
        // The tab has to be shown and settled before the grab, or the picture could be taken
        // before its layout is done. The page stays on this tab afterwards.
        _page.setCurrentTab(tab);
        test::settleEvents();
        return _page.tabBody(tab)->grab().toImage();
    }

private:
    SettingsPage _page;
};

// Each tab drawn by the page, shown on it; failures name the tab.
void expectDrawnAsWhole(SettingsPage& page, WholePage& whole, int tab) {
    // The caller must have chosen the tab and let events settle. A failure here leaves only this
    // function, and the calling test goes on.
    ASSERT_EQ(page.currentTab(), tab);
    // tabBody() would finish a half built tab, so a test that cares whether the tab got built by
    // itself must check isTabBuilt() before calling this function.
    EXPECT_TRUE(page.tabBody(tab)->isVisible()) << tab;
    // The images must match in size and in every pixel, which is why both pages are given the same
    // 1366 by 768 window.
    EXPECT_EQ(page.tabBody(tab)->grab().toImage(), whole.drawn(tab))
        << page.tabBar()->accessibleTabName(tab).toStdString();
}

TEST(SettingsTabs, OpenedOnAnyTabItShowsWhatAPageBuiltWholeShows) {
    SettingsPageFixture f;
    WholePage whole(f);
    for (int tab = 0; tab < SettingsPage::kTabCount; ++tab) {
        f.openPage({1366, 768}, tab);
        // Opening tab 3, for example, must leave tab 3 built and the other seven not. This is
        // checked before the pictures are compared, because that comparison asks for the tab's
        // body.
        for (int other = 0; other < SettingsPage::kTabCount; ++other) {
            EXPECT_EQ(f.page().isTabBuilt(other), other == tab) << tab << " " << other;
        }
        expectDrawnAsWhole(f.page(), whole, tab);
    }
}

// The controls Tab walks through on a tab, in order: class, object and accessible name of each.
QStringList tabOrder(QWidget* body) {
    QStringList walked;
    QWidget* widget = body->nextInFocusChain();
    // The focus chain is a ring through the widgets of the whole window, so the walk ends when it
    // comes back to the body. The limit of 5000 steps ends it even if the ring never returns
    // there.
    for (int step = 0; widget != body && step < 5000; ++step, widget = widget->nextInFocusChain()) {
        // Widgets outside the tab and those that Tab does not stop at are passed over. Only the
        // focus policy is looked at, so hidden or disabled controls are listed too.
        if (!body->isAncestorOf(widget) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        // Described in words because the two pages hold different widget objects, whose pointers
        // could never be equal.
        walked << QStringLiteral("%1 %2 %3")
                      .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                           widget->accessibleName());
    }
    return walked;
}

// The tab shown on the page, as it stands (the accessors would finish building it).
QWidget* shownBody(SettingsPage& page) { return page.findChild<QStackedWidget*>()->currentWidget(); }

// Each tab opened and let settle looks and tabs through as one built at once; so does one left half built for another
// tab and chosen again.
TEST(SettingsTabs, ATabBuiltOverTurnsLooksAndTabsThroughAsOneBuiltAtOnce) {
    SettingsPageFixture f;
    WholePage whole(f);
    for (int tab = 0; tab < SettingsPage::kTabCount; ++tab) {
        f.openPage({1366, 768}, tab);
        // Checked first because shownBody() does not finish a tab: an unfinished one would give a
        // shorter list below.
        ASSERT_TRUE(f.page().isTabBuilt(tab)) << tab;
        EXPECT_EQ(tabOrder(shownBody(f.page())), tabOrder(whole.body(tab))) << tab;
    }
    for (const auto& [first, then] : {std::pair{SettingsPage::general, SettingsPage::devicesPrinters},
                                      std::pair{SettingsPage::discountsTax, SettingsPage::setupFiles},
                                      std::pair{SettingsPage::devicesPrinters, SettingsPage::general}}) {
        SettingsPage page(f.controller(), f.updater(), first);
        page.resize(1366, 768);
        page.show();
        // No events are settled between show() and this call, so the first tab is left before its
        // building is done.
        page.setCurrentTab(then);
        test::settleEvents();
        // Settling finishes the tab now shown and leaves the abandoned one as it was: building
        // goes on only for the tab on screen.
        EXPECT_FALSE(page.isTabBuilt(first)) << first;
        EXPECT_TRUE(page.isTabBuilt(then)) << then;
        // Coming back must take up the building where it stopped, without doubling controls or
        // changing their order, which the two comparisons below would reveal.
        page.setCurrentTab(first);
        test::settleEvents();
        ASSERT_TRUE(page.isTabBuilt(first)) << first;
        EXPECT_EQ(tabOrder(shownBody(page)), tabOrder(whole.body(first))) << first;
        expectDrawnAsWhole(page, whole, first);
        // This page is not the fixture's own, so its snack bars are cleared by hand before it goes
        // out of scope.
        SnackBar::clearAll(&page);
    }
}

// A notification while the shown tab is half built, then the page closed while another is: what is built shows the
// store as it is now, and nothing runs for the closed page.
TEST(SettingsTabs, ANotificationOrACloseMidBuildLeavesNothingBroken) {
    SettingsPageFixture f;
    // Saved while the owner is still signed in, since the cashier who follows can only read the
    // settings.
    ASSERT_TRUE(f.controller().backOffice().updateStockAlertSettings(false, 45)) << f.controller().statusMessage();
    f.signInAs(UserRole::cashier);
    WholePage whole(f);
    auto page = std::make_unique<SettingsPage>(f.controller(), f.updater(), SettingsPage::general);
    page->resize(1366, 768);
    page->show();
    // Proves that the notification below really arrives in mid build; had events been settled
    // after show(), the tab would already be finished.
    ASSERT_FALSE(page->isTabBuilt(SettingsPage::general));
    f.internals().notify();
    test::settleEvents();
    expectDrawnAsWhole(*page, whole, SettingsPage::general);
    EXPECT_EQ(page->stockAlertsPanel()->row("Login alert")->data().value, "Off");

    page->setCurrentTab(SettingsPage::devicesPrinters);
    ASSERT_FALSE(page->isTabBuilt(SettingsPage::devicesPrinters));
    SnackBar::clearAll(page.get());
    // The page is destroyed with the building of the Devices tab still pending. The notification
    // and the settling that follow give any leftover work the chance to run, and work that still
    // reached for the page would touch a destroyed object.
    page.reset();
    f.internals().notify();
    test::settleEvents();
}

// Tabs not built yet when the store changed show the change once chosen: the bar's arrow keys walk every tab.
TEST(SettingsTabs, TabsChosenByKeyboardAfterANotificationShowTheStoreAsItIsNow) {
    SettingsPageFixture f;
    // Built before the changes below, so its tabs must take them in through the notification,
    // while the other page builds most of its tabs afterwards from the new state. Both ways have
    // to end in the same picture.
    WholePage whole(f);
    f.openPage();
    BackOffice& office = f.controller().backOffice();
    ASSERT_TRUE(office.updatePaymentMethodEnabled(PaymentMethod::card, false)) << f.controller().statusMessage();
    ASSERT_TRUE(office.updateCustomPaymentMethodLabel("Susu box")) << f.controller().statusMessage();
    ASSERT_TRUE(office.updateStockAlertSettings(false, 45)) << f.controller().statusMessage();
    f.signInAs(UserRole::cashier);  // read only everywhere
    f.notify();
    // Makes sure the change came before the Payments tab was built; otherwise the walk below would
    // test only an ordinary refresh.
    ASSERT_FALSE(f.page().isTabBuilt(SettingsPage::payments));

    QTabBar* bar = f.page().tabBar();
    // The arrow keys change tabs only while the bar has the focus.
    bar->setFocus();
    expectDrawnAsWhole(f.page(), whole, SettingsPage::general);
    // General is already shown, so seven presses of Right visit tabs 1 to 7, each built on its
    // first showing.
    for (int tab = 1; tab < SettingsPage::kTabCount; ++tab) {
        QTest::keyClick(bar, Qt::Key_Right);
        test::settleEvents();
        expectDrawnAsWhole(f.page(), whole, tab);
    }
    // The last tab is the current one, so the way back starts one before it, from 6 down to 0.
    // These tabs are built by now, so this pass checks that showing them again changes nothing.
    for (int tab = SettingsPage::kTabCount - 2; tab >= 0; --tab) {
        QTest::keyClick(bar, Qt::Key_Left);
        test::settleEvents();
        expectDrawnAsWhole(f.page(), whole, tab);
    }
    EXPECT_EQ(f.page().permissionBadge()->label(), "Read only");
    EXPECT_EQ(f.page().stockAlertsPanel()->row("Login alert")->data().value, "Off");
}

TEST(SettingsUpdates, StatusBadgeToneBannerAndBackupLine) {
    SettingsPageFixture f;
    f.openPage({1366, 768}, SettingsPage::updates);
    UpdatesPanel* panel = f.page().updatesPanel();
    EXPECT_EQ(panel->badges()->badges().at(0).label, "Version 0.0.23");
    struct Case {
        UpdaterPhase phase;
        StatusTone tone;
        bool ready;
    };
    // Of these phases only readyToInstall shows the banner and only error gets the warning tone.
    for (const Case& c : {Case{UpdaterPhase::idle, StatusTone::neutral, false},
                          Case{UpdaterPhase::error, StatusTone::warning, false},
                          Case{UpdaterPhase::updateAvailable, StatusTone::info, false},
                          Case{UpdaterPhase::readyToInstall, StatusTone::info, true}}) {
        // The state is handed straight to the panel, so each phase is reached without running the
        // updater.
        panel->render({.phase = c.phase, .channelLabel = "Stable", .statusLabel = "Status"});
        EXPECT_EQ(panel->badges()->badges().at(2).tone, c.tone) << static_cast<int>(c.phase);
        // isVisibleTo() asks whether the banner would show whenever the panel does, so the answer
        // does not depend on the panel itself being on screen.
        EXPECT_EQ(panel->readyBanner()->isVisibleTo(panel), c.ready) << static_cast<int>(c.phase);
        // No backup path was given in these states, so the line stays hidden in every phase, ready
        // to install included.
        EXPECT_FALSE(panel->backupLine()->isVisibleTo(panel));
    }
    // The same phase as the last case, now with a backup path, which is what gives the line its
    // text.
    panel->render({.phase = UpdaterPhase::readyToInstall, .backupPath = "C:/backups/before.db"});
    EXPECT_EQ(panel->readyBanner()->titleLabel()->text(), "Update ready");
    EXPECT_EQ(panel->backupLine()->text(), "Last update backup: C:/backups/before.db");
}

}  // namespace
}  // namespace pos
