/*
 * Checks which page, entries and labels the shell shows for a given access, and how the running
 * workspace reacts when that access or its state changes. The first tests call the navigation
 * functions with plain access records and need no window. The workspace tests build a new harness
 * each and sign an operator in before they use the workspace; then they change role, busy state,
 * basket or width and look at the widgets. The last test builds a shell by hand around a
 * controller factory that throws.
 */
#include "shell/shell_navigation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_sidebar_nav.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/elided_label.h"
#include "providers/controller_context.h"
#include "providers/sell/sell_flow.h"
#include "shell/shell_header.h"
#include "shell/shell_page_frame.h"
#include "shell/shell_sidebar.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "test_support/ledger_records.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;

// Leaves the permission flags at their defaults, which the cases below expect to be refused; only
// the reason for a closed Hotel is given.
ShellAccess cashierAccess(DesktopProductEdition edition = DesktopProductEdition::pos) {
    return ShellAccess{.edition = edition, .hotelDisabledReason = std::string("Hotel workspace is switched off.")};
}

// Opens the gates the cases ask about, so a page refused to this access is refused by the edition
// or the range alone.
ShellAccess managerAccess(DesktopProductEdition edition = DesktopProductEdition::pos) {
    return ShellAccess{.edition = edition,
                       .purchaseManage = true,
                       .reports = true,
                       .settings = true,
                       .manageUsers = true,
                       .openHotel = true};
}

TEST(ShellNavigation, VisibleDestinationForEveryKindOfRequest) {
    struct Case {
        const char* name;
        int requested;
        ShellAccess access;
        int shown;
    };
    // A request that cannot be shown falls back to the edition's default: Dashboard where the POS
    // pages exist, Hotel in Hotel only, even for a cashier whose openHotel is not set. Requests
    // outside the range differ by side: -3 gives Sell, while 42 gives Dashboard, or Hotel in Hotel
    // only.
    const std::vector<Case> cases = {
        {"below the range", -3, managerAccess(), destination::sell},
        {"above the range", 42, managerAccess(), destination::dashboard},
        {"above the range, Hotel only", 42, managerAccess(DesktopProductEdition::hotel), destination::hotel},
        {"a POS page in Hotel only", destination::stock, managerAccess(DesktopProductEdition::hotel), destination::hotel},
        {"Hotel in POS only", destination::hotel, managerAccess(), destination::dashboard},
        {"Reports for a cashier", destination::reports, cashierAccess(), destination::dashboard},
        {"Suppliers for a cashier", destination::suppliers, cashierAccess(), destination::dashboard},
        {"Staff for a cashier", destination::staff, cashierAccess(), destination::dashboard},
        {"Settings for a cashier, Hotel only", destination::settings, cashierAccess(DesktopProductEdition::hotel),
         destination::hotel},
        {"Hotel without its permission", destination::hotel, cashierAccess(DesktopProductEdition::posHotel),
         destination::dashboard},
        {"Backup & Sync has no gate", destination::protection, cashierAccess(), destination::protection},
        {"Reports for a manager", destination::reports, managerAccess(), destination::reports},
    };
    for (const Case& c : cases) EXPECT_EQ(visibleSelectedIndex(c.requested, c.access), c.shown) << c.name;
}

TEST(ShellNavigation, EntriesFollowTheWorkspaceChoiceAndTheGates) {
    // Joined into one string, so a missing, extra or reordered entry fails the comparison.
    const auto labels = [](const std::vector<ShellNavigationEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) out << e.destination.label;
        return out.join(',');
    };
    EXPECT_EQ(labels(shellNavigationEntries(managerAccess(DesktopProductEdition::hotel))),
              "Hotel,Backup & Sync,Staff,Settings");
    EXPECT_EQ(labels(shellNavigationEntries(managerAccess())),
              "Dashboard,Sell,Catalog,Stock,Receipts,Suppliers,Customers,Reports,Backup & Sync,Staff,Settings");

    const auto entries = shellNavigationEntries(cashierAccess(DesktopProductEdition::posHotel));
    // Takes for granted that the index is listed, since the result of the search is dereferenced
    // unchecked. That holds because a gated entry stays in the list and is disabled, not dropped;
    // only the edition removes entries.
    const auto find = [&](int index) {
        return *std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.index == index; });
    };
    EXPECT_FALSE(find(destination::reports).destination.enabled);
    EXPECT_EQ(find(destination::reports).destination.disabledReason, "Reports access needs manager approval.");
    EXPECT_EQ(find(destination::suppliers).destination.disabledReason, "Supplier orders need manager access.");
    EXPECT_EQ(find(destination::staff).destination.disabledReason, "Staff access needs manager approval.");
    EXPECT_EQ(find(destination::settings).destination.disabledReason, "Store preferences need manager approval.");
    // This reason is the text cashierAccess() put into the access record; the four above are
    // worded by the navigation itself.
    EXPECT_EQ(find(destination::hotel).destination.disabledReason, "Hotel workspace is switched off.");
    EXPECT_TRUE(find(destination::protection).destination.enabled);
    EXPECT_EQ(destinationRefusalDurationMs(destination::reports), 3000);
    EXPECT_EQ(destinationRefusalDurationMs(destination::hotel), SnackBar::kDefaultDurationMs);
}

TEST(ShellNavigation, DateAndChannelLabels) {
    EXPECT_EQ(checkoutDateLabel(QDate(2026, 12, 13)), "Sunday, 13 Dec 2026");
    EXPECT_EQ(checkoutDateLabel(QDate(2026, 1, 5)), "Monday, 5 Jan 2026");
    // Case and outer spaces do not matter for the known channels: " production " gives Live. A
    // word inside a longer label can be enough, as "Demo Pilot" gives Pilot, but "LOCAL DEV" is
    // shown as it stands. A blank label counts as Local.
    const std::vector<std::pair<const char*, const char*>> channels = {
        {" production ", "Live"}, {"staging", "Testing"},     {"Demo Pilot", "Pilot"}, {"", "Local"},
        {"  ", "Local"},          {"LOCAL DEV", "LOCAL DEV"},
    };
    for (const auto& [label, shown] : channels) EXPECT_EQ(channelDisplayLabel(label), shown) << label;
}

// --- Over the real workspace
// -------------------------------------------------------------------------------------------

class WorkspaceTest : public testing::Test {
protected:
    // Asks the shell on each call, so no test keeps a workspace pointer across a change of screen.
    // Usable once an operator is signed in.
    ShellWorkspace& workspace() { return *harness.shell().workspace(); }
    ShellHarness harness;
};

TEST_F(WorkspaceTest, ACashierSeesReportsDisabledAndARequestedReportsPageShowsTheDashboard) {
    harness.show({1366, 768});
    harness.signIn(UserRole::cashier);
    ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace);
    const auto& entries = workspace().sidebar()->entries();
    const auto reports =
        std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.index == destination::reports; });
    ASSERT_NE(reports, entries.end());
    EXPECT_FALSE(reports->destination.enabled);

    // The two calls refuse differently. setSelectedIndex() takes the request and shows the
    // Dashboard in its place, while selectShellDestination() says why in a snack bar; exactly one
    // notice is up after both.
    workspace().setSelectedIndex(destination::reports);
    EXPECT_EQ(workspace().visibleSelectedIndex(), destination::dashboard);
    workspace().selectShellDestination(destination::reports);
    ASSERT_EQ(SnackBar::visibleIn(&workspace()).size(), 1);
    EXPECT_EQ(SnackBar::visibleIn(&workspace()).front()->message(), "Reports access needs manager approval.");
}

TEST_F(WorkspaceTest, AWithdrawnPermissionSendsTheOpenPageToTheDefaultAtTheNextRefresh) {
    harness.show({1366, 768});
    harness.signIn(UserRole::manager);
    workspace().selectShellDestination(destination::reports);
    EXPECT_EQ(workspace().visibleSelectedIndex(), destination::reports);
    // The cashier takes the manager's seat without a sign-out, so the same workspace has to judge
    // its kept request again: selectedIndex() stays at Reports while visibleSelectedIndex() turns
    // to Dashboard.
    harness.signIn(UserRole::cashier);
    EXPECT_EQ(workspace().visibleSelectedIndex(), destination::dashboard);
    EXPECT_EQ(workspace().selectedIndex(), destination::reports) << "the request itself is kept";
}

TEST_F(WorkspaceTest, WhileBusyTheScrimCoversThePageAndNavigationIsOff) {
    harness.show({1366, 768});
    harness.signIn(UserRole::manager);
    workspace().selectShellDestination(destination::customers);
    settleEvents();
    harness.setBusy(true);
    ASSERT_TRUE(workspace().frame()->isBusy());
    EXPECT_FALSE(workspace().sidebar()->isInteractive());
    auto* scrim = workspace().frame()->findChild<BusyScrim*>();
    ASSERT_NE(scrim, nullptr);
    EXPECT_TRUE(scrim->isVisible());
    EXPECT_EQ(scrim->accessibleName(), "Working safely. Please wait while this operation completes.");
    // A dialog over the window says itself what runs (a stock list's progress): the cover's notice makes way for it
    // and comes back once it closes.
    EXPECT_TRUE(scrim->showsNotice());
    {
        // open() returns at once, where exec() would hold the test here. The notice follows
        // through the event loop, so both changes are waited for, up to two seconds each.
        QDialog progress(workspace().window());
        progress.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scrim->showsNotice(); }, 2000));
        progress.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return scrim->showsNotice(); }, 2000));
    }

    // A click on a page control lands on the scrim, not on the control.
    auto* pageButton = workspace().page()->findChild<QAbstractButton*>();
    // A page without a button has nothing to click, and this part is then skipped.
    if (pageButton) {
        int clicks = 0;
        QObject::connect(pageButton, &QAbstractButton::clicked, [&] { ++clicks; });
        const QPoint centre = pageButton->mapTo(&workspace(), pageButton->rect().center());
        // childAt() gives the deepest visible child at a point in workspace coordinates, so it may
        // be a widget inside the scrim and not the scrim itself.
        QWidget* hit = workspace().childAt(centre);
        EXPECT_TRUE(hit == scrim || scrim->isAncestorOf(hit));
        // The click goes to whatever lies on top, as a real pointer's would. Sent to pageButton it
        // would pass by the scrim and prove nothing.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&workspace(), centre));
        EXPECT_EQ(clicks, 0);
    }
    workspace().selectShellDestination(destination::dashboard);
    harness.setBusy(false);
    EXPECT_FALSE(workspace().frame()->isBusy());
    EXPECT_TRUE(workspace().sidebar()->isInteractive());
}

// Signing out empties the basket, so Lock asks first: "Keep selling" keeps everything, "Hold and lock" parks the
// basket as a held sale that the next operator can resume.
TEST_F(WorkspaceTest, LockWithABasketAsksAndHoldsItBeforeSigningOut) {
    harness.show({1366, 768});
    harness.signIn(UserRole::manager);
    Product rice = test::shopProduct("rice", 10);
    test::rescope(rice, harness.internals().syncContext);
    rice.barcode = "6009900";
    harness.internals().repository->upsertProduct(rice);
    SellFlow& sell = harness.controller().sellFlow();
    // Two scans of one barcode make a single line with quantity 2, so the basket has one line here
    // and the quantity is checked after the first answer.
    sell.handleBarcode("6009900");
    sell.handleBarcode("6009900");
    ASSERT_EQ(sell.cart().lines().size(), 1u) << harness.controller().statusMessage();

    // Returns null when no question came up, and the callers assert on that. Inside it only EXPECT
    // works, because ASSERT needs a function that returns nothing.
    const auto pressLock = [&] {
        QWidget* lock = workspace().sidebar()->findChild<QWidget*>(QStringLiteral("sidebarLock"));
        EXPECT_NE(lock, nullptr);
        if (lock) QTest::mouseClick(lock, Qt::LeftButton);
        settleEvents();
        return harness.shell().findChild<AppConfirmationDialog*>(QStringLiteral("lockWithBasketDialog"));
    };
    AppConfirmationDialog* ask = pressLock();
    ASSERT_NE(ask, nullptr) << "the basket is not given up without a word";
    EXPECT_EQ(ask->confirmButton()->text(), "Hold and lock");
    // Declining must change nothing: the workspace stays, the line keeps its quantity of 2 and no
    // sale is held.
    QTest::mouseClick(ask->cancelButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace);
    ASSERT_EQ(sell.cart().lines().size(), 1u);
    EXPECT_EQ(sell.cart().lines().front().quantity, 2);
    EXPECT_TRUE(sell.heldSales().empty());

    ask = pressLock();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->confirmButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(harness.shell().screen(), PosShellPage::Screen::login);
    // `sell` can still be used on the login screen, since it belongs to the controller and not to
    // the workspace. The line has moved, not been copied: the basket is empty and one held sale
    // has rice with quantity 2.
    EXPECT_TRUE(sell.cart().isEmpty());
    ASSERT_EQ(sell.heldSales().size(), 1u);
    ASSERT_EQ(sell.heldSales().front().lines.size(), 1u);
    EXPECT_EQ(sell.heldSales().front().lines.front().product.id, "rice");
    EXPECT_EQ(sell.heldSales().front().lines.front().quantity, 2);
}

TEST_F(WorkspaceTest, HeadersAdaptToTheWindowWidth) {
    // A name of spaces only, kept until the operator label has been checked at a width that would
    // have room for it.
    harness.signIn(UserRole::manager, std::nullopt, "  ");
    // 1179 and 1180 pin the exact edge: the badge appears at 1180 and not one pixel earlier.
    harness.show({1179, 700});
    auto* header = qobject_cast<ShellHeader*>(workspace().frame()->header());
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->showsBadge());
    EXPECT_EQ(header->statusText(), "Shift closed");
    harness.show({1180, 700});
    EXPECT_TRUE(header->showsBadge());

    workspace().selectShellDestination(destination::sell);
    settleEvents();
    // The Sell page has a header of another type, so the header is fetched again after the change
    // of page; the cast gives null if the wrong one is up.
    auto* checkout = qobject_cast<CheckoutShellHeader*>(workspace().frame()->header());
    ASSERT_NE(checkout, nullptr);
    // The date's edge is not pinned to the pixel: these widths only say that it lies above 1049
    // and at or below 1300.
    harness.show({1049, 700});
    EXPECT_FALSE(checkout->dateLabel()->isVisible());
    harness.show({1300, 700});
    EXPECT_TRUE(checkout->dateLabel()->isVisible());
    // 1300 is above the operator label's own edge of 1280, so it is the blank name and not the
    // width that hides it here.
    EXPECT_FALSE(checkout->operatorLabel()->isVisible()) << "a blank name is never shown";
    harness.signIn(UserRole::manager, std::nullopt, "Ama Mensah");
    harness.show({1279, 700});
    EXPECT_FALSE(checkout->operatorLabel()->isVisible());
    harness.show({1280, 700});
    EXPECT_TRUE(checkout->operatorLabel()->isVisible());

    // What shows, shows whole, beside the sidebar's reveal handle too: names of every length around the edge.
    harness.show({1366, 768});
    const std::string fullName = "Adwoa Owusu-Boateng";
    // Runs through 15 names, from "Adwoa" with 5 letters to the full 19 characters. A label may
    // hide when room is short, but one that shows must be at least as wide as its whole text.
    for (std::size_t length = 5; length <= fullName.size(); ++length) {
        harness.signIn(UserRole::manager, std::nullopt, fullName.substr(0, length));
        for (const ElidedLabel* label : {checkout->dateLabel(), checkout->operatorLabel()}) {
            if (label->isVisible()) EXPECT_GE(label->width(), label->naturalWidth()) << label->text().toStdString();
        }
    }
}

TEST_F(WorkspaceTest, RestartRequiredReplacesTheWorkspaceForGood) {
    harness.show({1366, 768});
    harness.signIn(UserRole::manager);
    harness.internals().restartRequired = true;
    harness.internals().notify();
    settleEvents();
    EXPECT_EQ(harness.shell().screen(), PosShellPage::Screen::restartRequired);
    // Signing out would otherwise lead to the login; that the screen stays shows that the restart
    // outranks the operator's state.
    harness.signOut();
    EXPECT_EQ(harness.shell().screen(), PosShellPage::Screen::restartRequired);
    harness.internals().restartRequired = false;
}

// Builds PosShellPage directly, because ShellHarness::open() would replace the throwing factory
// with its own.
TEST(ShellStartup, AControllerThatCannotBeBuiltShowsTheFailureScreenAndStartsNothing) {
    test::ControllerFixture fixture;
    AppUpdaterService updater(fixture.config());
    PosShellOptions options;
    // The return type is spelled out because a body that only throws would be taken to return
    // void.
    options.makeController = []() -> std::unique_ptr<DemoPosController> { throw std::runtime_error("disk gone"); };
    PosShellPage shell(updater, std::move(options));
    EXPECT_EQ(shell.screen(), PosShellPage::Screen::startupFailure);
    EXPECT_EQ(shell.controller(), nullptr);
    // With no controller there is nothing for the focus, sync and backup timers to work on, so
    // none of them may be running.
    EXPECT_FALSE(shell.focusTimer().isActive());
    EXPECT_FALSE(shell.syncTimer().isActive());
    EXPECT_FALSE(shell.backupTimer().isActive());
    // Picks whichever button the search meets first; the name check below then makes sure that it
    // is the one that closes the program.
    auto* close = shell.findChild<QAbstractButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), "Close Nelbar POS");
}

}  // namespace
}  // namespace pos
