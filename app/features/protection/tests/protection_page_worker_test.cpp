// A shop with more outbox tasks than the page reads on the UI thread: the queue areas say they are reading while a
// worker reads the outbox, then show the figures of that read; a notification with nothing written keeps them, a
// write reads them again (the last figures shown meanwhile), and a page closed while its worker reads cuts the read
// short and joins it.
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "data_local/store/snapshot_connection.h"
#include "design_system/components/tone_chip.h"
#include "features/protection/tests/protection_page_fixture.h"
#include "providers/demo_pos_controller.h"
#include "providers/protection/protection_queue.h"
#include "providers/snapshot_worker.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

constexpr int kPending = static_cast<int>(ProtectionQueue::kTasksReadInline) + 1;

class ProtectionPageWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.signIn("1001");
        f.addTask("task_failed", SyncState::failed);
        f.addPendingTasks(kPending);
    }
    std::unique_ptr<ProtectionPage> newPage() { return test::newShownPage<ProtectionPage>(f.controller()); }

    // Whether a widget of the page's current tab is announced with that name (folded details included).
    static bool shows(const ProtectionPage& page, const QString& name) {
        const QWidget* tab = page.findChild<QStackedWidget*>()->currentWidget();
        for (QWidget* widget : tab->findChildren<QWidget*>()) {
            if (widget->accessibleName() == name) return true;
        }
        return false;
    }
    // The task rows of the current tab announced with that beginning.
    static int rowsNamed(const ProtectionPage& page, const QString& start) {
        int rows = 0;
        for (QWidget* widget : page.findChildren<QWidget*>()) {
            if (widget->isVisibleTo(&page) && widget->accessibleName().startsWith(start)) ++rows;
        }
        return rows;
    }
    static QString headerBadge(const ProtectionPage& page) {
        for (ToneChip* chip : page.findChildren<ToneChip*>(QStringLiteral("protectionHeaderBadge"))) {
            if (chip->isVisibleTo(&page)) return chip->label();
        }
        return QStringLiteral("<none>");
    }
    // Moves to the tab by the keyboard, taking no other event.
    static void openTab(ProtectionPage& page, int index) {
        QTabBar* tabs = page.tabBar();
        while (tabs->currentIndex() != index) {
            const int before = tabs->currentIndex();
            QTest::keyClick(tabs, before < index ? Qt::Key_Right : Qt::Key_Left);
            if (tabs->currentIndex() == before) break;
        }
        ASSERT_EQ(tabs->currentIndex(), index);
    }

    test::ProtectionPageFixture f;
};

enum Tab { sync = 1, recovery = 2, support = 3 };

TEST_F(ProtectionPageWorkerTest, TheQueueAreasSayTheyAreReadingThenShowWhatTheOutboxHolds) {
    const auto page = newPage();
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(headerBadge(*page), "Checking");
    for (const Tab tab : {sync, recovery, support}) {
        openTab(*page, tab);
        EXPECT_TRUE(shows(*page, "Reading the sync queue")) << tab;
        // No figure of the queue until it is read.
        for (const char* figure : {"Waiting: 0", "Failed: 0", "Saved: 0", "Missing work: 0"}) {
            EXPECT_FALSE(shows(*page, figure)) << tab << " " << figure;
        }
    }
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(headerBadge(*page), "Review needed");

    const struct {
        Tab tab;
        const char* name;
    } shown[] = {
        {sync, "Waiting: 501"},         {sync, "Sending: 0"},          {sync, "Failed: 1"},
        {sync, "Repair status: Clear"}, {recovery, "Missing work: 0"}, {recovery, "Review items: 0"},
        {recovery, "Warnings: 0"},      {support, "Saved: 502"},       {support, "Retries: 1"},
        {support, "Missing work: 0"},
    };
    for (const auto& expected : shown) {
        openTab(*page, expected.tab);
        EXPECT_TRUE(shows(*page, expected.name)) << expected.name;
        EXPECT_FALSE(shows(*page, "Reading the sync queue")) << expected.tab;
    }
    openTab(*page, recovery);
    EXPECT_EQ(rowsNamed(*page, "Category saved. Failed. Saved "), 1);
    openTab(*page, support);
    EXPECT_EQ(rowsNamed(*page, "Category saved. Waiting. Saved "), 5);

    // A notification with nothing written keeps what was read.
    f.controller().notifyChanged();
    EXPECT_FALSE(page->isLoading());
    EXPECT_TRUE(shows(*page, "Saved: 502"));

    // A write is read again, the figures of the last read kept on screen meanwhile.
    f.addTask("task_failed_again", SyncState::failed);
    f.controller().notifyChanged();
    EXPECT_TRUE(page->isLoading());
    EXPECT_FALSE(shows(*page, "Reading the sync queue"));
    EXPECT_TRUE(shows(*page, "Saved: 502"));
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_TRUE(shows(*page, "Saved: 503"));
    openTab(*page, sync);
    EXPECT_TRUE(shows(*page, "Failed: 2"));
}

// The Backup tab shows nothing of the outbox facts: their read's arrival leaves it as built, while the header and
// the tabs that show them take the new figures.
TEST_F(ProtectionPageWorkerTest, TheOutboxReadsArrivalLeavesTheBackupTabAsBuilt) {
    const auto page = newPage();
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    ASSERT_EQ(page->currentTab(), 0);
    const auto widgetsOnScreen = [&page] {
        QWidget* tab = page->findChild<QStackedWidget*>()->currentWidget();
        std::vector<QWidget*> widgets{tab};
        for (QWidget* widget : tab->findChildren<QWidget*>()) {
            if (widget->isVisibleTo(tab)) widgets.push_back(widget);
        }
        return widgets;
    };

    // The notification redraws what the write changed at once; the answer of the read it starts comes later.
    f.addTask("task_failed_again", SyncState::failed);
    f.controller().notifyChanged();
    ASSERT_TRUE(page->isLoading());
    EXPECT_TRUE(shows(*page, "Waiting: 501 waiting • 2 failed"));
    const std::vector<QWidget*> before = widgetsOnScreen();
    ASSERT_TRUE(test::workerAnswered(*page));
    test::settleEvents();
    EXPECT_EQ(widgetsOnScreen(), before);
    EXPECT_EQ(headerBadge(*page), "Review needed");
    openTab(*page, support);
    EXPECT_TRUE(shows(*page, "Saved: 503"));
}

TEST_F(ProtectionPageWorkerTest, ClosingThePageWhileItReadsJoinsTheWorkerAndDropsItsAnswer) {
    const auto again = test::reopenedAfterClosingWhileReading([this] { return newPage(); });
    ASSERT_FALSE(again->isLoading());
    test::settleEvents();
    openTab(*again, support);
    EXPECT_TRUE(shows(*again, "Saved: 502"));
}

}  // namespace
}  // namespace pos
