// The Staff page over a real controller on a temporary store, driven by keyboard and mouse.
#include "features/setup/staff/staff_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include "auth/pin_auth_service.h"
#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/one_shot_timer.h"
#include "features/setup/staff/staff_dialog.h"
#include "features/setup/staff/staff_management_card.h"
#include "features/setup/staff/staff_table.h"
#include "features/setup/tests/settings/settings_page_fixture.h"
#include "providers/controller_context.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "providers/staff/staff_management.h"
#include "shell/login/login_screen.h"
#include "shell/shell_navigation.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::settleEvents;
using P = StaffPermission;

// Checks the staff list, the role and access overviews and the staff editor through what a user
// meets: labels, badges, row text, focus and status messages. The fixture keeps the page under
// test in _page and reaches its card and table through it, while accounts go into the fixture's
// store. Accounts added before the page is built are simply there; later ones show after a
// notification, so a test signs in, opens, acts, lets events run and then checks. The page
// finishes building itself over several event turns, which some tests hold back and fire by hand.
// The last tests repeat the flow inside the whole shell and take pictures of each tab and of the
// editor.
class StaffPageTest : public testing::Test, public test::SellFixture {
protected:
    StaffPageTest() { clock().tickOnEveryRead(1000); }
    // The page goes first, while the controller it refers to still exists, since base classes are
    // torn down after this body. Snack bars are cleared while their page is alive, and the closing
    // settle runs what the page left queued. A test that stopped before making a page has no _page
    // to clear.
    ~StaffPageTest() override {
        if (_page) SnackBar::clearAll(_page.get());
        _page.reset();
        settleEvents();
    }

    // Resizes before showing, so the first layout already has the test's size, then settles so the
    // parts built in later turns are there too. A second call builds the new page before the old
    // one is destroyed, and pointers or references taken from the old page are dead afterwards.
    // EXPECT stands here because ASSERT needs a function that returns nothing.
    StaffPage& open(QSize size = {1366, 768}) {
        _page = std::make_unique<StaffPage>(controller());
        _page->resize(size);
        _page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(_page.get()));
        settleEvents();
        return *_page;
    }
    // Needs _page to be set, by open() or by the test itself; card() and table() go through the
    // same pointer.
    StaffPage& page() { return *_page; }
    StaffManagementCard& card() { return *_page->card(); }
    StaffTable& table() { return *card().table(); }
    // The list's height inside the frame the application's style sheet may give it.
    int rowsHeight() { return table().view()->height() - 2 * table().view()->frameWidth(); }
    // Reads the text given to assistive technology, which puts the whole row in one string: name,
    // sign-in, access, states, then the access areas.
    QString rowText(int row) { return table().model()->index(row).data(Qt::AccessibleTextRole).toString(); }
    // Finds rows by account id, so tests need not assume the order in which the list sorts its
    // staff.
    std::optional<int> rowOf(const std::string& id) { return table().model()->rowOf(id); }
    // Announces a change and then lets events run. Tests that must see the page between building
    // turns call internals().notify() directly, because settling here would build the remaining
    // parts.
    void notify() {
        internals().notify();
        settleEvents();
    }
    // Replaces the query as a user would: select everything, delete it, then type key by key.
    // Without the first two steps a second search would be added to the first.
    void search(const QString& text) {
        SearchInput* field = card().searchField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        settleEvents();
    }
    // Clicks a row's edit button and waits for the editor.
    StaffDialog* edit(const std::string& id) {
        const auto row = rowOf(id);
        EXPECT_TRUE(row);
        // The failure is already recorded above; returning null lets the caller's
        // ASSERT_TRUE(dialog) end the test instead of clicking on a row that is not there.
        if (!row) return nullptr;
        // The button is an area of the row, not a widget, so the click goes to the list's viewport
        // at the centre of that area.
        QTest::mouseClick(table().view()->viewport(), Qt::LeftButton, {}, table().editButtonRect(*row).center());
        return test::waitForDialog<StaffDialog>();
    }
    StaffDialog* addNew() {
        QTest::mouseClick(card().newStaffButton(), Qt::LeftButton);
        return test::waitForDialog<StaffDialog>();
    }
    // Types at the cursor and clears nothing. A caller that wants to replace the text selects it
    // first, and the selection survives the focus change.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // The owner who runs the shop, signed in with a PIN; their shift opens at sign-in.
    void ownerSignedIn() {
        // No permission set means the role's default access; an empty set would mean no access at
        // all.
        addStaff("own_1", UserRole::owner, "1010", std::nullopt, "Esi Owusu");
        signInWith("1010");
    }
    // Dismisses the editor without saving and lets the close finish before the next step. Shifts
    // in the store are not touched, and null is accepted.
    void closeShift(StaffDialog* dialog) {
        if (!dialog) return;
        dialog->reject();
        settleEvents();
    }

    // Owned here and not by a Qt parent, so replacing or resetting the pointer is what destroys
    // the page.
    std::unique_ptr<StaffPage> _page;
};

// With one owner in the store each figure can be worked out by hand: one person, active, elevated,
// and holding every access area.
TEST_F(StaffPageTest, OneActiveOwnerFillsTheHeaderAndBothOverviews) {
    ownerSignedIn();
    open();
    EXPECT_EQ(page().header()->titleLabel()->text(), "Staff (1)");
    // Compared in lower case so that the capitals used for display do not matter.
    EXPECT_EQ(page().header()->eyebrowLabel()->text().toLower(), "people");
    EXPECT_EQ(page().activeBadge()->label(), "1 active");
    EXPECT_EQ(page().tabBar()->count(), 3);
    EXPECT_EQ(page().tabBar()->tabText(0), "Staff");
    EXPECT_EQ(page().currentTab(), StaffPage::staffTab);

    // Clicks inside the tab's own rectangle to show that the tab bar switches the page; the Access
    // tab further down is chosen through the page's method instead.
    QTest::mouseClick(page().tabBar(), Qt::LeftButton, {}, page().tabBar()->tabRect(StaffPage::rolesTab).center());
    settleEvents();
    ASSERT_EQ(page().currentTab(), StaffPage::rolesTab);
    CompactSettingsPanel& roles = *page().rolesPanel();
    EXPECT_TRUE(roles.isVisible());
    EXPECT_EQ(roles.title(), "Role presets");
    // The area count belongs to the role's defaults, not to its staff, so roles nobody has still
    // show 31, 28 and 2.
    EXPECT_EQ(roles.row("Owner access")->data().value, "1 staff \u2022 1 active \u2022 31 areas");
    EXPECT_EQ(roles.row("Admin access")->data().value, "0 staff \u2022 0 active \u2022 31 areas");
    EXPECT_EQ(roles.row("Manager access")->data().value, "0 staff \u2022 0 active \u2022 28 areas");
    EXPECT_EQ(roles.row("Cashier access")->data().value, "0 staff \u2022 0 active \u2022 2 areas");
    EXPECT_EQ(page().elevatedBadge()->label(), "1 elevated");
    EXPECT_EQ(page().elevatedBadge()->tone(), StatusTone::info);
    EXPECT_FALSE(roles.detailsSection()->isExpanded()) << "Default access starts closed";
    // The preview names four areas and counts the others: 4 + 27 makes the owner's 31. The
    // cashier's two fit without a count.
    EXPECT_EQ(roles.detail("Owner access")->data().value,
              "Checkout \u2022 Hotel check-in \u2022 Hotel checkout \u2022 Hotel folios: manage \u2022 +27");
    EXPECT_EQ(roles.detail("Cashier access")->data().value, "Checkout \u2022 Sync and backups");

    page().setCurrentTab(StaffPage::accessTab);
    settleEvents();
    CompactSettingsPanel& access = *page().accessPanel();
    // Five areas are always in view and 26 sit under the details, together the 31 of the owner's
    // preset.
    EXPECT_EQ(access.rows().size(), 5u);
    EXPECT_EQ(access.rows().back().label, "Supplier orders");
    EXPECT_EQ(access.details().size(), 26u);
    EXPECT_EQ(access.details().front().label, "Reports");
    EXPECT_EQ(access.details().back().label, "Post to room");
    // The one active owner holds every area, so each line counts one person and none lacks cover.
    for (const auto& row : access.rows()) EXPECT_EQ(row.value, "1 active \u2022 Covered");
    for (const auto& row : access.details()) EXPECT_EQ(row.value, "1 active \u2022 Covered");
    EXPECT_EQ(page().coverageBadge()->label(), "Covered");
    EXPECT_EQ(page().coverageBadge()->tone(), StatusTone::success);
}

// The Roles and Access tabs are built a turn after the page: a change notified before then, or the page closed
// before then, must leave the page right or simply gone.
TEST_F(StaffPageTest, TheOverviewsFollowTheStaffListAndCatchUpWithAChangeMadeMeanwhile) {
    ownerSignedIn();
    { StaffPage closedAtOnce(controller()); }
    // Lets the turn requested by the page that was closed at once come round; it must find nothing
    // left to act on.
    settleEvents();

    _page = std::make_unique<StaffPage>(controller());
    // No events have run since the constructor, so the later parts cannot have been built,
    // although the tab bar already has its three tabs.
    EXPECT_FALSE(page().isComplete());
    EXPECT_EQ(page().tabBar()->count(), 3);
    addStaff("kofi", UserRole::manager, "4040", std::nullopt, "Kofi Mensah");
    // Notified without settling, so the change arrives while the overviews are still unbuilt. The
    // header must follow at once, and the overviews must be right when they are built later.
    internals().notify();
    EXPECT_EQ(page().header()->titleLabel()->text(), "Staff (2)");
    page().resize(1366, 768);
    page().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_page.get()));
    settleEvents();
    ASSERT_TRUE(page().isComplete());
    EXPECT_EQ(page().rolesPanel()->row("Manager access")->data().value, "1 staff \u2022 1 active \u2022 28 areas");
    // Two staff but still one elevated: Kofi is a manager, and managers are not counted as
    // elevated.
    EXPECT_EQ(page().elevatedBadge()->label(), "1 elevated");
    EXPECT_EQ(page().accessPanel()->rows().size(), 5u);
    EXPECT_EQ(page().coverageBadge()->label(), "Covered");

    // From the tab bar the keyboard reaches each overview's details, and the staff list on the first tab.
    for (auto [tab, panel] :
         {std::pair{StaffPage::rolesTab, page().rolesPanel()}, std::pair{StaffPage::accessTab, page().accessPanel()}}) {
        page().setCurrentTab(tab);
        settleEvents();
        page().tabBar()->setFocus();
        // Past the tab's scrolling body, the details are next.
        QWidget* const button = panel->detailsSection()->headerButton();
        // At most two Tab presses, the first of which may stop at the scrolling body. Keys go to
        // whichever widget has focus at that moment, since each press can move it.
        for (int i = 0; i < 2 && QApplication::focusWidget() != button; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button) << tab;
        // Space on the focused header must open the section, so the details can be read without a
        // mouse.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_TRUE(panel->detailsSection()->isExpanded()) << tab;
    }
}

// The later parts one turn at a time: a tab chosen before it is built is shown once it is, a change notified between
// two turns shows in the parts built before and after it, and a page closed between turns leaves nothing to run.
TEST_F(StaffPageTest, PartsBuiltATurnApartShowTheTabChosenMeanwhileAndTheStaffAsTheyAreNow) {
    ownerSignedIn();
    {
        StaffPage closedBetweenTurns(controller());
        // A held timer does not fire by itself, so the test decides when each part is built.
        closedBetweenTurns.nextPartTimer().setHeld(true);
        // Builds one later part and then lets the page go out of scope with further parts still to
        // come.
        ASSERT_TRUE(closedBetweenTurns.nextPartTimer().fireNow());
    }
    // A notification and a settle after the close would reach any listener or pending turn that
    // the destroyed page had left behind.
    internals().notify();
    settleEvents();

    _page = std::make_unique<StaffPage>(controller());
    OneShotTimer& nextPart = page().nextPartTimer();
    // Held before the page is shown, because waiting for the window and settling both run events
    // and would otherwise build the parts.
    nextPart.setHeld(true);
    page().resize(1366, 768);
    page().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_page.get()));
    settleEvents();
    // Chooses a tab whose panel does not exist yet; the page has to remember the choice until it
    // does.
    page().setCurrentTab(StaffPage::accessTab);

    // The first turn brings the Roles panel only. Its manager line reads zero here, which gives
    // the next change something to show up against.
    ASSERT_TRUE(nextPart.fireNow());
    EXPECT_EQ(page().rolesPanel()->row("Manager access")->data().value, "0 staff \u2022 0 active \u2022 28 areas");
    EXPECT_EQ(page().accessPanel(), nullptr);
    addStaff("kofi", UserRole::manager, "4040", std::nullopt, "Kofi Mensah");
    // The Roles panel is already built and must update in place; the Access panel is not, and must
    // start from the new list when its turn comes.
    internals().notify();
    EXPECT_EQ(page().rolesPanel()->row("Manager access")->data().value, "1 staff \u2022 1 active \u2022 28 areas");
    ASSERT_TRUE(nextPart.fireNow());
    // The page needs a third turn before it calls itself complete, and after that turn nothing is
    // pending.
    EXPECT_FALSE(page().isComplete());
    ASSERT_TRUE(nextPart.fireNow());
    ASSERT_TRUE(page().isComplete());
    EXPECT_FALSE(nextPart.isPending());
    settleEvents();

    EXPECT_EQ(page().currentTab(), StaffPage::accessTab);
    EXPECT_TRUE(page().accessPanel()->isVisible());
    // The page opened on the staff list, so the card must have given way to the tab chosen before
    // its panel was built.
    EXPECT_FALSE(page().card()->isVisible());
    EXPECT_EQ(page().elevatedBadge()->label(), "1 elevated");
    EXPECT_EQ(page().coverageBadge()->label(), "Covered");
    // Compared with the permission list itself, so an area added there but left out of this panel
    // makes the two totals differ.
    EXPECT_EQ(page().accessPanel()->rows().size() + page().accessPanel()->details().size(),
              allStaffPermissions().size());
}

// A manager's defaults cover 28 of the 31 areas and a cashier's add nothing that closes the gap,
// so some areas have nobody. Hotel settings is one of them, and the overall badge reports the lack
// of cover.
TEST_F(StaffPageTest, OnlyManagersAndCashiersLeaveNoElevatedStaff) {
    addStaff("mgr_1", UserRole::manager, "2020", std::nullopt, "Kwame Asante");
    addStaff("cash_1", UserRole::cashier, "3030", std::nullopt, "Ama Boateng");
    signInWith("2020");
    open();
    EXPECT_EQ(page().elevatedBadge()->label(), "0 elevated");
    EXPECT_EQ(page().elevatedBadge()->tone(), StatusTone::warning);
    EXPECT_EQ(page().coverageBadge()->label(), "Needs cover");
    EXPECT_EQ(page().accessPanel()->detail("Hotel settings")->data().value, "0 active \u2022 Needs cover");
}

TEST_F(StaffPageTest, AnEmptyBranchSaysSoAndCountsNothing) {
    signInAs(UserRole::owner);  // at the till only: the store holds no account of this branch
    open();
    EXPECT_EQ(page().header()->titleLabel()->text(), "Staff (0)");
    // The message takes the table's place: one is visible exactly when the other is not.
    EXPECT_TRUE(card().emptyState()->isVisible());
    EXPECT_FALSE(table().isVisible());
    EXPECT_EQ(card().emptyState()->titleLabel()->text(), "No staff members yet");
    EXPECT_EQ(card().emptyState()->messageLabel()->text(), "Use New staff to create a secure sign-in.");
    EXPECT_EQ(card().shownCount()->label(), "0 shown");
    EXPECT_EQ(card().activeCount()->label(), "0 active");
}

TEST_F(StaffPageTest, RowsShowNamesAccessAndState) {
    // Efua's shift opened at her sign-in; she was paused afterwards, with the shift still open.
    const UserAccount efua = addStaff("efua", UserRole::cashier, "5050", std::nullopt, "Efua Paused");
    signInWith("5050");
    // Logging out leaves the shift open, which is the state the row has to show.
    controller().signIn().logout();
    UserAccount paused = efua;
    paused.isActive = false;
    // Saved straight to the repository, past the editor, which would keep sign-in switched on
    // while her shift is open.
    internals().repository->saveUser(paused);
    // Rereads the accounts after the direct write, so that sign-in works from the stored state.
    controller().signIn().refreshAuthService();
    ownerSignedIn();
    addStaff("ama", UserRole::cashier, "3030", std::set{P::sell, P::refund, P::reports, P::backup, P::stockAdjust},
             "Ama");
    // An empty set, not a missing one: a manager stripped of all access. The row text therefore
    // stops after the state, and the preview says there are no areas.
    addStaff("kofi", UserRole::manager, "4040", std::set<StaffPermission>{}, "Kofi Annan Mensah");
    open();

    ASSERT_EQ(table().model()->rowCount(), 4);
    EXPECT_EQ(table().surface()->recordCount(), 4);
    // heightFor() includes the header and rowsHeight() does not, so the header is taken off before
    // comparing.
    EXPECT_EQ(rowsHeight(), StaffTable::heightFor(4) - StaffTable::kHeaderHeight);
    EXPECT_EQ(rowText(*rowOf("ama")),
              "Ama, sign-in ama, Cashier access, Active, Checkout, Refunds, Reports, Stock updates, Sync and backups");
    // The list's preview names two areas and counts the rest, so five areas read as two names and
    // +3 more.
    EXPECT_EQ(staff::permissionPreview(table().model()->rowAt(*rowOf("ama")).account.effectivePermissions()),
              "Checkout \u2022 Refunds \u2022 +3 more");
    // Takes the first and last names and skips the middle one: Kofi Mensah gives KM.
    EXPECT_EQ(staff::initials("Kofi Annan Mensah"), "KM");
    EXPECT_EQ(rowText(*rowOf("kofi")), "Kofi Annan Mensah, sign-in kofi, Manager access, Active");
    EXPECT_EQ(staff::permissionPreview(table().model()->rowAt(*rowOf("kofi")).account.effectivePermissions()),
              "No access areas yet");
    const StaffRowData& efuaRow = table().model()->rowAt(*rowOf("efua"));
    EXPECT_EQ(staff::rowStatuses(efuaRow.account, efuaRow.shiftOpen, efuaRow.signedIn).join(" \u2022 "),
              "Paused \u2022 Shift open");
    const int own = *rowOf("own_1");
    EXPECT_TRUE(rowText(own).contains(", Signed in, ")) << rowText(own).toStdString();
    const StaffRowData& ownRow = table().model()->rowAt(own);
    EXPECT_EQ(staff::rowStatuses(ownRow.account, ownRow.shiftOpen, ownRow.signedIn).last(), "Signed in");
    EXPECT_TRUE(table().model()->index(own).data(StaffTableModel::SignedInRole).toBool());
    EXPECT_FALSE(table().model()->index(*rowOf("ama")).data(StaffTableModel::SignedInRole).toBool());
    EXPECT_EQ(card().shownCount()->label(), "4 shown");
    // Four accounts less the paused Efua.
    EXPECT_EQ(card().activeCount()->label(), "3 active");

    // Searching: the paused member, then nobody.
    search("paused");
    // Her display name contains the word, so a search by name is enough to find her, and no other
    // name here has it.
    ASSERT_EQ(table().model()->rowCount(), 1);
    EXPECT_EQ(table().model()->rowAt(0).account.id, "efua");
    EXPECT_EQ(card().shownCount()->label(), "1 shown");
    EXPECT_EQ(card().activeCount()->label(), "3 active") << "active counts every account";
    search("zz");
    EXPECT_TRUE(card().emptyState()->isVisible());
    EXPECT_EQ(card().emptyState()->titleLabel()->text(), "No staff match \u201Czz\u201D");
    EXPECT_EQ(card().emptyState()->messageLabel()->text(),
              "Clear the search or try another name, sign-in, role, or access area.");
    search("  ");
    EXPECT_EQ(table().model()->rowCount(), 4) << "spaces count as no query";
    // The two spaces are still in the field, so the letter makes it a real query for the clear
    // action to remove.
    QTest::keyClicks(card().searchField(), "x");
    card().searchField()->clearAction()->trigger();
    settleEvents();
    EXPECT_EQ(card().query(), "");
    EXPECT_EQ(table().model()->rowCount(), 4);
}

TEST_F(StaffPageTest, TableHeightFollowsTheRowsAndNarrowSpaceScrollsSideways) {
    ownerSignedIn();
    open({1024, 600});
    // rowsHeight() leaves out both frame and header; adding the header back gives the table's
    // height, 144 for a single row.
    EXPECT_EQ(rowsHeight() + StaffTable::kHeaderHeight, 144);
    // The strip takes the table's height for the width it got on show, so the list stands right under its header.
    EXPECT_EQ(table().view()->geometry(), table().surface()->bodyHost()->rect());
    // These accounts get an empty PIN because nobody signs in with them here.
    addStaff("c1", UserRole::cashier, "", std::nullopt, "Abena");
    addStaff("c2", UserRole::cashier, "", std::nullopt, "Yaw");
    notify();
    // Three rows now: the owner and the two cashiers.
    EXPECT_EQ(rowsHeight() + StaffTable::kHeaderHeight, 195);
    for (int i = 3; i < 10; ++i) addStaff("c" + std::to_string(i), UserRole::cashier, "", std::nullopt, "Staff " + std::to_string(i));
    notify();
    // Ten rows: the owner, c1 and c2, and the seven numbered 3 to 9.
    EXPECT_EQ(rowsHeight() + StaffTable::kHeaderHeight, 420);
    EXPECT_EQ(table().view()->geometry(), table().surface()->bodyHost()->rect());

    page().resize(760, 600);
    settleEvents();
    // Confirms that the window really is too narrow, so the sideways checks below mean something.
    // The surface keeps its minimum width and the strip around it scrolls.
    EXPECT_LT(table().width(), StaffTable::kMinTableWidth);
    EXPECT_TRUE(table().scrollsSideways());
    EXPECT_GE(table().surface()->width(), StaffTable::kMinTableWidth);
    page().resize(1366, 768);
    settleEvents();
    // Widening the window must take the sideways scrolling away again, not only add it when space
    // is short.
    EXPECT_FALSE(table().scrollsSideways());
}

// Six staff: every row lies whole inside the list and inside the sideways strip, and the page scrolls to the last.
TEST_F(StaffPageTest, EveryOneOfSixStaffIsReachableAtTillSizes) {
    ownerSignedIn();
    for (const char* name : {"Abena Ofori", "Yaw Darko", "Kojo Asante", "Akosua Frimpong", "Kwesi Appiah"})
        addStaff(std::string("s_") + name, UserRole::cashier, "", std::nullopt, name);
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
        // Each size gets a fresh page, so everything below is looked up again inside the loop.
        open(size);
        ASSERT_EQ(table().model()->rowCount(), 6);
        QListView* list = table().view();
        auto* strip = table().findChild<QScrollArea*>(QStringLiteral("staff-table-sideways"));
        ASSERT_TRUE(strip);
        QScrollArea* body = nullptr;
        // Climbs from the table's parent to the nearest enclosing scroll area, which is the page's
        // body. Starting above the table leaves out the sideways strip inside it.
        for (QWidget* w = table().parentWidget(); w && !body; w = w->parentWidget()) body = qobject_cast<QScrollArea*>(w);
        ASSERT_TRUE(body);
        EXPECT_EQ(list->verticalScrollBar()->value(), 0);
        for (int row = 0; row < 6; ++row) {
            const QRect rect = table().rowRect(row);
            EXPECT_TRUE(list->viewport()->rect().contains(rect)) << size.height() << " row " << row;
            // rowRect() is in the list viewport's coordinates; mapping into the strip shows
            // whether the strip cuts off a row that the list itself shows whole.
            const QPoint top = list->viewport()->mapTo(strip->viewport(), rect.topLeft());
            EXPECT_GE(top.y(), 0) << size.height() << " row " << row;
            EXPECT_LE(top.y() + rect.height(), strip->viewport()->height()) << size.height() << " row " << row;
            body->ensureWidgetVisible(list, 0, 0);
        }
        const QPoint last = list->viewport()->mapTo(body->viewport(), table().rowRect(5).bottomLeft());
        const bool fits = last.y() < body->viewport()->height();
        // After the scroll in the loop the last row is either in view or the body has a scroll bar
        // to reach it. On a short window the second case is enough.
        EXPECT_TRUE(fits || body->verticalScrollBar()->isVisible()) << size.height();
    }
}

TEST_F(StaffPageTest, ANotificationKeepsTheScrollPlaceAndTheOpenDraft) {
    ownerSignedIn();
    // Numbers run from 10 to 23, so every id and name has two digits and sorts the same way as
    // text and as a number.
    for (int i = 0; i < 14; ++i) addStaff("c" + std::to_string(10 + i), UserRole::cashier, "", std::nullopt, "Cashier " + std::to_string(10 + i));
    open();
    QScrollBar* bar = table().view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(120);
    addStaff("c99", UserRole::cashier, "", std::nullopt, "Zed Last");
    notify();
    // The owner, the fourteen cashiers and the one just added make 16.
    EXPECT_EQ(table().model()->rowCount(), 16);
    EXPECT_EQ(bar->value(), 120);

    StaffDialog* dialog = addNew();
    ASSERT_TRUE(dialog);
    type(dialog->displayNameField(), "Adwoa");
    notify();
    // The same pointer, not just some editor: a notification must not close the dialog and open a
    // fresh one, which would lose the typed name.
    ASSERT_EQ(test::visibleDialog<StaffDialog>(), dialog);
    EXPECT_EQ(dialog->displayNameField()->text(), "Adwoa");
    EXPECT_EQ(bar->value(), 120);
    dialog->reject();
    settleEvents();
}

// What the editor offers depends on who is signed in. A manager can hand out neither owner nor
// admin access, and new staff start on the lower of the two roles left.
TEST_F(StaffPageTest, AManagerIsOfferedOnlyManagerAndCashierAccess) {
    addStaff("mgr_1", UserRole::manager, "2020", std::nullopt, "Kwame Asante");
    signInWith("2020");
    open();
    StaffDialog* dialog = addNew();
    ASSERT_TRUE(dialog);
    QComboBox* roles = dialog->roleBox();
    ASSERT_EQ(roles->count(), 2);
    EXPECT_EQ(roles->itemText(0), "Manager access");
    EXPECT_EQ(roles->itemText(1), "Cashier access");
    EXPECT_EQ(roles->currentText(), "Cashier access");
    // chip() gives null for an area that is not offered, so the area is absent here and not merely
    // disabled.
    EXPECT_FALSE(dialog->chip(P::hotelSettingsManage)) << "a manager cannot grant what they do not hold";
    EXPECT_TRUE(dialog->chip(P::userManagement));
    closeShift(dialog);
}

// The editor is 520 wide on a till at least 680 wide, else the window less 96 held within 280 to 520, however
// little its form asks for.
TEST_F(StaffPageTest, TheEditorTakesItsWidthFromTheWindow) {
    ownerSignedIn();
    for (const QSize size : {QSize(1024, 600), QSize(1366, 768), QSize(560, 600)}) {
        SCOPED_TRACE(size.width());
        open(size);
        StaffDialog* dialog = addNew();
        ASSERT_TRUE(dialog);
        // Both till sizes give 520, while the 560 window gives 560 - 96 = 464, which lies inside
        // the limits.
        EXPECT_EQ(dialog->panel()->width(), size.width() >= 680 ? 520 : std::clamp(size.width() - 96, 280, 520));
        closeShift(dialog);
    }
}

TEST_F(StaffPageTest, FieldErrorsBlockTheSave) {
    ownerSignedIn();
    open();
    StaffDialog* dialog = addNew();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QApplication::focusWidget(), dialog->displayNameField());
    EXPECT_EQ(dialog->pinField()->accessibleName(), "PIN (4 digits)");
    // Saving the untouched form must report all three fields at once, not stop at the first.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(dialog->displayNameError(), "Display name is required.");
    EXPECT_EQ(dialog->usernameError(), "Sign-in name is required.");
    EXPECT_EQ(dialog->pinError(), "Active staff require a 4-digit PIN.");
    type(dialog->displayNameField(), "Ama");
    type(dialog->usernameField(), "ama");
    // The letter is dropped on entry, leaving 123, so the error that follows is about length and
    // not about the characters.
    type(dialog->pinField(), "12a3");
    EXPECT_EQ(dialog->pinField()->text(), "123") << "digits only";
    EXPECT_EQ(dialog->pinError(), "PIN must be exactly 4 digits.");
    // Ctrl+Return saves from inside a field and must meet the same checks as the button.
    QTest::keyClick(dialog->pinField(), Qt::Key_Return, Qt::ControlModifier);
    settleEvents();
    EXPECT_TRUE(test::visibleDialog<StaffDialog>()) << "nothing is sent while a field is wrong";
    // Only the owner is stored, so the blocked attempts left no account behind.
    EXPECT_EQ(controller().signIn().staffUsers().size(), 1u);

    // Without sign-in a blank PIN is fine.
    dialog->pinField()->clear();
    // The PIN rule applies to staff who can sign in. With the switch off, the same blank field no
    // longer blocks the save.
    QTest::mouseClick(dialog->canSignInSwitch(), Qt::LeftButton);
    ASSERT_FALSE(dialog->canSignInSwitch()->isChecked());
    QTest::keyClick(dialog->pinField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::visibleDialog<StaffDialog>(); }));
    EXPECT_EQ(controller().statusMessage(), "Staff saved: Ama");
    settleEvents();
    ASSERT_EQ(table().model()->rowCount(), 2);
    // With two rows, the one that is not the owner is Ama, whichever way the list is sorted.
    const int ama = table().model()->rowAt(0).account.id == "own_1" ? 1 : 0;
    EXPECT_EQ(rowText(ama), "Ama, sign-in ama, Cashier access, Paused, Checkout, Sync and backups");
}

TEST_F(StaffPageTest, AnOpenShiftKeepsSignInOnButOtherChangesSave) {
    ownerSignedIn();
    addStaff("cash_1", UserRole::cashier, "3030", std::nullopt, "Ama Boateng");
    open();
    // The owner's shift opened when they signed in, so this editor needs no further setup to show
    // the banner.
    StaffDialog* dialog = edit("own_1");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->shiftBanner());
    EXPECT_EQ(dialog->shiftBanner()->titleLabel()->text(), "Open shift in progress");
    EXPECT_EQ(dialog->pinField()->accessibleName(), "New PIN (leave blank to keep)");
    AppSwitch* signIn = dialog->canSignInSwitch();
    EXPECT_TRUE(signIn->isChecked());
    // Tries both ways of switching sign-in off, a click and a direct call, as a guard on the mouse
    // path alone would miss the second.
    QTest::mouseClick(signIn, Qt::LeftButton);
    signIn->setChecked(false);  // even when forced, it springs back
    EXPECT_TRUE(signIn->isChecked());
    dialog->displayNameField()->selectAll();
    type(dialog->displayNameField(), "Esi Owusu-Ansah");
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::visibleDialog<StaffDialog>(); }));
    EXPECT_EQ(controller().statusMessage(), "Staff saved: Esi Owusu-Ansah");
    settleEvents();
    EXPECT_TRUE(rowText(*rowOf("own_1")).startsWith("Esi Owusu-Ansah"));

    // This cashier has never signed in and so has no shift: no banner, and the switch is free.
    dialog = edit("cash_1");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->shiftBanner());
    EXPECT_TRUE(dialog->canSignInSwitch()->isEnabled());
    closeShift(dialog);
}

TEST_F(StaffPageTest, ChangingTheRoleResetsTheAccessToItsDefaults) {
    ownerSignedIn();
    addStaff("cash_1", UserRole::cashier, "3030", std::set{P::sell, P::reports, P::refund}, "Ama Boateng");
    open();
    StaffDialog* dialog = edit("cash_1");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->selectedBadge()->label(), "3 selected");
    EXPECT_FALSE(dialog->accessSection()->isExpanded());
    // The chips are hidden while the section is closed and have to be visible before the mouse can
    // reach them.
    QTest::mouseClick(dialog->accessSection()->headerButton(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(dialog->chip(P::backup)->isVisible());
    // Unticking one of the three leaves checkout and refunds, a hand-made choice that the role
    // changes below must throw away.
    QTest::mouseClick(dialog->chip(P::reports), Qt::LeftButton);
    EXPECT_EQ(dialog->selectedBadge()->label(), "2 selected");

    test::choose(dialog->roleBox(), "Manager access");
    EXPECT_EQ(dialog->selectedBadge()->label(), "28 selected");
    test::choose(dialog->roleBox(), "Cashier access");
    // Going back to the first role does not bring back the earlier ticks: refunds was on the
    // account and still ticked before the change, yet only checkout and backup return.
    EXPECT_EQ(dialog->draft().permissions, (std::set{P::sell, P::backup})) << "the role's defaults, not the account's";
    EXPECT_TRUE(dialog->chip(P::backup)->isChecked());
    EXPECT_FALSE(dialog->chip(P::refund)->isChecked());
    // Both remaining chips are ticked, so one click on each empties the selection and the badge
    // turns to a warning.
    for (P permission : {P::sell, P::backup}) QTest::mouseClick(dialog->chip(permission), Qt::LeftButton);
    EXPECT_EQ(dialog->selectedBadge()->label(), "0 selected");
    EXPECT_EQ(dialog->selectedBadge()->tone(), StatusTone::warning);
    dialog->reject();
    settleEvents();
}

TEST_F(StaffPageTest, ARefusedSaveKeepsTheDraftAndShowsTheReason) {
    ownerSignedIn();
    addStaff("ama", UserRole::cashier, "3030", std::nullopt, "Ama Boateng");
    open();
    StaffDialog* dialog = addNew();
    ASSERT_TRUE(dialog);
    type(dialog->displayNameField(), "Ama Second");
    // The first Ama already has this sign-in name. Every field is well formed, so the form lets
    // the draft through and the refusal comes from the save itself.
    type(dialog->usernameField(), "ama");
    type(dialog->pinField(), "7777");
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorBanner()->isVisible(); }));
    EXPECT_EQ(dialog->errorBanner()->titleLabel()->text(), "Staff was not saved");
    EXPECT_EQ(dialog->saveError(), "Sign-in name is already assigned to another staff member");
    EXPECT_EQ(dialog->displayNameField()->text(), "Ama Second");
    EXPECT_EQ(dialog->pinField()->text(), "7777");
    // The button is enabled with its usual wording again, so the user can correct the name and try
    // once more without retyping the PIN.
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(dialog->saveButton()->text(), "Save staff");
    dialog->reject();
    settleEvents();
}

TEST_F(StaffPageTest, CancelAsksOnlyWhenTheDraftChanged) {
    ownerSignedIn();
    addStaff("ama", UserRole::cashier, "3030", std::nullopt, "Ama Boateng");
    open();
    StaffDialog* dialog = edit("ama");
    ASSERT_TRUE(dialog);
    // A typed and deleted character leaves the draft as it was.
    dialog->displayNameField()->setFocus();
    // Puts the cursor at the end with nothing selected; otherwise the key could replace the name
    // instead of adding to it.
    dialog->displayNameField()->end(false);
    QTest::keyClick(dialog->displayNameField(), Qt::Key_X);
    QTest::keyClick(dialog->displayNameField(), Qt::Key_Backspace);
    QTest::keyClick(dialog->displayNameField(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::visibleDialog<StaffDialog>(); }));
    EXPECT_FALSE(test::visibleDialog<AppConfirmationDialog>());

    dialog = edit("ama");
    ASSERT_TRUE(dialog);
    dialog->displayNameField()->setFocus();
    dialog->displayNameField()->end(false);
    // A trailing space is enough to count as a change, because the draft's text is compared as
    // typed.
    QTest::keyClick(dialog->displayNameField(), Qt::Key_Space);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    auto* ask = test::waitForDialog<AppConfirmationDialog>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->accessibleName(), "Discard unsaved staff changes?");
    EXPECT_EQ(ask->cancelButton()->text(), "Keep editing");
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    settleEvents();
    // The same dialog with the space still in it: the question was asked on top of the editor,
    // which stayed open underneath.
    ASSERT_EQ(test::visibleDialog<StaffDialog>(), dialog) << "Keep editing keeps the draft";
    EXPECT_EQ(dialog->displayNameField()->text(), "Ama Boateng ");
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ask = test::waitForDialog<AppConfirmationDialog>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->confirmButton()->text(), "Discard changes");
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::visibleDialog<StaffDialog>(); }));
    // Discarding writes nothing, so the stored name has no trailing space.
    EXPECT_EQ(controller().signIn().staffUsers().front().displayName, "Ama Boateng");
}

TEST_F(StaffPageTest, RowsOpenFromTheKeyboardAndPauseWhileBusy) {
    ownerSignedIn();
    addStaff("ama", UserRole::cashier, "3030", std::nullopt, "Ama Boateng");
    open();
    table().view()->setFocus();
    // Return acts on the current row, so one has to be chosen first.
    table().view()->setCurrentIndex(table().model()->index(*rowOf("ama")));
    QTest::keyClick(table().view(), Qt::Key_Return);
    StaffDialog* dialog = test::waitForDialog<StaffDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->displayNameField()->text(), "Ama Boateng");
    closeShift(dialog);

    // The busy state is only picked up on a notification, so the two go together, here and when it
    // is lifted below.
    internals().setBusy(true);
    notify();
    EXPECT_FALSE(card().newStaffButton()->isEnabled());
    EXPECT_EQ(card().newStaffButton()->toolTip(),
              "Staff changes are paused while the register finishes the current step.");
    EXPECT_EQ(table().model()->rowAt(0).editBlockedReason, "The register is finishing the current step.");
    // Ama's row is still current, so only the block keeps the key from opening her editor.
    QTest::keyClick(table().view(), Qt::Key_Space);
    settleEvents();
    EXPECT_FALSE(test::visibleDialog<StaffDialog>());
    internals().setBusy(false);
    notify();
}

// The owner adds a cashier in the running shell, locks the register, and the cashier signs in with the new PIN.
TEST(StaffEndToEnd, TheOwnerAddsACashierWhoThenSignsIn) {
    test::ShellHarness harness;
    {
        ControllerContext& ctx = harness.internals();
        const SyncContext& s = ctx.syncContext;
        // Written with the shell's own tenant, store, branch and device, so the account belongs to
        // the branch the login screen serves. The PIN is stored as a hash, never as typed.
        ctx.repository->saveUser({.id = "own_1", .username = "esi", .displayName = "Esi Owusu", .role = UserRole::owner,
                                  .tenantId = s.tenantId, .storeId = s.storeId, .branchId = s.branchId,
                                  .deviceId = s.deviceId, .pinHash = PinAuthService::hashPin("1010")});
        // The account went in behind the controller's back, so sign-in has to reload before it
        // knows the PIN.
        harness.controller().signIn().refreshAuthService();
    }
    harness.show({1366, 768});
    LoginScreen* login = harness.shell().loginScreen();
    ASSERT_TRUE(login);
    for (const char key : std::string("1010")) QTest::keyClick(login, key);
    // The fourth digit arms a timer that submits the PIN. Firing it by hand saves the wait, and
    // the assertion shows that it was armed.
    ASSERT_TRUE(login->autoSubmitTimer().fireNow());
    settleEvents();
    ASSERT_EQ(harness.controller().currentOperator()->id, "own_1") << harness.controller().statusMessage();

    ShellWorkspace& workspace = *harness.shell().workspace();
    workspace.selectShellDestination(destination::staff);
    settleEvents();
    auto* page = qobject_cast<StaffPage*>(workspace.page());
    ASSERT_TRUE(page);
    QTest::mouseClick(page->card()->newStaffButton(), Qt::LeftButton);
    auto* dialog = test::waitForDialog<StaffDialog>();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->displayNameField(), "Kojo Mensah");
    QTest::keyClick(dialog->displayNameField(), Qt::Key_Tab);
    // Typed into whatever Tab reached, which proves that the sign-in name follows the display name
    // in the tab order.
    QTest::keyClicks(QApplication::focusWidget(), "kojo");
    QTest::keyClicks(dialog->pinField(), "4321");
    EXPECT_EQ(dialog->roleBox()->currentText(), "Cashier access");
    QTest::keyClick(dialog->pinField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::visibleDialog<StaffDialog>(); }))
        << harness.controller().statusMessage();
    EXPECT_EQ(harness.controller().statusMessage(), "Staff saved: Kojo Mensah");
    settleEvents();
    // This test accounts for two, the owner and Kojo; the third was already in the harness's
    // store.
    EXPECT_EQ(page->header()->titleLabel()->text(), "Staff (3)");

    harness.controller().signIn().logout();
    settleEvents();
    // Asked for again after the logout instead of reusing the pointer from before sign-in.
    login = harness.shell().loginScreen();
    ASSERT_TRUE(login);
    // No reload is called this time: saving through the editor must by itself make the new PIN
    // usable.
    for (const char key : std::string("4321")) QTest::keyClick(login, key);
    ASSERT_TRUE(login->autoSubmitTimer().fireNow());
    settleEvents();
    ASSERT_TRUE(harness.controller().currentOperator()) << harness.controller().statusMessage();
    EXPECT_EQ(harness.controller().currentOperator()->displayName, "Kojo Mensah");
    EXPECT_EQ(harness.controller().currentOperator()->role, UserRole::cashier);
}

TEST_F(StaffPageTest, ScreenshotsAtTillSizes) {
    ownerSignedIn();
    addStaff("ama", UserRole::cashier, "3030", std::set{P::sell, P::refund, P::reports, P::backup, P::stockAdjust},
             "Ama Boateng");
    addStaff("kofi", UserRole::manager, "4040", std::nullopt, "Kofi Annan Mensah");
    addStaff("yaw", UserRole::cashier, "6060", std::nullopt, "Yaw Darko");
    addStaff("akosua", UserRole::cashier, "7070", std::nullopt, "Akosua Frimpong");
    const UserAccount efua = addStaff("efua", UserRole::cashier, "5050", std::nullopt, "Efua Paused");
    UserAccount paused = efua;
    paused.isActive = false;
    // Efua is paused without ever having signed in here, so her row shows the paused state without
    // an open shift.
    internals().repository->saveUser(paused);
    open();
    // Opens the collapsible groups so that their contents are laid out and appear in the pictures.
    for (auto* section : page().findChildren<ExpandableSection*>()) section->setExpanded(true);
    // In tab order, since the tab number is also the index into this list.
    const char* const names[] = {"staff_list", "staff_roles", "staff_access"};
    for (int tab = 0; tab < 3; ++tab) {
        page().setCurrentTab(tab);
        test::atTillSizes(page(), [&](QSize size, bool dark) {
            // Runs at every size and theme whether or not pictures are being written.
            test::expectTextFits(*page().header(), names[tab]);
            test::saveShot(page(), names[tab], size, dark);
        });
    }
    // Goes back to the list, so the editor is shown over the tab it is opened from.
    page().setCurrentTab(StaffPage::staffTab);
    // Builds the editor's input from what the signed-in owner may assign and grant. The account is
    // moved into the result first, so the later steps read it from there, and the shift is looked
    // up only when there is an account: a new member has no id to ask about.
    const auto setup = [&](std::optional<UserAccount> account) {
        StaffDialogSetup s{.account = std::move(account)};
        for (UserRole role : controller().staff().assignableStaffRoles()) s.roles.push_back(role);
        for (P permission : controller().staff().grantableStaffPermissions()) s.permissions.push_back(permission);
        s.shiftOpen = s.account && controller().shifts().staffHasOpenShift(s.account->id);
        return s;
    };
    // Holds the whole staff list, despite its name. Keeping it in a variable means both ends of
    // the search below come from the same list. The owner was added at the start, so the search
    // finds one.
    const auto owner = controller().signIn().staffUsers();
    const UserAccount own = *std::find_if(owner.begin(), owner.end(), [](const auto& a) { return a.id == "own_1"; });
    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"staff_add", [&](QWidget* host) -> QDialog* {
             auto* d = new StaffDialog(controller(), setup(std::nullopt), host);
             d->accessSection()->setExpanded(true);
             return d;
         }},
        {"staff_edit_shift", [&](QWidget* host) -> QDialog* { return new StaffDialog(controller(), setup(own), host); }}};
    // The whole form too, chips and all, beyond what the dialog shows without scrolling.
    test::shootDialogsOverPage(page(), dialogs, [](QDialog& dialog, const std::string& label) {
        const QString dir = qEnvironmentVariable("POS_SCREENSHOT_DIR");
        // Looked up by object name, and checked even when no folder is set, so a renamed scroll
        // area fails in an ordinary run as well.
        auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("staff-dialog-scroll"));
        ASSERT_TRUE(scroll) << label;
        // Grabs the scrolled widget and not the scroll area, which draws the whole form, including
        // what lies outside the visible part.
        if (!dir.isEmpty()) scroll->widget()->grab().save(dir + "/form_" + QString::fromStdString(label));
    });
}

}  // namespace
}  // namespace pos
