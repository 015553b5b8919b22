/*
 * Tests the dialog in which an operator picks the units, the reason and a detail for a refund. The
 * fixture builds it straight from a sale and a map of the units still refundable, and its tests
 * work the controls and read the summary, the error and answer(). That answer stays empty until a
 * submit passes the checks. One further test measures the layout with a long product name inside a
 * real window, and the last goes through showRefundDialog(), where cancelling gives no choice.
 */
#include "features/receipts/refund_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

class RefundDialogTest : public ::testing::Test {
protected:
    // p2 was returned in full earlier; p1 has 2 of 3 left, p3 1 of 1.
    const Sale sale = test::cashSale("sale_1", {{"p1", 3, 5}, {"p2", 1, 4}, {"p3", 1, 2.5}});
    // Declared after the sale because it is built from it, and members are initialised in this
    // order.
    RefundDialog dialog{nullptr, sale, {{"p1", 2}, {"p2", 0}, {"p3", 1}}};
};

TEST_F(RefundDialogTest, OpensWithEveryRemainingUnitChosen) {
    EXPECT_EQ(dialog.chosenUnits("p1"), 2);
    EXPECT_EQ(dialog.chosenUnits("p3"), 1);
    EXPECT_EQ(dialog.plusButton("p2"), nullptr);  // nothing left: not listed
    EXPECT_TRUE(dialog.submitButton()->isEnabled());
    EXPECT_FALSE(dialog.plusButton("p1")->isEnabled());  // stops at the remaining units
    // 2 units at 5 and 1 at 2.50 make 3 items and 12.50; p2 adds nothing.
    EXPECT_EQ(dialog.summaryText(), QStringLiteral("3 items selected · GHS 12.50 at original line prices"));

    QTest::mouseClick(dialog.minusButton("p1"), Qt::LeftButton);
    QTest::mouseClick(dialog.minusButton("p1"), Qt::LeftButton);
    EXPECT_EQ(dialog.summaryText(), QStringLiteral("1 item selected · GHS 2.50 at original line prices"));
    // p1 is already at 0, so this takes away the last chosen unit, and there is nothing left to
    // submit.
    QTest::mouseClick(dialog.minusButton("p3"), Qt::LeftButton);
    EXPECT_FALSE(dialog.submitButton()->isEnabled());
    EXPECT_FALSE(dialog.minusButton("p3")->isEnabled());
    QTest::mouseClick(dialog.selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.chosenUnits("p1"), 2);
    EXPECT_TRUE(dialog.submitButton()->isEnabled());
}

TEST_F(RefundDialogTest, SubmitChecksReasonAndDetail) {
    struct Case {
        int reason;  // index in the selector, -1 for none
        QString detail;
        QString error;
    };
    // Relies on "Other" being the last entry of the selector.
    const int other = dialog.reasonSelector()->count() - 1;
    // The same dialog goes through the cases in turn, each setting both fields anew. The third
    // fails because of its line feed, a control character; at 10 characters it is well within the
    // length limit.
    const std::vector<Case> cases = {
        {-1, {}, QStringLiteral("Choose a return reason.")},
        {other, QStringLiteral("   "), QStringLiteral("Add a short explanation when the return reason is Other.")},
        {1, QStringLiteral("broken\nlid"),
         QStringLiteral("Reason detail must be 160 characters or fewer without control characters.")},
    };
    for (const Case& c : cases) {
        dialog.reasonSelector()->setCurrentIndex(c.reason);
        dialog.detailField()->setPlainText(c.detail);
        QTest::mouseClick(dialog.submitButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.errorText(), c.error) << c.detail.toStdString();
        EXPECT_FALSE(dialog.answer());
    }
    // Any change clears the message.
    QTest::mouseClick(dialog.minusButton("p1"), Qt::LeftButton);
    EXPECT_TRUE(dialog.errorText().isEmpty());

    dialog.reasonSelector()->setCurrentIndex(other);
    dialog.detailField()->setPlainText(QStringLiteral("  lid cracked in transit  "));
    // Opened only now: the shortcut goes to the widget with the focus, and that needs an active
    // window.
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.detailField()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(dialog.answer());
    // p2 does not appear at all, not even with 0, and the blanks around the detail are gone.
    EXPECT_EQ(*dialog.answer(), (RefundDialogChoice{.quantitiesByProductId = {{"p1", 1}, {"p3", 1}},
                                                    .reason = RefundReason::other,
                                                    .reasonDetail = "lid cracked in transit"}));
}

TEST_F(RefundDialogTest, TheDetailHoldsAtMost160Characters) {
    dialog.detailField()->setPlainText(QString(200, QLatin1Char('x')));
    EXPECT_EQ(dialog.detailField()->toPlainText().size(), RefundDialog::kDetailLimit);
}

// Over a till-sized window, a line with a long product name keeps its quantity buttons in view: the name neither
// widens the line past the list nor leaves the list too short to show its lines.
// In a shop made by onboarding (product ids hundreds of characters long), a sale of a product with a long name.
TEST(RefundDialogLayout, ALongNameKeepsEveryLinesButtonsInView) {
    test::RealShop shop;
    const Product rice =
        shop.addProduct("Golden Harvest Premium Long Grain Jasmine Fragrant Rice Family Bag 25kg Extra Value Pack",
                        1250.5, 10, std::string("700301"));
    const Product salt = shop.addProduct("Salt", 4, 10, std::string("700302"));
    // Both products end up on one sale: the first scan puts rice in the cart, the second adds salt
    // and takes the cash.
    shop.sell().handleBarcode("700301");
    ASSERT_TRUE(shop.sellScannedForCash("700302"));
    const std::optional<Sale> sale = shop.controller().salesLedger().latestSale();
    ASSERT_TRUE(sale && sale->lines.size() == 2u);
    QWidget window;
    window.resize(1366, 768);
    window.show();
    RefundDialog dialog{&window, *sale, {{rice.id, 1}, {salt.id, 1}}};
    dialog.show();
    test::settleEvents();
    for (const std::string& id : {rice.id, salt.id}) {
        for (QWidget* button :
             {static_cast<QWidget*>(dialog.minusButton(id)), static_cast<QWidget*>(dialog.plusButton(id))}) {
            ASSERT_NE(button, nullptr);
            // Climbs to the scroll area around the button; at the top without one, the cast gives
            // null and the assert stops the test.
            QWidget* list = button->parentWidget();
            while (list && !qobject_cast<QScrollArea*>(list)) list = list->parentWidget();
            auto* scroller = qobject_cast<QScrollArea*>(list);
            ASSERT_NE(scroller, nullptr);
            // The button's rectangle in the coordinates of the visible part of the list.
            // contains() needs the whole of it inside, so a button cut off at an edge fails.
            const QRect shown(button->mapTo(scroller->viewport(), QPoint()), button->size());
            EXPECT_TRUE(scroller->viewport()->rect().contains(shown))
                << button->accessibleName().toStdString() << " at " << shown.x() << "," << shown.y() << " in a list of "
                << scroller->viewport()->width() << "x" << scroller->viewport()->height();
        }
    }
}

TEST(RefundDialogFlow, CancelGivesNoSelection) {
    const Sale sale = test::cashSale("sale_1", {{"p1", 1, 5}});
    // The task runs as soon as it is created, up to its wait for an answer, so the dialog is
    // already open on the next line.
    QCoro::Task<std::optional<RefundDialogChoice>> answer = showRefundDialog(nullptr, sale, {{"p1", 1}});
    auto* dialog = qobject_cast<RefundDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(test::runTask(std::move(answer)));
}

}  // namespace
}  // namespace pos
