/*
 * Checks the sidebar that hides itself on the Sell page of a wide window and comes back as an
 * overlay. The pointer at the left edge arms a reveal timer, leaving the overlay arms a close
 * timer, and a click on the handle opens it directly. Both timers are held and fired by hand.
 * Closing by Escape, or by narrowing the window, must give the focus back to the scan field so
 * that the next scan lands there.
 */
#include "shell/sell_sidebar.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "shell/shell_sidebar.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;

// Starts each test signed in as a manager on the Sell page at 1366 x 768, wide enough for the
// hiding mode.
class SellSidebarTest : public testing::Test {
protected:
    void SetUp() override {
        harness.show({1366, 768});
        harness.signIn(UserRole::manager);
        workspace().selectShellDestination(destination::sell);
        settleEvents();
        // The delays are run by hand, so a slow machine cannot open or close the overlay behind a test's back.
        sidebar().revealTimer().setHeld(true);
        sidebar().closeTimer().setHeld(true);
    }
    // Looked up on each call instead of stored, since the workspace is reached through the shell's
    // current state.
    ShellWorkspace& workspace() { return *harness.shell().workspace(); }
    SellSidebarAutoHide& sidebar() { return *workspace().sellSidebar(); }
    ShellHarness harness;
};

TEST_F(SellSidebarTest, HiddenOnSellFrom1000WideAndBesideThePageBelow) {
    EXPECT_TRUE(workspace().isAutoHideMode());
    EXPECT_FALSE(workspace().sidebar()->isVisible());
    EXPECT_TRUE(sidebar().revealHandle()->isVisible());
    EXPECT_FALSE(sidebar().overlay()->isVisible());

    // One pixel below the 1000 limit: the ordinary sidebar stands beside the page again and the
    // handle disappears.
    harness.show({999, 700});
    EXPECT_FALSE(workspace().isAutoHideMode());
    EXPECT_TRUE(workspace().sidebar()->isVisible());
    EXPECT_FALSE(sidebar().revealHandle()->isVisible());
}

TEST_F(SellSidebarTest, RestingAtTheEdgeFor90MsOpensItAndLeavingClosesIt220MsLater) {
    // A real pointer move, four pixels from the left edge, so the edge detection itself is tested.
    // The later steps call the enter and leave handlers directly.
    QTest::mouseMove(&workspace(), QPoint(4, 400));
    settleEvents();
    ASSERT_TRUE(sidebar().isEdgeHovered());
    ASSERT_TRUE(sidebar().revealTimer().isPending());
    EXPECT_EQ(sidebar().revealTimer().intervalMs(), SellSidebarAutoHide::kRevealDelayMs);
    EXPECT_FALSE(sidebar().isRevealed());
    sidebar().revealTimer().fireNow();
    EXPECT_TRUE(sidebar().isRevealed());
    EXPECT_TRUE(sidebar().overlay()->isVisible());
    // While the overlay is open, the scan field must not pull the focus back to itself.
    EXPECT_TRUE(sidebar().blocksScanRefocus());

    sidebar().overlayEntered();
    sidebar().overlayLeft();
    ASSERT_TRUE(sidebar().closeTimer().isPending());
    EXPECT_EQ(sidebar().closeTimer().intervalMs(), SellSidebarAutoHide::kCloseDelayMs);
    // Entering again disarms the close timer; the next leave has to arm a new one, which is then
    // fired to close the overlay.
    sidebar().overlayEntered();
    EXPECT_FALSE(sidebar().closeTimer().isPending()) << "coming back in time keeps it open";
    sidebar().overlayLeft();
    sidebar().closeTimer().fireNow();
    EXPECT_FALSE(sidebar().isRevealed());
}

TEST_F(SellSidebarTest, LeavingTheEdgeBeforeTheDelayOpensNothing) {
    sidebar().edgeEntered();
    ASSERT_TRUE(sidebar().revealTimer().isPending());
    sidebar().edgeLeft();
    EXPECT_FALSE(sidebar().revealTimer().isPending());
    EXPECT_FALSE(sidebar().isRevealed());
}

TEST_F(SellSidebarTest, EscapeInTheOverlayClosesItAndRefocusesTheScanField) {
    QTest::mouseClick(sidebar().revealHandle(), Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(sidebar().isRevealed());
    ASSERT_TRUE(sidebar().isFocused());
    // The key goes to whichever widget holds the focus, which the check above has shown to be
    // inside the overlay.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(sidebar().isRevealed());
    settleEvents();
    EXPECT_TRUE(workspace().scanField()->hasFocus());
}

TEST_F(SellSidebarTest, ATapOnThePageClosesTheOverlayAndStillReachesItsTarget) {
    sidebar().reveal();
    ASSERT_TRUE(sidebar().isRevealed());
    // The search field may be a line edit itself or a widget that contains one; the click needs
    // the inner line edit.
    auto* search = qobject_cast<QLineEdit*>(workspace().searchField());
    if (!search) search = workspace().searchField()->findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    // One click has to do both jobs: close the overlay and focus the field, so the cashier need
    // not tap twice.
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_FALSE(sidebar().isRevealed());
    EXPECT_TRUE(search->hasFocus());
}

TEST_F(SellSidebarTest, NothingOpensWhileBusy) {
    // Tries the edge, the handle's hover and the handle's click in turn, as each is a separate way
    // to open the overlay.
    harness.setBusy(true);
    sidebar().edgeEntered();
    EXPECT_FALSE(sidebar().revealTimer().isPending());
    sidebar().handleEntered();
    QTest::mouseClick(sidebar().revealHandle(), Qt::LeftButton);
    EXPECT_FALSE(sidebar().isRevealed());
    harness.setBusy(false);
}

TEST_F(SellSidebarTest, NarrowingTheWindowWhileOpenResetsItAndRefocusesTheScanField) {
    sidebar().reveal(true);
    settleEvents();
    ASSERT_TRUE(sidebar().isRevealed());
    harness.show({990, 700});
    settleEvents();
    // Covers more than visibility: nothing may be left over that would act once the window is wide
    // again.
    EXPECT_FALSE(sidebar().hasPendingState());
    EXPECT_TRUE(workspace().scanField()->hasFocus());
}

TEST_F(SellSidebarTest, ChoosingADestinationOrLockingClearsEverything) {
    sidebar().reveal();
    workspace().selectShellDestination(destination::customers);
    EXPECT_FALSE(sidebar().hasPendingState());

    // Back to Sell, because the second half needs the overlay open again before the register is
    // locked.
    workspace().selectShellDestination(destination::sell);
    settleEvents();
    sidebar().reveal(true);
    settleEvents();
    workspace().logoutFromShell();
    settleEvents();
    EXPECT_FALSE(sidebar().hasPendingState());
    EXPECT_EQ(harness.shell().screen(), PosShellPage::Screen::login);
}

}  // namespace
}  // namespace pos
