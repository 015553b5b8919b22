// The hotel workspace page over a real controller and the loopback cloud's hotel routes, driven by keyboard and
// mouse: tabs and action bars by rights, first requests, shortcuts, notices, and writes queued while offline.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "features/hotel/dialogs/hotel_action_dialog.h"
#include "features/hotel/page/hotel_section_look.h"
#include "features/hotel/page/hotel_workspace_page.h"
#include "features/hotel/results/hotel_result_panel.h"
#include "features/hotel/views/hotel_access_state.h"
#include "providers/hotel/tests/hotel_fixture.h"
#include "test_support/run_task.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Recorded requests are looked up by their whole path, including the leading /api.
const QString kRoomsListRoute = QStringLiteral("/api/domain/hotel/rooms/list");
const QString kReportsRoute = QStringLiteral("/api/domain/hotel/reports/run");

// Collects the server's code from each pair, which gives a tenant answer that withholds none of
// the rights the workspace knows about.
JsonMap everyHotelCode() {
    JsonMap codes = JsonMap::array();
    for (const auto& [code, local] : HotelWorkspace::hotelPermissionCodes()) codes.push_back(code);
    return codes;
}

// Shared set-up for tests that drive the page through the loopback cloud. A test signs in, shapes
// the cloud's answer with grant(), and only then calls openPage(), because opening the page starts
// the connection that reads that answer.
class HotelPageTest : public ::testing::Test {
protected:
    test::HotelFixture h;
    // Declared after the fixture, so it is destroyed first; the page uses the controller that the
    // fixture owns.
    std::unique_ptr<HotelWorkspacePage> page;

    // Replaces the whole list of allowed codes. It changes only what the cloud will answer next,
    // so a page that is already open notices it after another connection, as in the retry test.
    void grant(const JsonMap& codes) { h.cloud().hotel().desktopHotel["permissions"]["allowedPermissions"] = codes; }
    void openPage() {
        page = std::make_unique<HotelWorkspacePage>(h.controller());
        page->resize(1366, 768);
        page->show();
        // Key presses are sent to the focused widget, so the window is made active and given focus
        // before a test starts typing.
        QApplication::setActiveWindow(page.get());
        page->setFocus();
        settle();
    }
    // Lets the first connection and every running request finish.
    void settle() {
        // The first pass lets queued work start, since a page with a request still waiting in the
        // event queue already counts as idle. The last pass delivers what the finished requests
        // posted, such as updates to badges and labels.
        test::settleEvents();
        test::processEventsUntil([&] { return page->isIdle(); });
        test::settleEvents();
    }
    void press(int key, Qt::KeyboardModifiers modifiers) {
        // The key goes to whichever widget holds the focus, as it would for a user, and the call
        // returns only after the work it set off has settled. A test that needs the page busy must
        // therefore send its key directly.
        QTest::keyClick(test::focused(page.get()), Qt::Key(key), modifiers);
        settle();
    }
    QStringList tabLabels() {
        QStringList labels;
        // Tabs the user has no right to are looked for by visibility, so a hidden tab does not
        // count as offered.
        for (auto* tab : page->findChildren<hotel_look::SectionTab*>()) {
            if (tab->isVisible()) labels << tab->text();
        }
        return labels;
    }
    QPushButton* primary() { return page->findChild<QPushButton*>("hotel-primary-action"); }
    QStringList moreEntries() {
        QStringList entries;
        // A page without the "more" button gives an empty list, the same as an empty menu would.
        if (auto* more = page->findChild<QToolButton*>("hotel-more-actions")) {
            for (QAction* action : more->menu()->actions()) entries << action->text();
        }
        return entries;
    }
    QString badge(const char* name) {
        auto* found = page->findChild<StatusBadge*>(name);
        // A missing badge and a hidden one both give an empty string, so comparing with "" checks
        // that nothing is shown.
        return found && found->isVisible() ? found->accessibleName() : QString();
    }
    QString accessTitle() {
        // The cast gives null both for no notice and for a notice of another type, and the title
        // is then empty.
        auto* state = qobject_cast<HotelAccessState*>(page->accessState());
        return state ? state->titleLabel()->text() : QString();
    }
};

TEST_F(HotelPageTest, ARoomsReaderSeesOnlyRoomsAndItsFirstPage) {
    // Access depends on two lists: the staff member's local permissions and the codes the server
    // allows. Here both are cut down to reading rooms, so the other nine tabs must stay away.
    h.till().signInAs(UserRole::cashier, std::set{StaffPermission::hotelWorkspace, StaffPermission::hotelRoomsRead});
    grant(JsonMap::array({"tenant.hotel.rooms.read"}));
    openPage();
    EXPECT_EQ(tabLabels(), QStringList{"Rooms"});
    ASSERT_NE(primary(), nullptr);
    EXPECT_EQ(primary()->text(), "List rooms");
    EXPECT_EQ(moreEntries(), QStringList{"List room types"});
    // The connection's own snapshot download asks first; the tab's first page is the last request.
    const auto sent = h.cloud().requestsTo(kRoomsListRoute);
    // Stops the test here when nothing was sent, because back() on an empty list is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().json(), (JsonMap{{"page", 1},
                                       {"pageSize", 100},
                                       {"includeArchived", false},
                                       {"targetBoundary", h.boundary().toMap()}}));
    EXPECT_EQ(page->resultPanel()->headerText(), "List rooms · 0 records");
}

TEST_F(HotelPageTest, FullRightsGiveEachTabItsPrimaryAndTheShortcutsWalkThem) {
    h.till().signInAs(UserRole::owner);
    grant(everyHotelCode());
    openPage();
    ASSERT_EQ(tabLabels().size(), 10);
    // Listed in tab order, as the loop below uses the tab index to look up the expected label.
    const std::vector<QString> primaries = {"Refresh overview",
                                            "Create room",
                                            "Create guest",
                                            "Create reservation",
                                            "Add folio charge",
                                            "Create housekeeping task",
                                            "Create / update rate plan",
                                            "Run report",
                                            "Commit night audit",
                                            "Enable / disable Hotel"};
    for (int i = 9; i >= 0; --i) {  // from the tenth back, so every press changes the tab
        // Qt numbers the digit keys in sequence, so index 0 gives Key_1 and index 8 gives Key_9.
        // The tenth tab, index 9, has no such digit and is reached with Key_0.
        press(i == 9 ? Qt::Key_0 : Qt::Key_1 + i, Qt::AltModifier);
        EXPECT_EQ(page->selectedSectionIndex(), i);
        ASSERT_NE(primary(), nullptr);
        EXPECT_EQ(primary()->text(), primaries[std::size_t(i)]) << i;
    }
    // The loop ends on index 0, so the panel must be showing the overview's result again.
    EXPECT_EQ(page->resultPanel()->headerText(), "Refresh overview · 0 records");
}

TEST_F(HotelPageTest, ReportsWaitForTheirFirstRunAndThenRefreshTheSameBody) {
    h.till().signInAs(UserRole::owner);
    grant(everyHotelCode());
    openPage();
    press(Qt::Key_8, Qt::AltModifier);
    ASSERT_EQ(tabLabels().at(page->selectedSectionIndex()), "Reports");
    // Refresh repeats the last report, and before the first run there is none to repeat, so no
    // request may go out.
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(h.cloud().requestsTo(kReportsRoute).empty());

    QTest::mouseClick(primary(), Qt::LeftButton);
    auto* form = test::waitForDialog<HotelActionDialog>();
    ASSERT_NE(form, nullptr);
    // Ctrl+Enter submits the form with the values it opened with; the report type among them is
    // checked at the end.
    QTest::keyClick(test::focused(form), Qt::Key_Return, Qt::ControlModifier);
    settle();
    ASSERT_EQ(h.cloud().requestsTo(kReportsRoute).size(), 1U);
    // The form took the focus while it was open. It is handed back so that Ctrl+R reaches the
    // page.
    QApplication::setActiveWindow(page.get());
    page->setFocus();
    press(Qt::Key_R, Qt::ControlModifier);
    const auto sent = h.cloud().requestsTo(kReportsRoute);
    ASSERT_EQ(sent.size(), 2U);
    // The refresh must send the body of the earlier run again, not open the form or build a new
    // one.
    EXPECT_EQ(sent[1].json(), sent[0].json());
    EXPECT_EQ(sent[0].json()["reportType"], "OCCUPANCY");
}

TEST_F(HotelPageTest, ATabChangeWhileARequestRunsDoesNothing) {
    h.till().signInAs(UserRole::owner);
    grant(everyHotelCode());
    openPage();
    // Kept as a reference because lastAction() is compared by address below; a copy would have an
    // address of its own and could not match.
    const HotelWorkspaceAction& rooms = hotelWorkspaceSections()[1].actions[0];
    // The task runs up to its first wait as soon as it is called, which leaves the page busy. It
    // is held here unfinished and completed by runTask() further down.
    auto running = page->runAction(rooms, page->initialActionBody(rooms));
    ASSERT_TRUE(page->isBusy());
    // Sent directly and not through press(), which would wait for the request to finish and so
    // remove the very state under test.
    QTest::keyClick(page.get(), Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(page->selectedSectionIndex(), 0);
    test::runTask(std::move(running));
    // The ignored key must not have disturbed the running request either: it still completes and
    // is recorded as the last action.
    EXPECT_EQ(page->lastAction(), &rooms);
}

TEST_F(HotelPageTest, NoticesSayWhyTheWorkspaceIsClosed) {
    h.till().signInAs(UserRole::manager);
    // The manager is signed in and the cloud answers, so the empty list of server codes is the
    // only thing that closes the workspace.
    grant(JsonMap::array());
    openPage();
    EXPECT_EQ(accessTitle(), "No Hotel server permissions");
}

TEST_F(HotelPageTest, NeverConnectedAndOfflineTheWorkspaceOffersToRetry) {
    h.till().signInAs(UserRole::manager);
    // The connection is cut before the page opens, so there is no earlier server answer for the
    // workspace to fall back on.
    h.goOffline();
    openPage();
    EXPECT_EQ(accessTitle(), "Hotel offline setup required");
    auto* state = qobject_cast<HotelAccessState*>(page->accessState());
    ASSERT_NE(state->actionButton(), nullptr);
    EXPECT_EQ(state->actionButton()->text(), "Retry connection");
    h.goOnline();
    // The rights are set before the click, because the retry is what fetches them.
    grant(everyHotelCode());
    QTest::mouseClick(state->actionButton(), Qt::LeftButton);
    settle();
    // A successful connection takes the notice away, so the state pointer from above must not be
    // used from here on.
    EXPECT_EQ(page->accessState(), nullptr);
    EXPECT_EQ(badge("hotel-connection-badge"), "Online");
}

// With the hotel module but no hotel server a retry could never connect: the notice says where one is set instead.
TEST(HotelPageWithoutServer, SaysWhereAHotelServerIsSetAndOffersNoRetry) {
    test::SellFixture till;
    till.signInAs(UserRole::manager);
    HotelWorkspacePage page(till.controller());
    page.resize(1366, 768);
    page.show();
    test::settleEvents();
    test::processEventsUntil([&] { return page.isIdle(); });
    auto* state = qobject_cast<HotelAccessState*>(page.accessState());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->titleLabel()->text(), "No hotel server for this register");
    EXPECT_TRUE(state->messageLabel()->text().contains("Settings > Network"))
        << state->messageLabel()->text().toStdString();
    // The notice makes its button only when it is given both a label and a callback, so null means
    // that no retry was offered.
    EXPECT_EQ(state->actionButton(), nullptr);
}

TEST_F(HotelPageTest, ADisabledModuleWarnsAndTheGatewayRefusesItsWork) {
    h.till().signInAs(UserRole::owner);
    grant(everyHotelCode());
    // All rights stay granted, so what the test sees comes from the module switch alone.
    h.cloud().hotel().desktopHotel["enabled"] = false;
    openPage();
    auto* banner = page->findChild<SyncBanner*>("hotel-disabled-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->titleLabel()->text(), "Hotel is disabled for this tenant");
    EXPECT_EQ(badge("hotel-module-badge"), "Disabled");
    // No action is started by the test: the error comes from the work the page does on opening.
    ASSERT_TRUE(page->error());
    EXPECT_EQ(*page->error(), "Hotel Management is disabled for this tenant.");
}

TEST_F(HotelPageTest, AGuestCreatedOfflineIsQueuedAndReplayedOnRefresh) {
    h.till().signInAs(UserRole::owner);
    grant(everyHotelCode());
    openPage();
    // The page opened online first, so it already holds the server's rights when the connection
    // drops and can still offer the guest form.
    h.goOffline();
    press(Qt::Key_3, Qt::AltModifier);
    QTest::mouseClick(primary(), Qt::LeftButton);
    auto* form = test::waitForDialog<HotelActionDialog>();
    ASSERT_NE(form, nullptr);
    // The first name field has the focus when the form opens, so typing goes there; Tab then moves
    // on to the last name.
    QTest::keyClicks(test::focused(form), "Efua");
    QTest::keyClick(test::focused(form), Qt::Key_Tab);
    QTest::keyClicks(test::focused(form), "Asante");
    QTest::keyClick(test::focused(form), Qt::Key_Return, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(page->response()) << page->error().value_or("").toStdString();
    // The page gets an answer even without a connection: the write is reported as queued, the
    // badge counts it, and the cloud has received nothing.
    EXPECT_EQ((*page->response())["status"], "QUEUED");
    EXPECT_EQ(badge("hotel-pending-badge"), "1 pending sync");
    EXPECT_TRUE(h.cloud().hotel().writes.empty());

    h.goOnline();
    QTest::mouseClick(page->findChild<QToolButton*>("hotel-connection-refresh"), Qt::LeftButton);
    settle();
    // The replay may begin after the page first looks idle, so the test waits for the write itself
    // and then settles again to let the badge catch up.
    test::processEventsUntil([&] { return !h.cloud().hotel().writes.empty(); });
    settle();
    EXPECT_EQ(badge("hotel-pending-badge"), "");
    // Exactly one write shows that the queued guest was sent and was not sent twice.
    ASSERT_EQ(h.cloud().hotel().writes.size(), 1U);
    EXPECT_EQ(h.cloud().hotel().writes[0].second["firstName"], "Efua");
}

}  // namespace
}  // namespace pos
