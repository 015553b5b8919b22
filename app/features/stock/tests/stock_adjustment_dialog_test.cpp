/*
 * Drives the stock adjustment dialog through key presses, mouse clicks and its own fields, and
 * checks the messages, the projected stock and the draft it hands back. A test that opens the
 * dialog through the fixture holds the unfinished task while it works on the dialog, then passes
 * that task to wait() to collect the answer. An applied adjustment yields a draft with a signed
 * quantity, and a cancelled one yields an empty optional. The screenshot test builds the dialog
 * directly instead.
 */
#include "features/stock/stock_adjustment_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/foundation/elided_label.h"
#include "features/stock/category_management_page.h"
#include "test_support/run_task.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using Reason = ManualStockAdjustmentReason;

class StockAdjustTest : public ::testing::Test {
protected:
    test::SellFixture shop;
    QWidget host;
    // Set by open() and null when no dialog appeared, so the tests assert it right after opening,
    // before they use it.
    StockAdjustmentDialog* dialog = nullptr;

    StockAdjustTest() { shop.signInAs(UserRole::owner); }

    // Opens the dialog for a product with that stock and waits until the quantity has the focus.
    QCoro::Task<std::optional<StockAdjustmentDraft>> open(std::int64_t stock) {
        host.resize(1366, 768);
        host.show();
        const Product product = shop.addProduct("p1", 5, stock, std::nullopt, [](Product& p) { p.name = "Kenkey"; });
        // A QCoro task starts running when it is called, so the dialog can appear although nothing
        // has awaited the task yet.
        auto task = showStockAdjustDialog(&host, product);
        dialog = test::waitForDialog<StockAdjustmentDialog>();
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // only recorded here and the caller has to stop.
        EXPECT_NE(dialog, nullptr);
        return task;
    }

    // Types into what has the focus, as a person at the keyboard does.
    void type(const QString& text) { QTest::keyClicks(test::focused(dialog), text); }
    // The focused widget is looked up again for each key, so a key follows the focus wherever the
    // dialog has moved it.
    void press(Qt::Key key) { QTest::keyClick(test::focused(dialog), key); }

    // The dialog's answer once it closed; a dialog still open fails the test and is closed.
    static std::optional<StockAdjustmentDraft> wait(QCoro::Task<std::optional<StockAdjustmentDraft>>& task) {
        // Without the reject the task would have no answer to finish with, and running it below
        // could wait for ever.
        if (auto* still = test::visibleDialog<StockAdjustmentDialog>()) {
            ADD_FAILURE() << "the dialog is still open: " << still->validationMessage().toStdString();
            still->reject();
        }
        // The task is moved away here, so wait() can be called just once for each open().
        return test::runTask(std::move(task));
    }
};

TEST_F(StockAdjustTest, QuantitiesThatAreNotWholeAndPositiveAreRefused) {
    auto task = open(4);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), dialog->quantityField());
    for (const QString quantity : {"0", "-1", "2.5", "abc", "", "   "}) {
        dialog->quantityField()->setText(quantity);
        // Focus leaves the quantity first, so finding it there afterwards proves that the refusal
        // moved it back. It also shows that Return applies from the detail field.
        dialog->detailField()->setFocus();
        press(Qt::Key_Return);
        EXPECT_EQ(dialog->validationMessage(), "Enter a whole number greater than zero before adjusting stock.")
            << quantity.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), dialog->quantityField()) << quantity.toStdString();
        EXPECT_TRUE(dialog->isVisible());
    }
    // Every edit clears the message.
    type("1");
    EXPECT_EQ(dialog->validationMessage(), "");
    dialog->reject();
    EXPECT_FALSE(wait(task));
}

TEST_F(StockAdjustTest, ShortageBelowZeroIsRefusedAndTheWholeStockCanGo) {
    auto task = open(4);
    ASSERT_NE(dialog, nullptr);
    // The reason decides the direction: the person types a positive number and a loss reason turns
    // it into a removal.
    QTest::mouseClick(dialog->reasonChip(Reason::stockCountLoss), Qt::LeftButton);
    dialog->quantityField()->setFocus();
    type("5");
    // The projection is shown even when it is impossible, 4 - 5 = -1. Only applying is refused.
    EXPECT_EQ(dialog->stockLine(), QString::fromUtf8("Current stock 4 → -1 · remove from stock."));
    press(Qt::Key_Enter);
    EXPECT_EQ(dialog->validationMessage(), "This adjustment would reduce stock below zero. Current stock is 4.");
    // Backspace removes the 5 and the 4 replaces it, so the stock would end at 4 - 4 = 0, which is
    // the lowest result allowed.
    press(Qt::Key_Backspace);
    type("4");
    press(Qt::Key_Return);
    const auto draft = wait(task);
    ASSERT_TRUE(draft);
    // The delta carries the sign that the typed quantity did not have.
    EXPECT_EQ(draft->quantityDelta, -4);
    EXPECT_EQ(draft->reason, Reason::stockCountLoss);
    EXPECT_EQ(draft->reasonCode(), "stock_count_loss");
}

TEST_F(StockAdjustTest, GainFromZeroShowsTheProjectedStock) {
    auto task = open(0);
    ASSERT_NE(dialog, nullptr);
    // An empty quantity counts as 0 in the projection. No chip has been chosen, so the words "add
    // to stock" come from the starting reason, which the draft below shows to be stockCountGain.
    EXPECT_EQ(dialog->stockLine(), QString::fromUtf8("Current stock 0 → 0 · add to stock."));
    type("3");
    EXPECT_EQ(dialog->stockLine(), QString::fromUtf8("Current stock 0 → 3 · add to stock."));
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    const auto draft = wait(task);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->quantityDelta, 3);
    EXPECT_EQ(draft->reason, Reason::stockCountGain);
}

TEST_F(StockAdjustTest, DetailRules) {
    auto task = open(10);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->detailLabel(), "Adjustment detail (optional)");
    // This reason says nothing by itself, so choosing it makes the detail compulsory and changes
    // both the label and the placeholder.
    QTest::mouseClick(dialog->reasonChip(Reason::otherAdd), Qt::LeftButton);
    EXPECT_EQ(dialog->detailLabel(), "Adjustment detail (required)");
    EXPECT_EQ(dialog->detailField()->placeholderText(), "Explain why this manual adjustment is needed");
    dialog->quantityField()->setText("2");
    // Spaces alone count as no detail.
    for (const QString detail : {"", "   "}) {
        dialog->detailField()->setText(detail);
        QTest::keyClick(dialog->detailField(), Qt::Key_Return);
        EXPECT_EQ(dialog->validationMessage(), "Other adjustments require a brief factual detail.");
    }
    // The text has only 18 characters, so it is the tab that gets it refused and not the length
    // limit.
    dialog->detailField()->setText("Found\tbehind shelf");
    QTest::keyClick(dialog->detailField(), Qt::Key_Return);
    EXPECT_EQ(dialog->validationMessage(),
              "Adjustment detail must be 160 characters or fewer and contain normal text only.");
    // Choosing the selected chip keeps it and clears the message.
    QTest::mouseClick(dialog->reasonChip(Reason::otherAdd), Qt::LeftButton);
    EXPECT_TRUE(dialog->reasonChip(Reason::otherAdd)->isChecked());
    EXPECT_EQ(dialog->validationMessage(), "");
    dialog->detailField()->setText("  Found behind shelf  ");
    QTest::keyClick(dialog->detailField(), Qt::Key_Return);
    const auto draft = wait(task);
    ASSERT_TRUE(draft);
    // Outer spaces are trimmed from the detail before it enters the draft and the reference.
    EXPECT_EQ(draft->detail, "Found behind shelf");
    EXPECT_EQ(draft->reference(), "Manual stock adjustment [other_add]: Other add | Found behind shelf");
}

TEST_F(StockAdjustTest, WriteOffWithoutDetailHasTheBareReference) {
    auto task = open(3);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->reasonChip(Reason::damageWriteOff), Qt::LeftButton);
    dialog->quantityField()->setFocus();
    type("1");
    press(Qt::Key_Return);
    const auto draft = wait(task);
    ASSERT_TRUE(draft);
    // A detail left blank becomes an empty optional rather than an empty string, so the reference
    // ends after the reason's title, without the bar that would introduce a detail.
    EXPECT_EQ(draft->detail, std::nullopt);
    EXPECT_EQ(draft->reference(), "Manual stock adjustment [damage_writeoff]: Damage / write-off");
}

TEST_F(StockAdjustTest, EscapeAsksOnlyAboutARealChange) {
    {
        auto task = open(3);
        ASSERT_NE(dialog, nullptr);
        // Nothing was touched, so Escape closes the dialog at once and no question may appear.
        press(Qt::Key_Escape);
        EXPECT_FALSE(wait(task));
        EXPECT_EQ(test::visibleDialog<AppConfirmationDialog>(), nullptr);
    }
    {
        auto task = open(3);
        ASSERT_NE(dialog, nullptr);
        // Typing and then erasing leaves the quantity as it was at the start. The dialog must
        // judge by what the fields hold now, not by whether an edit ever happened.
        type("2");
        press(Qt::Key_Backspace);
        press(Qt::Key_Escape);
        EXPECT_FALSE(wait(task));
    }
    auto task = open(3);
    ASSERT_NE(dialog, nullptr);
    type("2");
    dialog->detailField()->setText("Counted twice");
    press(Qt::Key_Escape);
    auto* question = test::waitForDialog<AppConfirmationDialog>("stock-adjust-discard");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->frame()->titleLabel()->text(), "Discard stock adjustment draft?");
    // Escape on the question means keep editing: only the question closes, and both typed values
    // must still be in the dialog.
    QTest::keyClick(test::focused(question), Qt::Key_Escape);
    test::settleEvents();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->quantityField()->text(), "2");
    EXPECT_EQ(dialog->detailField()->text(), "Counted twice");

    // Another reason alone counts as a change.
    dialog->quantityField()->clear();
    dialog->detailField()->clear();
    dialog->chooseReason(Reason::dataCorrectionAdd);
    dialog->requestCancel();
    question = test::waitForDialog<AppConfirmationDialog>("stock-adjust-discard");
    ASSERT_NE(question, nullptr);
    // Confirming the discard closes the adjustment dialog as well, and its task ends without a
    // draft.
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(wait(task));
}

TEST_F(StockAdjustTest, Screenshots) {
    CategoryManagementPage page(shop.controller());
    const Product product =
        shop.addProduct("p2", 5, 12, std::nullopt, [](Product& p) { p.name = "Groundnut paste 500 g"; });
    test::shootDialogsOverPage(page, {{"stock_adjust", [&product](QWidget* host) -> QDialog* {
                                           // Taking 20 from a stock of 12 would leave -8, so
                                           // apply() is refused and the picture shows the dialog
                                           // with its validation message.
                                           auto* d = new StockAdjustmentDialog(host, product);
                                           d->chooseReason(Reason::stockCountLoss);
                                           d->quantityField()->setText("20");
                                           d->apply();
                                           return d;
                                       }}});
}

}  // namespace
}  // namespace pos
