// A notification redraws only the tab on screen, and only when something it shows changed; the other tabs are
// built again when next shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <functional>

#include "features/protection/tests/protection_page_fixture.h"
#include "providers/controller_context.h"
#include "tests/controller_internals.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

QWidget* tabOnScreen(ProtectionPage& page) { return page.findChild<QStackedWidget*>()->currentWidget(); }

TEST(ProtectionPageRedraw, ANotificationWithNothingChangedKeepsTheBuiltTabs) {
    test::ProtectionPageFixture f;
    f.signIn("1001");
    f.addTask("task_a", SyncState::pending);
    f.openPage();
    f.openTab("Sync");
    const QPointer<QWidget> sync = tabOnScreen(f.page());
    f.openTab("Backup & restore");
    const QPointer<QWidget> backup = tabOnScreen(f.page());

    for (int i = 0; i < 3; ++i) f.controller().notifyChanged();
    test::settleEvents();
    ASSERT_TRUE(backup);
    EXPECT_EQ(tabOnScreen(f.page()), backup.data());
    EXPECT_EQ(f.badge("protectionHeaderBadge"), "Check status");
    f.openTab("Sync");
    ASSERT_TRUE(sync);
    EXPECT_EQ(tabOnScreen(f.page()), sync.data()) << "a tab with nothing new was built again";
}

// Each change, made with one tab on screen and another built before it: the tab on screen shows it at once, the
// other when shown again.
TEST(ProtectionPageRedraw, AChangeShowsOnTheTabOnScreenAndOnAStaleTabWhenShown) {
    struct Case {
        const char* name;
        std::function<void(test::ProtectionPageFixture&)> change;
        QString screenTab;
        QString screenBefore;
        QString screenAfter;
        QString staleTab;
        QString staleBefore;
        QString staleAfter;
    };
    const Case cases[] = {
        {"a backup run",
         [](test::ProtectionPageFixture& f) {
             QPushButton* backUp = f.button("Back up now");
             ASSERT_TRUE(backUp);
             QTest::mouseClick(backUp, Qt::LeftButton);
             ASSERT_TRUE(f.waitUntilIdle());
         },
         "Backup & restore", "Status: Pending", "Status: Ready", "Recovery", "Latest backup: Pending",
         "Latest backup: Available"},
        {"the status line",
         [](test::ProtectionPageFixture& f) {
             f.context().setStatus("Sales saved on this computer.");
             f.controller().notifyChanged();
         },
         "Sync", "Online sync setup", "Online sync setup", "Backup & restore", "Local backup: Not run today",
         "Sales saved on this computer."},
        {"a cashier signed in after the owner", [](test::ProtectionPageFixture& f) { f.signIn("2002"); }, "Recovery",
         "Permission: Manager active", "Permission: Manager required", "Support", "Access: Manager active",
         "Access: Manager required"},
        {"a failed task",
         [](test::ProtectionPageFixture& f) {
             f.addTask("task_failed", SyncState::failed);
             f.controller().notifyChanged();
         },
         "Recovery", "Recovery clear", "Manager review needed", "Backup & restore", "Waiting: 0 waiting • 0 failed",
         "Waiting: 0 waiting • 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProtectionPageFixture f;
        f.signIn("1001");
        f.openPage();
        f.openTab(c.staleTab);
        EXPECT_TRUE(f.shows(c.staleBefore));
        EXPECT_FALSE(f.shows(c.staleAfter));
        f.openTab(c.screenTab);
        EXPECT_TRUE(f.shows(c.screenBefore));
        EXPECT_EQ(f.shows(c.screenAfter), c.screenAfter == c.screenBefore);
        const QPointer<QWidget> before = tabOnScreen(f.page());

        c.change(f);
        test::settleEvents();
        EXPECT_NE(tabOnScreen(f.page()), before.data());
        EXPECT_TRUE(f.shows(c.screenAfter));
        f.openTab(c.staleTab);
        EXPECT_TRUE(f.shows(c.staleAfter));
    }
}

// A tab left scrolled and rebuilt while another was on screen comes back where it was, with what changed.
TEST(ProtectionPageRedraw, AStaleTabComesBackAtItsScrollOffset) {
    test::ProtectionPageFixture f;
    f.signIn("1001");
    f.openPage({1024, 600});
    auto* scroll = qobject_cast<QScrollArea*>(tabOnScreen(f.page()));
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "the first tab must be taller than the window";
    bar->setValue(bar->maximum() - 40);
    const int offset = bar->value();
    f.openTab("Sync");

    f.context().setStatus("Sales saved on this computer.");
    f.controller().notifyChanged();
    test::settleEvents();
    f.openTab("Backup & restore");
    test::settleEvents();
    auto* rebuilt = qobject_cast<QScrollArea*>(tabOnScreen(f.page()));
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, scroll);
    EXPECT_EQ(rebuilt->verticalScrollBar()->value(), offset);
    EXPECT_TRUE(f.shows("Sales saved on this computer."));
}

// The arrow keys on the tab bar move between the tabs, each built when first shown.
TEST(ProtectionPageRedraw, TheKeyboardSwitchesTabs) {
    test::ProtectionPageFixture f;
    f.signIn("1001");
    f.openPage();
    QTabBar* tabs = f.page().tabBar();
    tabs->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        int tab;
        const char* shown;
    } steps[] = {{Qt::Key_Right, 1, "Online sync setup"}, {Qt::Key_Right, 2, "Recovery tools"},
                 {Qt::Key_Right, 3, "Support files"},     {Qt::Key_Left, 2, "Recovery tools"},
                 {Qt::Key_Left, 1, "Online sync setup"},  {Qt::Key_Left, 0, "Backup data"}};
    for (const auto& step : steps) {
        QTest::keyClick(tabs, step.key);
        test::settleEvents();
        EXPECT_EQ(f.page().currentTab(), step.tab) << step.shown;
        EXPECT_TRUE(f.shows(step.shown)) << step.shown;
    }
}

}  // namespace
}  // namespace pos
