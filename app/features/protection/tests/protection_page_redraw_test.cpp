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
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "design_system/components/app_switch.h"
#include "features/protection/tests/protection_page_fixture.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "tests/controller_internals.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// findChild takes the first stacked widget under the page, whose current widget is the tab being
// shown. The tests compare this pointer before and after a change to tell a kept tab from one
// built again.
QWidget* tabOnScreen(ProtectionPage& page) { return page.findChild<QStackedWidget*>()->currentWidget(); }

// "Back up now" clicked, and the run waited for.
void runBackupFromThePage(test::ProtectionPageFixture& f) {
    QPushButton* backUp = f.button("Back up now");
    // A failed ASSERT returns from this helper alone and the calling test goes on, so callers
    // still check the text the backup should have brought.
    ASSERT_TRUE(backUp);
    QTest::mouseClick(backUp, Qt::LeftButton);
    ASSERT_TRUE(f.waitUntilIdle());
}

TEST(ProtectionPageRedraw, ANotificationWithNothingChangedKeepsTheBuiltTabs) {
    test::ProtectionPageFixture f;
    f.signIn("1001");
    f.addTask("task_a", SyncState::pending);
    f.openPage();
    f.openTab("Sync");
    // A QPointer turns null when its widget is deleted. A new tab that happened to get the old
    // address could not pass for the old one.
    const QPointer<QWidget> sync = tabOnScreen(f.page());
    // Opening a second tab leaves Sync built but hidden, so the notifications below meet one tab
    // on screen and one off it.
    f.openTab("Backup & restore");
    const QPointer<QWidget> backup = tabOnScreen(f.page());

    // Nothing is written between the three calls, so what the tabs show is the same before and
    // after each.
    for (int i = 0; i < 3; ++i) f.controller().notifyChanged();
    test::settleEvents();
    ASSERT_TRUE(backup);
    EXPECT_EQ(tabOnScreen(f.page()), backup.data());
    EXPECT_EQ(f.badge("protectionHeaderBadge"), "Check status");
    // A hidden tab marked stale would be rebuilt at this point. Getting the same widget back shows
    // that the notifications did not mark it.
    f.openTab("Sync");
    ASSERT_TRUE(sync);
    EXPECT_EQ(tabOnScreen(f.page()), sync.data()) << "a tab with nothing new was built again";
}

// Each change, made with one tab on screen and another built before it: the tab on screen shows it at once, the
// other when shown again.
TEST(ProtectionPageRedraw, AChangeShowsOnTheTabOnScreenAndOnAStaleTabWhenShown) {
    // screenTab is in view while the change runs; staleTab was built earlier and is hidden by
    // then. Each has a text expected before the change and one expected after it.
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
        {"a backup run", runBackupFromThePage, "Backup & restore", "Status: Pending", "Status: Ready", "Recovery",
         "Latest backup: Pending", "Latest backup: Available"},
        {"the status line",
         [](test::ProtectionPageFixture& f) {
             // The text goes straight into the context, and the notification that makes the page
             // look again is sent by hand.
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
             // The task is stored as failed and not as waiting, so the count goes from 0 waiting
             // and 0 failed to 0 waiting and 1 failed.
             f.addTask("task_failed", SyncState::failed);
             f.controller().notifyChanged();
         },
         "Recovery", "Recovery clear", "Manager review needed", "Backup & restore", "Waiting: 0 waiting • 0 failed",
         "Waiting: 0 waiting • 1 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps one case's tasks, status or signed-in person out of
        // the next.
        test::ProtectionPageFixture f;
        f.signIn("1001");
        f.openPage();
        // The stale tab has to be opened first. If it were first built after the change, it would
        // show the new text without any rebuild and the case would prove nothing.
        f.openTab(c.staleTab);
        EXPECT_TRUE(f.shows(c.staleBefore));
        EXPECT_FALSE(f.shows(c.staleAfter));
        f.openTab(c.screenTab);
        EXPECT_TRUE(f.shows(c.screenBefore));
        // The status line case has the same text before and after on its screen tab, so there the
        // text is expected already. In the other cases it must still be absent.
        EXPECT_EQ(f.shows(c.screenAfter), c.screenAfter == c.screenBefore);
        // If the old tab is deleted this becomes null, so the inequality below holds whether the
        // old widget lingers or is gone.
        const QPointer<QWidget> before = tabOnScreen(f.page());

        c.change(f);
        test::settleEvents();
        // The Backup tab replaces only its cards that show the change (TheBackupTabReplacesOnlyTheCardsThat...).
        if (c.screenTab != "Backup & restore") EXPECT_NE(tabOnScreen(f.page()), before.data());
        EXPECT_TRUE(f.shows(c.screenAfter));
        f.openTab(c.staleTab);
        EXPECT_TRUE(f.shows(c.staleAfter));
    }
}

// A tab left scrolled and rebuilt while another was on screen comes back where it was, with what changed.
TEST(ProtectionPageRedraw, AStaleTabComesBackAtItsScrollOffset) {
    test::ProtectionPageFixture f;
    f.signIn("1001");
    // A low window makes the first tab overflow, which gives it a scroll offset to lose.
    f.openPage({1024, 600});
    auto* scroll = qobject_cast<QScrollArea*>(tabOnScreen(f.page()));
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "the first tab must be taller than the window";
    // A scroll bar clamps its value to its maximum. Stopping 40 short of the end lets the rebuilt
    // tab be up to 40 pixels shorter and still hold the offset. With a maximum of 300 the offset
    // is 260, far from the 0 of a tab that starts at the top.
    bar->setValue(bar->maximum() - 40);
    const int offset = bar->value();
    f.openTab("Sync");

    f.context().setStatus("Sales saved on this computer.");
    f.controller().notifyChanged();
    test::settleEvents();
    f.openTab("Backup & restore");
    // A new tab's scroll range depends on its layout, so pending events run before the offset is
    // read.
    test::settleEvents();
    auto* rebuilt = qobject_cast<QScrollArea*>(tabOnScreen(f.page()));
    ASSERT_TRUE(rebuilt);
    // The old pointer is only compared here and must not be dereferenced, since its tab may be
    // deleted by now.
    EXPECT_NE(rebuilt, scroll);
    EXPECT_EQ(rebuilt->verticalScrollBar()->value(), offset);
    EXPECT_TRUE(f.shows("Sales saved on this computer."));
}

// The names announced by the visible widgets of a tab, sorted.
QStringList announcedNames(QWidget& tab) {
    QStringList names;
    for (QWidget* widget : tab.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the tab did, so hidden parents above
        // the tab do not matter, while widgets hidden inside it are left out.
        if (!widget->accessibleName().isEmpty() && widget->isVisibleTo(&tab)) names << widget->accessibleName();
    }
    // Children are listed in the order they joined their parent, so a replaced card comes after
    // older ones. Sorting lets an updated page be compared with a newly built one.
    names.sort();
    return names;
}

// The Backup tab's cards, top to bottom.
const QString kBackupCards[] = {"backupSyncProtectionPanel", "backupRestoreQuickActions", "backupCheckCard",
                                "backupGrid", "syncAutoConfigPanel"};

// Finds a card of the tab on screen by object name. The result is null when that tab is no scroll
// area or has no visible card of that name.
QWidget* backupCard(ProtectionPage& page, const QString& name) {
    auto* scroll = qobject_cast<QScrollArea*>(tabOnScreen(page));
    if (!scroll) return nullptr;
    // Cards sit directly in the scrolled content. Looking no deeper keeps a nested widget of the
    // same name from being taken for a card.
    for (QWidget* card : scroll->widget()->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly)) {
        if (card->isVisibleTo(&page)) return card;
    }
    return nullptr;
}

// The Backup tab on screen replaces only the cards that show a change, each showing it at once; the tab itself and
// the other cards stay the objects they were.
TEST(ProtectionPageRedraw, TheBackupTabReplacesOnlyTheCardsThatShowAChange) {
    // These names follow the order of kBackupCards, so reordering that array changes which card
    // each one means.
    const QString quickActions = kBackupCards[1];
    const QString check = kBackupCards[2];
    const QString grid = kBackupCards[3];
    const QString autoConfig = kBackupCards[4];
    // showsIt must be false before the change and true after it. A card listed in kept must stay
    // the same object, and one left out must be replaced, so a needless replacement fails as well
    // as a missing one.
    struct Case {
        const char* name;
        std::function<void(test::ProtectionPageFixture&)> change;
        std::function<bool(test::ProtectionPageFixture&)> showsIt;
        std::vector<QString> kept;
        // The shop as the page opens, when not the fresh one.
        std::function<void(test::ProtectionPageFixture&)> before = nullptr;
    };
    // Gives the panel one waiting task before the page opens, so that a further task moves a
    // figure from 1 to 2 instead of starting from an empty queue.
    const auto oneWaiting = [](test::ProtectionPageFixture& f) { f.addTask("task_first", SyncState::pending); };
    const Case cases[] = {
        {"a task waiting",
         [](test::ProtectionPageFixture& f) {
             f.addTask("task_waiting", SyncState::pending);
             f.controller().notifyChanged();
         },
         [](test::ProtectionPageFixture& f) { return f.shows("Waiting: 1 waiting • 0 failed"); },
         {quickActions, check, grid, autoConfig}},
        // A sale adds to the figures and changes nothing else the panel draws: it keeps the panel too.
        {"another task waiting",
         [](test::ProtectionPageFixture& f) {
             f.addTask("task_waiting", SyncState::pending);
             f.controller().notifyChanged();
         },
         [](test::ProtectionPageFixture& f) { return f.shows("Waiting: 2 waiting • 0 failed"); },
         {kBackupCards[0], quickActions, check, grid, autoConfig},
         oneWaiting},
        {"a task failed beside one waiting",
         [](test::ProtectionPageFixture& f) {
             f.addTask("task_failed", SyncState::failed);
             f.controller().notifyChanged();
         },
         [](test::ProtectionPageFixture& f) {
             // The failed task changes the badge as well as the figures, so unlike the case above
             // this one does not list the panel as kept.
             return f.shows("Waiting: 1 waiting • 1 failed") && f.badge("protectionPanelBadge") == "Check now";
         },
         {quickActions, check, grid, autoConfig},
         oneWaiting},
        {"the status line",
         [](test::ProtectionPageFixture& f) {
             f.context().setStatus("Sales saved on this computer.");
             f.controller().notifyChanged();
         },
         [](test::ProtectionPageFixture& f) { return f.shows("Sales saved on this computer."); },
         {quickActions, check, grid, autoConfig}},
        {"a backup run",
         runBackupFromThePage,
         [](test::ProtectionPageFixture& f) { return f.shows("Status: Ready"); },
         {autoConfig}},
        {"a cashier signed in after the owner",
         [](test::ProtectionPageFixture& f) { f.signIn("2002"); },
         [](test::ProtectionPageFixture& f) {
             return f.badge("restoreManagerBadge") == "Manager required" &&
                    f.badge("managerOnlyBadge") == "Manager only";
         },
         {check, grid}},
        {"auto backup turned off",
         [](test::ProtectionPageFixture& f) {
             // ASSERT macros need a function returning void. On failure only this lambda ends, and
             // the showsIt check after it reports the missing change.
             ASSERT_TRUE(f.controller().backOffice().updateBackupSettings(false));
             f.controller().notifyChanged();
         },
         [](test::ProtectionPageFixture& f) {
             auto* toggle = f.page().findChild<AppSwitch*>(QStringLiteral("Auto backup"));
             return toggle && toggle->isVisible() && !toggle->isChecked();
         },
         // Saved settings are an outbox task and a status line too: the panel counts and shows them.
         {quickActions, check}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ProtectionPageFixture f;
        f.signIn("1001");
        // Runs before the page opens, so the first build already contains this state and only the
        // later change is measured.
        if (c.before) c.before(f);
        f.openPage({1024, 600});
        ASSERT_FALSE(c.showsIt(f));
        const QPointer<QScrollArea> scroll = qobject_cast<QScrollArea*>(tabOnScreen(f.page()));
        ASSERT_TRUE(scroll);
        scroll->verticalScrollBar()->setValue(120);
        // The value is read back because the bar may clamp 120 to a smaller maximum.
        const int offset = scroll->verticalScrollBar()->value();
        // A deleted card leaves a null entry here, so a new card at the same address is not
        // mistaken for a kept one.
        std::map<QString, QPointer<QWidget>> before;
        for (const QString& name : kBackupCards) {
            before[name] = backupCard(f.page(), name);
            ASSERT_TRUE(before[name]) << name.toStdString();
        }

        c.change(f);
        test::settleEvents();
        // If the tab had been deleted, scroll would be null. The ASSERT stops the test before the
        // next line uses it.
        ASSERT_EQ(tabOnScreen(f.page()), scroll.data());
        EXPECT_EQ(scroll->verticalScrollBar()->value(), offset);
        EXPECT_TRUE(c.showsIt(f));
        for (const QString& name : kBackupCards) {
            QWidget* now = backupCard(f.page(), name);
            ASSERT_TRUE(now) << name.toStdString();
            const bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
            // Checked in both directions: after a backup run only the auto config card may equal
            // its old pointer, and the other four must differ.
            EXPECT_EQ(now == before[name].data(), kept) << name.toStdString();
        }
        // A page opened now shows the same: nothing was missed.
        ProtectionPage fresh(f.controller());
        // The same size gives both pages the same room, so a layout that depends on width cannot
        // cause a difference.
        fresh.resize(f.page().size());
        fresh.show();
        // The Backup tab may still be under construction after show(), so the names are compared
        // only once that is over or five seconds have passed.
        QTest::qWaitFor([&] { return !fresh.isBuildingBackupTab(); }, 5'000);
        test::settleEvents();
        // Comparing the announced names of the whole tab catches a card that was kept although its
        // text had gone out of date.
        EXPECT_EQ(announcedNames(*tabOnScreen(f.page())), announcedNames(*tabOnScreen(fresh)));
    }
}

// A control of a kept card keeps the keyboard; one of a replaced card hands it to its successor of the same name.
TEST(ProtectionPageRedraw, TheKeyboardStaysWhereItWasAcrossAnUpdateInPlace) {
    // cardReplaced says whether the card around the control is rebuilt by a new waiting task. The
    // sync button's card is, the backup chooser's is not.
    const struct {
        const char* control;
        bool cardReplaced;
    } cases[] = {{"cashier-retry-sync-now", true}, {"chooseBackup", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        test::ProtectionPageFixture f;
        f.signIn("1001");
        f.openPage();
        QPushButton* control = f.page().findChild<QPushButton*>(QString::fromLatin1(c.control));
        ASSERT_TRUE(control);
        control->setFocus(Qt::TabFocusReason);
        // Without the keyboard on the control at this point, the checks after the change would
        // prove nothing.
        ASSERT_TRUE(control->hasFocus());
        const QPointer<QPushButton> focused(control);

        f.addTask("task_waiting", SyncState::pending);
        f.controller().notifyChanged();
        test::settleEvents();
        ASSERT_TRUE(f.shows("Waiting: 1 waiting • 0 failed"));
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->objectName(), QString::fromLatin1(c.control));
        // For the replaced card the focus must be on a new object of the same name; for the kept
        // card it must be on the very same button.
        EXPECT_EQ(now != focused.data(), c.cardReplaced);
        // The keyboard goes on from there.
        QTest::keyClick(now, Qt::Key_Tab);
        // Tab moving on shows that the focused control has a working place in the tab order.
        EXPECT_NE(QApplication::focusWidget(), now);
    }
}

// The arrow keys on the tab bar move between the tabs, each built when first shown.
TEST(ProtectionPageRedraw, TheKeyboardSwitchesTabs) {
    test::ProtectionPageFixture f;
    f.signIn("1001");
    f.openPage();
    QTabBar* tabs = f.page().tabBar();
    tabs->setFocus(Qt::TabFocusReason);
    // Starting from tab 0, three steps right reach tab 3 and three steps left return to 0. The way
    // back passes tabs that are built already.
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
