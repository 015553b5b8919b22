#include "shell/shell_sidebar.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <string>

#include "design_system/components/app_sidebar_nav.h"
#include "design_system/foundation/motion.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "shell/sell_sidebar.h"
#include "shell/shell_page_frame.h"
#include "shell/shell_status_bar.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;

// The overlay unfolds over 120 ms; with motion off it is at full width at once, so a click lands on what it shows.
struct MotionOff {
    MotionOff() { motion::setEnabled(false); }
    ~MotionOff() { motion::setEnabled(true); }
};

// Presses and releases the left button on the middle of `target` as the platform does: through the window, which
// finds the widget under the pointer and hands both events to QApplication.
void clickThroughWindow(QWidget* target) {
    QWidget* window = target->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    const QPoint at = target->mapTo(window, target->rect().center());
    QWidget* hit = window->childAt(at);
    ASSERT_TRUE(hit == target || target->isAncestorOf(hit))
        << "something covers " << target->objectName().toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// The navigation a cashier can use now: beside the page or, on the Sell page of a wide window, the hidden one
// opened with its handle.
ShellSidebar* openNavigation(ShellWorkspace& workspace) {
    if (!workspace.isAutoHideMode()) return workspace.sidebar();
    SellSidebarAutoHide& hidden = *workspace.sellSidebar();
    clickThroughWindow(hidden.revealHandle());
    settleEvents();
    EXPECT_TRUE(hidden.isRevealed());
    return hidden.overlay()->findChild<ShellSidebar*>();
}

// Uses every entry of the navigation in turn and checks that an enabled one opens its page.
void useEveryEntry(ShellWorkspace& workspace, const std::function<void(QWidget* entry)>& use) {
    const std::size_t count = workspace.sidebar()->entries().size();
    for (std::size_t position = 0; position < count; ++position) {
        ShellSidebar* sidebar = openNavigation(workspace);
        ASSERT_NE(sidebar, nullptr);
        const ShellNavigationEntry entry = sidebar->entries().at(position);
        SCOPED_TRACE(entry.destination.label.toStdString());
        const int before = workspace.visibleSelectedIndex();
        use(sidebar->nav()->entries().at(static_cast<qsizetype>(position)));
        settleEvents();
        const int expected = entry.destination.enabled ? entry.index : before;
        EXPECT_EQ(workspace.visibleSelectedIndex(), expected);
        EXPECT_EQ(workspace.frame()->pageIndex(), expected);
    }
}

void click(QWidget* entry) { clickThroughWindow(entry); }

void pressReturn(QWidget* entry) {
    entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entry->window()->windowHandle(), Qt::Key_Return);
}

void chooseThemeFromTheMenu(ShellWorkspace& workspace, const QString& key) {
    ThemeShortcutButton* button = workspace.statusBar()->themeButton();
    clickThroughWindow(button);
    settleEvents();
    QMenu* menu = button->menu();
    ASSERT_TRUE(menu->isVisible());
    for (QAction* action : menu->actions()) {
        if (action->data().toString() != key) continue;
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    }
    settleEvents();
}

TEST(ShellSidebarUse, EveryEntryOpensItsPageByMouseAndKeyboardBeforeAndAfterAThemeChange) {
    const MotionOff motionOff;
    // At 1366 the Sell page hides the navigation at the left edge; at 990 it stays beside every page as a rail.
    for (const QSize size : {QSize(1366, 768), QSize(990, 700)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ShellHarness harness;
        harness.show(size);
        harness.signIn(UserRole::manager);
        ShellWorkspace& workspace = *harness.shell().workspace();

        useEveryEntry(workspace, click);
        useEveryEntry(workspace, click);
        chooseThemeFromTheMenu(workspace, QStringLiteral("dark"));
        ASSERT_EQ(harness.controller().backOffice().systemSettings().themeMode, "dark");
        useEveryEntry(workspace, click);
        useEveryEntry(workspace, pressReturn);

        // Sell last, so Lock is pressed in the hidden navigation on the wide window.
        ShellSidebar* sidebar = openNavigation(workspace);
        ASSERT_NE(sidebar, nullptr);
        const auto& entries = sidebar->entries();
        const auto sell = std::find_if(entries.begin(), entries.end(),
                                       [](const ShellNavigationEntry& e) { return e.index == destination::sell; });
        ASSERT_NE(sell, entries.end());
        clickThroughWindow(sidebar->nav()->entries().at(static_cast<qsizetype>(sell - entries.begin())));
        settleEvents();
        ASSERT_EQ(workspace.visibleSelectedIndex(), destination::sell);
        sidebar = openNavigation(workspace);
        ASSERT_NE(sidebar, nullptr);
        clickThroughWindow(sidebar->nav()->lockButton());
        settleEvents();
        ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::login);

        // The PIN's Enter swaps the login for the workspace from inside the login's own key event.
        QWindow* window = harness.shell().window()->windowHandle();
        for (const char digit : std::string(ShellHarness::kStaffPin)) QTest::keyClick(window, digit);
        QTest::keyClick(window, Qt::Key_Return);
        settleEvents();
        EXPECT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace);
    }
}

}  // namespace
}  // namespace pos
