// The payment, return and detail dialogs of a supplier order: what they refuse on screen and what they show.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "features/suppliers/dialogs/purchase_detail_dialog.h"
#include "features/suppliers/dialogs/supplier_payment_dialog.h"
#include "features/suppliers/dialogs/supplier_return_dialog.h"
#include "providers/suppliers/tests/supplier_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Opens the payment, return and detail dialogs on their own, with no page behind them, and checks
// what they show, what they refuse and what they answer. The payment tests use made-up figures
// from this helper, while the return and detail tests read theirs from a real shop. A submit
// either leaves an error text in the open dialog or sets an answer, so the tests look at one or
// the other. Each fixture keeps one dialog at a time: opening another destroys the last, and
// references to it must not be used after that.
SupplierPaymentFigures outstandingOf(std::int64_t minor, bool cashAllowed = false) {
    // Original and outstanding are equal, as for an order on which nothing was paid or returned.
    // The fixed fingerprint lets a test recognise it in the answer.
    return {.originalMinor = minor, .outstandingMinor = minor, .ledgerFingerprint = "fp-1", .cashAllowed = cashAllowed};
}

class SupplierPaymentDialogTest : public ::testing::Test {
protected:
    // The default balance is 125.50, held as 12550 minor units. The dialog is shown because
    // visibility checks and typed keys need a visible window.
    SupplierPaymentDialog& open(SupplierPaymentFigures figures = outstandingOf(12550)) {
        dialog = std::make_unique<SupplierPaymentDialog>(nullptr, std::move(figures));
        dialog->show();
        test::settleEvents();
        return *dialog;
    }
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
    std::unique_ptr<SupplierPaymentDialog> dialog;
};

TEST_F(SupplierPaymentDialogTest, AmountsAreCheckedAgainstTheBalanceShown) {
    struct Case {
        QString typed;
        QString error;  // empty: accepted
        double amount = 0;
    };
    // Zero, a negative and an empty amount share one message. 125.51 is a single pesewa over the
    // balance, which tests the limit itself, and 12.345 is small enough that only its third
    // decimal can be refused.
    const std::vector<Case> cases{
        {"0", "Enter a supplier payment amount."},
        {"-3", "Enter a supplier payment amount."},
        {"", "Enter a supplier payment amount."},
        {"12.345", "Supplier payment amount may use at most two decimal places."},
        {"125.51", "Payment exceeds the current balance of GHS 125.50."},
        {"12.30", "", 12.3},
    };
    for (const Case& c : cases) {
        SupplierPaymentDialog& d = open();
        type(d.amountField(), c.typed);
        // A bank transfer, the method the dialog starts with, needs a reference. It is filled in
        // for every case so that only the amount can be at fault.
        type(d.referenceField(), "TRF-9");
        QTest::mouseClick(d.submitButton(), Qt::LeftButton);
        EXPECT_EQ(d.errorText(), c.error) << c.typed.toStdString();
        if (c.error.isEmpty()) {
            ASSERT_TRUE(d.answer());
            EXPECT_EQ(d.answer()->amount, c.amount);
            // The answer carries the fingerprint the dialog was opened with, so it stays tied to
            // the ledger figures the amount was checked against.
            EXPECT_EQ(d.answer()->ledgerFingerprint, "fp-1");
            EXPECT_EQ(d.answer()->externalReference, "TRF-9");
        }
    }
    // Paying in full only fills in the amount, 12550 becoming "125.50". The reference must still
    // be typed and the form submitted.
    SupplierPaymentDialog& d = open();
    QTest::mouseClick(d.payFullButton(), Qt::LeftButton);
    EXPECT_EQ(d.amountField()->text(), "125.50");
    type(d.referenceField(), "TRF-1");
    QTest::mouseClick(d.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(d.answer());
    EXPECT_EQ(d.answer()->amount, 125.5);
}

TEST_F(SupplierPaymentDialogTest, ReferencesFollowTheMethodAndCashNeedsAShift) {
    SupplierPaymentDialog& d = open();
    EXPECT_EQ(d.method(), SupplierPaymentMethod::bankTransfer);
    EXPECT_EQ(d.methodField()->itemText(0), "Cash \u2014 open shift + Shift management required");
    const auto* model = qobject_cast<QStandardItemModel*>(d.methodField()->model());
    ASSERT_TRUE(model);
    // Cash stays in the list with the reason in its text, but cannot be picked. Choosing it from
    // code is ignored as well, and the method stays bank transfer.
    EXPECT_FALSE(model->item(0)->isEnabled());
    d.chooseMethod(SupplierPaymentMethod::cash);
    EXPECT_EQ(d.method(), SupplierPaymentMethod::bankTransfer);
    type(d.amountField(), "10");
    QTest::mouseClick(d.submitButton(), Qt::LeftButton);
    EXPECT_EQ(d.errorText(), "Bank transfer requires a transaction/reference number.");
    d.chooseMethod(SupplierPaymentMethod::cheque);
    QTest::mouseClick(d.submitButton(), Qt::LeftButton);
    EXPECT_EQ(d.errorText(), "Cheque requires a transaction/reference number.");
    type(d.referenceField(), "CHQ-1");
    // The note has just 16 characters, far below 160, so it is the line break that is refused.
    d.noteField()->setPlainText("Paid\nat the gate");
    QTest::mouseClick(d.submitButton(), Qt::LeftButton);
    EXPECT_EQ(d.errorText(), "Supplier payment note must be 160 normal-text characters or fewer.");

    // This destroys the dialog d refers to, so d must not be used from here on.
    SupplierPaymentDialog& cash = open(outstandingOf(5000, true));
    EXPECT_EQ(cash.methodField()->itemText(0), "Cash");
    // The reference is typed before switching to cash, to show that the switch empties the field
    // and does not just hide it. A reference left over from a transfer must not end up on another
    // payment.
    type(cash.referenceField(), "TRF-2");
    cash.chooseMethod(SupplierPaymentMethod::cash);
    EXPECT_FALSE(cash.referenceRow()->isVisible());
    EXPECT_TRUE(cash.cashNotice()->isVisible());
    cash.chooseMethod(SupplierPaymentMethod::bankTransfer);
    EXPECT_TRUE(cash.referenceField()->text().isEmpty());
    cash.chooseMethod(SupplierPaymentMethod::cash);
    type(cash.amountField(), "20");
    QTest::mouseClick(cash.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(cash.answer());
    EXPECT_EQ(cash.answer()->method, SupplierPaymentMethod::cash);
    EXPECT_FALSE(cash.answer()->externalReference);
    // No key closes it: only its buttons do.
    SupplierPaymentDialog& keys = open();
    QTest::keyClick(keys.amountField(), Qt::Key_Escape);
    EXPECT_TRUE(keys.isVisible());
}

class SupplierReturnDialogTest : public ::testing::Test {
protected:
    // 10 units are received and 3 sent back, which leaves 7 that could be returned. Rice is then
    // stored again with a stock of 5, so the stock becomes the tighter limit. The order is read
    // once more at the end to pick up the return. EXPECT is used because a constructor cannot
    // contain ASSERT, which returns a value-less exit.
    SupplierReturnDialogTest() {
        order = shop.receivedRice("PO-R", 10, 2.5);
        EXPECT_TRUE(shop.returnUnits(order, {{order.lines[0].id, 3}})) << shop.status();
        shop.addProduct("rice", 12.0, 5, "6001", [](Product& p) {
            p.name = "Jollof Rice 5kg";
            p.sku = "RICE-5";
        });
        order = shop.order("PO-R");
    }
    SupplierReturnDialog& open() {
        SupplierOrders& orders = shop.orders();
        dialog = std::make_unique<SupplierReturnDialog>(nullptr, readSupplierReturnInput(orders, order), orders);
        dialog->show();
        test::settleEvents();
        return *dialog;
    }
    test::SupplierShop shop;
    Purchase order;
    // Declared after the shop, so the dialog is destroyed first, while the orders it was given
    // still exist.
    std::unique_ptr<SupplierReturnDialog> dialog;
};

TEST_F(SupplierReturnDialogTest, StepsStopAtWhatIsReturnableAndPreviewTheCredit) {
    SupplierReturnDialog& d = open();
    ASSERT_EQ(d.lineSelectors().size(), 1u);
    const auto& line = d.lineSelectors()[0];
    // "Returnable now" is the smaller of the 7 units not yet returned and the 5 in stock.
    EXPECT_EQ(line.counts->text(),
              "Received 10 \u00b7 Already returned 3 \u00b7 Returnable now 5 \u00b7 GHS 2.50 cost each");
    // With nothing selected there is nothing to submit, so the button is off until the first unit
    // is added.
    EXPECT_FALSE(d.submitButton()->isEnabled());
    EXPECT_TRUE(d.summaryLabel()->text().startsWith("0 units selected"));
    QTest::mouseClick(line.plus, Qt::LeftButton);
    EXPECT_TRUE(d.summaryLabel()->text().startsWith("1 unit selected \u00b7 GHS 2.50"));
    QTest::mouseClick(line.plus, Qt::LeftButton);
    EXPECT_EQ(d.summaryLabel()->text(), "2 units selected \u00b7 GHS 5.00 supplier-credit evidence at original purchase cost");
    // Five more clicks on top of 2 would make 7, but the count stops at 5 and the plus button goes
    // off.
    for (int i = 0; i < 5; ++i) QTest::mouseClick(line.plus, Qt::LeftButton);
    EXPECT_EQ(d.selectedQuantity(line.lineId), 5);
    EXPECT_FALSE(line.plus->isEnabled());
    QTest::mouseClick(line.minus, Qt::LeftButton);
    EXPECT_EQ(d.selectedQuantity(line.lineId), 4);
    // Select all takes the line from 4 to what is returnable, 5, and not to the 10 received.
    QTest::mouseClick(d.selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(d.selectedQuantity(line.lineId), 5);
}

TEST_F(SupplierReturnDialogTest, ReasonAndDetailAreCheckedBeforeClosing) {
    struct Case {
        std::optional<SupplierReturnReason> reason;
        QString detail;
        QString error;
    };
    // Other needs a detail, and spaces alone do not count as one, while the other reasons can go
    // without. "Torn\nbags" is short, so only its line break is refused. An empty error means the
    // form is accepted.
    const std::vector<Case> cases{
        {std::nullopt, "", "Choose a supplier return reason."},
        {SupplierReturnReason::other, "   ", "Add a short factual explanation when the reason is Other."},
        {SupplierReturnReason::qualityIssue, "Torn\nbags", "Reason detail must be 80 characters or fewer without control characters."},
        {SupplierReturnReason::qualityIssue, "", ""},
        {SupplierReturnReason::other, " Wrong grade ", ""},
    };
    for (const Case& c : cases) {
        SupplierReturnDialog& d = open();
        // A unit is selected first, as the submit button is disabled without one and the click
        // would do nothing.
        QTest::mouseClick(d.lineSelectors()[0].plus, Qt::LeftButton);
        if (c.reason) d.chooseReason(*c.reason);
        if (c.reason == SupplierReturnReason::other) EXPECT_EQ(d.detailCaption()->text(), "Reason detail (required)");
        d.detailField()->setPlainText(c.detail);
        QTest::mouseClick(d.submitButton(), Qt::LeftButton);
        EXPECT_EQ(d.errorText(), c.error) << c.detail.toStdString();
        if (c.error.isEmpty()) {
            ASSERT_TRUE(d.answer());
            EXPECT_EQ(d.answer()->lines.size(), 1u);
            // A blank detail is left out of the answer instead of being passed on as empty text.
            EXPECT_EQ(d.answer()->detail.has_value(), !c.detail.trimmed().isEmpty());
            EXPECT_EQ(d.answer()->ledgerFingerprint, shop.orders().supplierReturnLedgerFingerprint(order));
        }
    }
}

// 7 units have not been returned, but with no stock none can be sent back, so the line is left out
// instead of being shown with a zero.
TEST_F(SupplierReturnDialogTest, ALineWithoutStockIsNotListed) {
    shop.addProduct("rice", 12.0, 0, "6001");
    EXPECT_TRUE(open().lineSelectors().empty());
}

class PurchaseDetailDialogTest : public ::testing::Test {
protected:
    PurchaseDetailDialog& open(const Purchase& order) {
        dialog = std::make_unique<PurchaseDetailDialog>(nullptr, shop.controller(), order);
        dialog->show();
        test::settleEvents();
        return *dialog;
    }
    test::SupplierShop shop;
    std::unique_ptr<PurchaseDetailDialog> dialog;
};

TEST_F(PurchaseDetailDialogTest, HeaderFactsOfAnOpenOrder) {
    // The order is built by hand and never stored, which shows that the header facts come from the
    // order passed in. Its reference is just spaces, so the title falls back to the purchase date.
    Purchase order{.id = "p-x",
                   .reference = "  ",
                   .supplierName = "Accra Foods",
                   .purchaseDate = DateTime::utc(2024, 5, 1),
                   .status = PurchaseStatus::ordered,
                   .paymentTermsDays = 0,
                   .dueDate = DateTime::utc(2024, 5, 1)};
    PurchaseDetailDialog& d = open(order);
    EXPECT_EQ(d.frame()->titleLabel()->text(), "Order 2024-05-01");
    // Terms of 0 days are a real agreement, due on the order date. They differ from terms that
    // were never set, which give an empty text at the end of this test.
    EXPECT_EQ(d.factValue("Terms"), "Due on order date");
    EXPECT_EQ(d.factValue("Units in"), "0");
    // Nothing is owed until the order is received, so there is no balance, not even a zero one.
    EXPECT_EQ(d.factValue("Balance"), "");
    ASSERT_TRUE(d.emptyItems());
    EXPECT_EQ(static_cast<EmptyStateView*>(d.emptyItems())->titleLabel()->text(), "No items saved");
    order.paymentTermsDays = 30;
    EXPECT_EQ(open(order).factValue("Terms"), "30 day(s)");
    order.paymentTermsDays.reset();
    EXPECT_EQ(open(order).factValue("Terms"), "");
}

TEST_F(PurchaseDetailDialogTest, LedgerFactsOfAReceivedOrder) {
    const Purchase order = shop.receivedRice("PO-D", 10, 2.5);
    PurchaseDetailDialog& owed = open(order);
    EXPECT_EQ(owed.factValue("Balance"), "GHS 25.00");
    EXPECT_EQ(owed.factValue("Payable"), "Terms not set");
    // Without payment terms there is no due date to count from, so the aging stays empty although
    // 25.00 is owed.
    EXPECT_EQ(owed.factValue("Aging"), "");
    EXPECT_EQ(owed.factValue("Units in"), "10");
    ASSERT_TRUE(shop.returnUnits(order, {{order.lines[0].id, 4}})) << shop.status();
    // 4 x 2.50 = 10.00 of credit and 15.00 in cash or transfer together cover the 25.00, so the
    // balance is exactly zero.
    ASSERT_TRUE(shop.pay(order, 15)) << shop.status();
    PurchaseDetailDialog& paid = open(shop.order("PO-D"));
    EXPECT_EQ(paid.factValue("Supplier credit"), "GHS 10.00");
    EXPECT_EQ(paid.factValue("Paid"), "GHS 15.00");
    EXPECT_EQ(paid.factValue("Balance"), "GHS 0.00");
    // Once nothing is owed the payable text goes away, although the terms are still not set.
    EXPECT_EQ(paid.factValue("Payable"), "");
    EXPECT_EQ(paid.factValue("Returned"), "4 / 10");
    // The status shown follows the returns: with 4 of 10 units back, the chip no longer says just
    // "Received".
    EXPECT_EQ(paid.findChild<ToneChip*>("purchase-detail-status")->label(), "Partially returned");
    EXPECT_FALSE(paid.findChild<ElidedLabel*>("purchase-detail-payment-ref") == nullptr);
    // No key closes it.
    QTest::keyClick(&paid, Qt::Key_Escape);
    EXPECT_TRUE(paid.isVisible());
}

}  // namespace
}  // namespace pos
