// What the shell shows must be read whole at the till's window sizes: names, titles, figures and the buttons that
// carry them are never cut, and the shell fits the window it is given.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "design_system/components/snack_bar.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "providers/controller_context.h"
#include "providers/sell/sell_flow.h"
#include "shell/shell_page_frame.h"
#include "shell/shell_sidebar.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;

const QSize kTillSizes[] = {{1024, 600}, {1366, 768}};

std::string at(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

class ShellFitTest : public testing::Test {
protected:
    void SetUp() override {
        // Set before signIn(), whose notify() makes the shell follow the context, so the name is
        // in place when the text is measured.
        harness.internals().storeProfile.name = "Adom Provisions, Madina";
        harness.signIn(UserRole::cashier, std::nullopt, "Store Manager");
    }
    ShellWorkspace& workspace() { return *harness.shell().workspace(); }
    void open(int destination) {
        workspace().selectShellDestination(destination);
        settleEvents();
    }

    ShellHarness harness;
};

TEST_F(ShellFitTest, TheShellFitsTheWindowAndItsNamesAreWhole) {
    // One shell is resized from size to size, not built anew, so the second pass starts from the
    // Sell page the first one left open.
    for (const QSize size : kTillSizes) {
        harness.show(size);
        open(destination::dashboard);
        // Qt keeps a window at least as large as its layout's minimum, so content that needs more
        // than 1024x600 would leave the shell larger than the size asked for and fail here.
        EXPECT_EQ(harness.shell().size(), size) << "dashboard at " << at(size);
        test::expectTextFits(*workspace().sidebar(), "sidebar at " + at(size));
        test::expectTextFits(*workspace().frame()->header(), "dashboard header at " + at(size));

        open(destination::sell);
        EXPECT_EQ(harness.shell().size(), size) << "sell at " << at(size);
        test::expectTextFits(*workspace().frame()->header(), "checkout header at " + at(size));
    }
}

TEST_F(ShellFitTest, QuickCashAmountsShowTheirWholeFigures) {
    test::writeShopProduct(harness.controller(), "oil", 117.35, 10, "6001");
    // Scanned once, before the loop: the basket of 117.35 has to last through both sizes, as the
    // same four amounts are expected each time.
    harness.controller().sellFlow().handleBarcode("6001");
    for (const QSize size : kTillSizes) {
        harness.show(size);
        open(destination::sell);
        QTest::keyClick(workspace().scanField(), Qt::Key_F4);
        auto* dialog = test::waitForDialog<CashTenderDialog>();
        ASSERT_NE(dialog, nullptr) << at(size);
        QStringList amounts;
        for (QPushButton* button : dialog->quickAmountButtons()) amounts << button->text();
        EXPECT_EQ(amounts, (QStringList{"Exact", "GHS 120.00", "GHS 150.00", "GHS 200.00"}));
        test::expectTextFits(*dialog, "cash dialog at " + at(size));
        QTest::keyClick(dialog->receivedField(), Qt::Key_Escape);
        // The old dialog must be gone before the next pass, or waitForDialog() could return it in
        // place of the one F4 opens.
        ASSERT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<CashTenderDialog>() == nullptr; }));
        settleEvents();
    }
}

}  // namespace
}  // namespace pos
