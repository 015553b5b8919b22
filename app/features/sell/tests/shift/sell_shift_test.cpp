// The shift strip of the sell page and its open, cash and close flows over a real controller on a temporary
// store, driven as a manager at the till would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/snack_bar.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/sell/sell_page.h"
#include "features/sell/shift/sell_shift_flows.h"
#include "features/sell/shift/shift_status_strip.h"
#include "hardware/receipt_print_dialog.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/receipts/receipt_printing.h"
#include "providers/sell/sell_flow.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "test_support/fake_receipt_print_backend.h"
#include "test_support/run_task.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::focused;
using test::settleEvents;
using test::waitForDialog;

// Drives the shift flows through the strip's buttons or by calling the flow object directly, then
// reads the outcome from the strip, the last note the flows left and the session the controller
// holds. The fixture supplies controller, clock, staff and products; SetUp signs in a manager and
// puts a page over them. A flow is a coroutine that stays suspended while its dialog is open. A
// test therefore either lets answer() see one dialog through, or keeps the task, changes something
// behind the open dialog and then runs the task to its end. Events are settled after a change so
// that the strip has caught up.
class SellShiftTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager and the product are in place before the page is built, so the page starts
        // from a signed-in register with something to sell.
        fixture.signInAs(UserRole::manager);
        fixture.addProduct("rice", 12.5, 20, "6001");
        page = std::make_unique<SellPage>(fixture.controller());
        page->resize(1366, 768);
        page->show();
        // The tests type into whichever field has the focus, so the window has to be on screen
        // before a test begins.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        settleEvents();
    }

    // A dialog's flow resumes after the dialog finished: let it end before the window goes.
    void TearDown() override { settleEvents(); }

    ShiftStatusStrip& strip() { return *page->shiftStrip(); }
    SellShiftFlows& flows() { return page->shiftFlows(); }
    Shifts& shifts() { return fixture.controller().shifts(); }
    // Refusals and results are read from here as text, which lets a test check the wording without
    // looking for a message on the page.
    std::string note() { return flows().lastNote().toStdString(); }
    // Each write a second after the last: a record's sync tasks are told apart by their time.
    bool command(QCoro::Task<bool> task) {
        fixture.clock().advanceSeconds(1);
        return test::ControllerFixture::run(std::move(task));
    }

    // Clicks `button`, waits for the shift dialog `name`, types into its focused field and answers with Ctrl+Enter
    // (or Escape when `confirm` is false).
    void answer(QPushButton* button, const QString& name, const QString& typed, bool confirm = true) {
        // A disabled button would ignore the click and the failure would show up as a missing
        // dialog. The ASSERT lines here leave this helper only, so the calling test carries on and
        // its own checks still run.
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        fixture.clock().advanceSeconds(1);
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = waitForDialog<AppAdaptiveDialog>(name);
        ASSERT_NE(dialog, nullptr) << name.toStdString();
        QWidget* field = focused(dialog);
        // Selecting the text makes the typed amount replace whatever the field opened with. For an
        // empty `typed`, keyClicks sends nothing, so the Backspace is what deletes the selection
        // and leaves the field blank.
        if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
        if (typed.isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        if (confirm)
            QTest::keyClick(focused(dialog), Qt::Key_Return, Qt::ControlModifier);
        else
            QTest::keyClick(focused(dialog), Qt::Key_Escape);
        // The dialog closes before its flow has finished. Waiting for it to vanish, then for the
        // controller to stop being busy, then settling events lets the caller read the note and
        // the strip in their final state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<AppAdaptiveDialog>(name) == nullptr; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.controller().isBusy(); }));
        settleEvents();
    }

    // Declared before the page, so it is destroyed after it: the page holds on to the fixture's
    // controller and must go first.
    test::SellFixture fixture;
    std::unique_ptr<SellPage> page;
};

// One shift from opening to a balanced close. Each refused attempt leaves the state as it was, so
// the next step can go on from there.
TEST_F(SellShiftTest, OpenCountAndCloseBalanced) {
    EXPECT_EQ(strip().title(), "Shift closed");
    EXPECT_EQ(strip().line(), QString::fromUtf8("Open a shift before selling • Test manager"));
    EXPECT_FALSE(strip().showsManagerApproval());
    EXPECT_TRUE(strip().openButton()->isVisible());
    EXPECT_FALSE(strip().closeButton()->isVisible());

    const std::string openingError("Enter a valid opening cash amount of zero or more.");
    // A negative amount, letters and an empty field all end in the same message, and none of them
    // leaves a session behind.
    for (const QString& bad : {QString("-1"), QString("abc"), QString()}) {
        answer(strip().openButton(), "open-shift", bad);
        EXPECT_EQ(note(), openingError) << bad.toStdString();
        EXPECT_FALSE(fixture.controller().currentSession());
    }
    // Zero is a valid float, unlike a cash movement, where zero is refused.
    answer(strip().openButton(), "open-shift", "0");
    ASSERT_TRUE(fixture.controller().currentSession());
    EXPECT_DOUBLE_EQ(fixture.controller().currentSession()->openingFloat, 0.0);
    EXPECT_EQ(strip().title(), "Active shift");
    EXPECT_TRUE(strip().line().startsWith("Opened by Test manager"));
    EXPECT_TRUE(strip().line().endsWith(QString::fromUtf8(" • Blind count at close")));

    // Cash in: zero refused, a pesewa accepted.
    answer(strip().cashButton(), "cash-movement", "0");
    EXPECT_EQ(note(), "Enter a valid cash amount greater than zero.");
    answer(strip().cashButton(), "cash-movement", "100");
    // The opening float is 0 and 100 was paid in, so the drawer should hold 100.00. The count at
    // the end of the test has to match this figure to be called balanced.
    EXPECT_NEAR(shifts().expectedCashForSession(*fixture.controller().currentSession()), 100.0, 1e-9);
    answer(strip().cashButton(), "cash-movement", "0.01", false);  // cancelled: nothing recorded, no note
    EXPECT_NEAR(shifts().expectedCashForSession(*fixture.controller().currentSession()), 100.0, 1e-9);

    // With a basket open the close waits.
    fixture.sell().handleBarcode("6001");
    settleEvents();
    EXPECT_FALSE(strip().closeButton()->isEnabled());
    EXPECT_EQ(strip().closeButton()->toolTip(), "Finish or empty basket first.");
    fixture.sell().clearCart();
    settleEvents();
    EXPECT_EQ(strip().closeButton()->toolTip(), "Close shift.");

    // A blank count is not taken as zero: it is refused and the shift stays open, which the second
    // attempt relies on.
    answer(strip().closeButton(), "closeShiftDialog", "");
    EXPECT_EQ(note(), "Enter a valid counted cash amount of zero or more.");
    EXPECT_TRUE(fixture.controller().currentSession());
    answer(strip().closeButton(), "closeShiftDialog", "100.00");
    EXPECT_EQ(note(), "Shift closed • Counted GHS 100.00 • Expected GHS 100.00 • Balanced");
    EXPECT_FALSE(fixture.controller().currentSession());
    EXPECT_EQ(strip().title(), "Shift closed");
}

// An opening float, a cash movement or a count above the money range is refused with its reason, shown whole on the
// page.
TEST_F(SellShiftTest, AmountsAboveTheMoneyRangeAreRefusedWithTheirReason) {
    // The part the three messages share; each check puts its own subject in front.
    const QString range = " is outside the supported range: at most GHS 999,999,999.99.";
    // Takes the last bar listed on the page and compares both the message it was given and the
    // lines it draws, joined by spaces. Wrapping is allowed, but a shortened or cut line would
    // fail.
    const auto shownWhole = [&](const QString& message) {
        SnackBar* shown = nullptr;
        for (SnackBar* bar : SnackBar::visibleIn(page.get())) shown = bar;
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->message(), message);
        EXPECT_EQ(shown->shownLines().join(' '), message);
    };
    // One thousand million is just over the limit. The next attempt enters 999,999,999.99, the
    // limit itself, and is accepted, so the upper bound is inclusive.
    answer(strip().openButton(), "open-shift", "1000000000");
    EXPECT_FALSE(fixture.controller().currentSession());
    shownWhole("Shift open failed: Bad state: Opening cash" + range);

    answer(strip().openButton(), "open-shift", "999999999.99");
    ASSERT_TRUE(fixture.controller().currentSession());
    // The longer messages that follow are checked in a smaller window, where the bar has less room
    // to show them whole.
    page->resize(1024, 600);
    settleEvents();
    answer(strip().cashButton(), "cash-movement", "1000000000.00");
    shownWhole("Cash movement failed: Bad state: Cash movement amount" + range);
    EXPECT_TRUE(shifts().cashMovements().empty());
    // The count is refused for its size alone, before it can end the shift, so the session must
    // still be there.
    answer(strip().closeButton(), "closeShiftDialog", "1000000000.00");
    shownWhole("Closing cash" + range);
    EXPECT_TRUE(fixture.controller().currentSession());
}

TEST_F(SellShiftTest, CloseRefusesACountTakenBeforeTheDrawerMoved) {
    // Opens the shift on the controller, without the dialog. The note "float" is expected back in
    // the closing notes, and 50 is the cash the drawer should hold.
    ASSERT_TRUE(command(shifts().openShift(std::string("float"), 50)));
    settleEvents();
    fixture.clock().advanceSeconds(1);
    // The flow runs as far as its dialog and waits there. Keeping the task instead of running it
    // to the end is what allows the drawer to change while the dialog is open.
    auto closing = flows().closeShift();
    auto* dialog = waitForDialog<AppAdaptiveDialog>("closeShiftDialog");
    ASSERT_NE(dialog, nullptr);
    // The notes start with the shift's own; no expected figure is anywhere in the dialog.
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>("closeNotes")->toPlainText(), "float");
    // The count is blind, and 50 is the expected cash at this point, so those digits in a label
    // would give the answer away.
    for (auto* label : dialog->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("50")) << label->text().toStdString();
    // The pay-in raises the expected cash from 50 to 55 behind the open dialog. The 50 typed next
    // was right when the dialog opened, yet it has to be refused because the drawer has moved
    // since.
    ASSERT_TRUE(command(shifts().recordCashMovement(std::nullopt, CashMovementType::payIn, 5)));
    QTest::keyClicks(focused(dialog), "50");
    QTest::keyClick(focused(dialog), Qt::Key_Return, Qt::ControlModifier);
    test::runTask(std::move(closing));
    EXPECT_EQ(note(),
              "Drawer activity changed while the close window was open. Recount the physical cash and try again.");
    EXPECT_TRUE(fixture.controller().currentSession());

    // Closed elsewhere meanwhile: the count is not recorded against another shift.
    fixture.clock().advanceSeconds(1);
    auto again = flows().closeShift();
    dialog = waitForDialog<AppAdaptiveDialog>("closeShiftDialog");
    ASSERT_NE(dialog, nullptr);
    // 50 plus the 5 paid in gives the 55 counted here. A new shift is then opened, so there is an
    // open session once more, but not the one the dialog was opened for. Checking merely that some
    // shift is open would put the typed 55 against a float of 0.
    ASSERT_TRUE(command(shifts().closeSession(std::nullopt, 55)));
    ASSERT_TRUE(command(shifts().openShift(std::nullopt, 0)));
    QTest::keyClicks(focused(dialog), "55");
    QTest::keyClick(focused(dialog), Qt::Key_Return, Qt::ControlModifier);
    test::runTask(std::move(again));
    EXPECT_EQ(note(), "This shift changed while the close window was open. Review it and try again.");
}

// The same close is tried twice with rice in the basket: first declined at the question, then
// carried through to the count.
TEST_F(SellShiftTest, CloseWithABasketEmptiesItOnlyAfterTheClose) {
    ASSERT_TRUE(command(shifts().openShift(std::nullopt, 0)));
    fixture.sell().handleBarcode("6001");
    settleEvents();

    // "Keep selling" (Escape) stops before any count.
    auto kept = flows().closeShift();
    auto* question = waitForDialog<AppConfirmationDialog>("basket-still-open");
    ASSERT_NE(question, nullptr);
    QTest::keyClick(focused(question), Qt::Key_Escape);
    // The declined flow is run to its end first, so the missing count dialog means it was never
    // asked for and not that it was still on its way.
    test::runTask(std::move(kept));
    EXPECT_EQ(test::visibleDialog<AppAdaptiveDialog>("closeShiftDialog"), nullptr);

    fixture.clock().advanceSeconds(1);
    auto closing = flows().closeShift();
    question = waitForDialog<AppConfirmationDialog>("basket-still-open");
    ASSERT_NE(question, nullptr);
    QTest::keyClick(focused(question), Qt::Key_Return, Qt::ControlModifier);
    auto* dialog = waitForDialog<AppAdaptiveDialog>("closeShiftDialog");
    ASSERT_NE(dialog, nullptr);
    // The shift opened with 0 and the rice was never paid for, so the basket adds nothing to the
    // drawer and a count of 0 is right.
    QTest::keyClicks(focused(dialog), "0");
    QTest::keyClick(focused(dialog), Qt::Key_Return, Qt::ControlModifier);
    test::runTask(std::move(closing));
    EXPECT_FALSE(fixture.controller().currentSession());
    EXPECT_TRUE(fixture.sell().cart().isEmpty());
    // rfind with position 0 can match at the start alone, so this checks how the note begins and
    // leaves the rest open.
    EXPECT_EQ(note().rfind("Shift closed • Counted GHS 0.00", 0), 0u) << note();
}

// The button is disabled for two different reasons, a missing right and a busy register, and the
// flow has to name the right one each time.
TEST_F(SellShiftTest, ApprovalAndBusyStates) {
    fixture.signInAs(UserRole::cashier);
    fixture.internals().notify();
    settleEvents();
    EXPECT_TRUE(strip().showsManagerApproval());
    EXPECT_FALSE(strip().openButton()->isEnabled());
    EXPECT_EQ(strip().openButton()->toolTip(), "Manager approval needed.");
    EXPECT_EQ(strip().line(), QString::fromUtf8("Open a shift before selling • Test cashier"));
    // Calls the flow past the disabled button. It must refuse by itself, since the button is not
    // its only way in, and it ends without a dialog to answer.
    test::runTask(flows().openShift());
    EXPECT_EQ(note(), "Manager approval needed to open shift.");

    // A register that is merely busy is not a missing right.
    fixture.signInAs(UserRole::manager);
    // Now the right is there and only the busy flag stands in the way, so the note speaks of a
    // pause and not of approval.
    fixture.internals().setBusy(true);
    fixture.internals().notify();
    settleEvents();
    EXPECT_FALSE(strip().openButton()->isEnabled());
    test::runTask(flows().openShift());
    EXPECT_EQ(note(), "Shift open paused while another action finishes.");
    fixture.internals().setBusy(false);
    fixture.internals().notify();
    settleEvents();
    EXPECT_TRUE(strip().openButton()->isEnabled());
    EXPECT_EQ(strip().openButton()->toolTip(), "Open shift first.");
}

// A cashier may not close a shift; the manager who signs in next sees the cashier's shift on the strip and closes
// it with the blind count of the drawer.
TEST_F(SellShiftTest, AManagerSigningInClosesTheCashiersShiftFromTheStrip) {
    fixture.addStaff("cash_9", UserRole::cashier, "4004", std::nullopt, "Kofi Mensah");
    fixture.addStaff("mgr_9", UserRole::manager, "3003", std::nullopt, "Abena Darko");
    fixture.signInWith("4004");
    // One rice at 12.50, paid in cash by the cashier, is the money the manager later counts. It
    // makes both the counted and the expected figure 12.50.
    fixture.sell().handleBarcode("6001");
    ASSERT_TRUE(test::SellFixture::settle(fixture.sell().completeCashSale(PaymentMethod::cash)));
    settleEvents();
    EXPECT_TRUE(strip().showsManagerApproval());
    EXPECT_FALSE(strip().closeButton()->isEnabled());
    fixture.controller().signIn().logout();

    fixture.signInWith("3003");
    settleEvents();
    EXPECT_EQ(strip().title(), "Active shift");
    EXPECT_TRUE(strip().line().startsWith("Opened by Kofi Mensah")) << strip().line().toStdString();
    answer(strip().closeButton(), "closeShiftDialog", "12.50");
    EXPECT_EQ(note(), "Shift closed • Counted GHS 12.50 • Expected GHS 12.50 • Balanced");
    // The session is looked up by the cashier's id, because the shift stays his even though the
    // manager closes it.
    EXPECT_FALSE(shifts().openSessionForStaff("cash_9"));
    EXPECT_EQ(strip().title(), "Shift closed");
}

// A manager with a long name opens the shift: the strip still shows when it opened, at the till widths.
TEST_F(SellShiftTest, ALongNameLeavesTheOpeningTimeInView) {
    fixture.addStaff("mgr_long", UserRole::manager, "3113", std::nullopt,
                     "Nana Akosua Serwaa Boatemaa-Frimpong Asantewaa");
    fixture.signInWith("3113");
    settleEvents();
    answer(strip().openButton(), "open-shift", "100");
    ASSERT_EQ(strip().title(), "Active shift");
    // Only the width changes. Each width goes into the label, so a failure tells at which one the
    // text no longer fits.
    for (const int width : {1366, 1024}) {
        page->resize(width, 768);
        settleEvents();
        test::expectTextFits(strip(), "shift strip at " + std::to_string(width));
    }
}

TEST_F(SellShiftTest, PrinterChoiceKeepsANamedPrinterOnly) {
    test::FakeReceiptPrintBackend backend;
    ReceiptPrintDialog printing(backend);
    // The fake backend answers with this name as the user's choice. A name made of spaces counts
    // as no choice, so nothing may be stored for the register.
    backend.chosenPrinter = "  ";
    (void)test::runTask(selectReceiptPrinterForPos(fixture.controller(), printing));
    EXPECT_FALSE(fixture.controller().backOffice().selectedReceiptPrinterName());
    backend.chosenPrinter = "Front till";
    // A real name is both returned to the caller and kept in the back office settings; the two are
    // checked apart because either could be missing.
    EXPECT_EQ(test::runTask(selectReceiptPrinterForPos(fixture.controller(), printing)), "Front till");
    EXPECT_EQ(fixture.controller().backOffice().selectedReceiptPrinterName(), "Front till");
}

}  // namespace
}  // namespace pos
