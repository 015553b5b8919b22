// Receivable payments from the customers page: which credit sale, the dialog's checks, and what the page says after
// the controller's command.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core_domain/services/receipt_numbers.h"
#include "core_domain/value_objects/date_time_text.h"
#include "design_system/foundation/elided_label.h"
#include "features/customers/customer_payment_dialog.h"
#include "features/customers/tests/customers_page_fixture.h"
#include "providers/minor_currency_message.h"
#include "providers//controller_context.h"
#include "providers/shifts/shifts.h"
#include "test_support/run_task.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Tests the dialog alone, without page or controller: what it shows, what it refuses and what its
// answer holds.
class CustomerPaymentDialogTest : public ::testing::Test {
protected:
    // Amounts are in minor units, so the default 12550 is GHS 125.50. Each call replaces the
    // dialog of the call before, which leaves a reference returned earlier dangling. Events are
    // settled so that visibility and widths are real when a test reads them.
    CustomerPaymentDialog& open(std::int64_t outstandingMinor = 12550) {
        dialog = std::make_unique<CustomerPaymentDialog>(nullptr, "Ama Owusu", "R-0001", outstandingMinor);
        dialog->show();
        test::settleEvents();
        return *dialog;
    }
    std::unique_ptr<CustomerPaymentDialog> dialog;
};

TEST_F(CustomerPaymentDialogTest, OpensAtTheWholeOutstandingBalanceInCash) {
    CustomerPaymentDialog& d = open();
    EXPECT_EQ(d.amountField()->text(), "125.50");
    EXPECT_EQ(d.methodField()->currentText(), "Cash");
    // Cash is the starting method and needs no reference, so that row starts hidden.
    EXPECT_FALSE(d.referenceRow()->isVisible());
    EXPECT_EQ(d.findChild<ElidedLabel*>("customer-payment-receipt")->text(), "Ama Owusu \u2022 R-0001");
    EXPECT_EQ(d.findChild<ElidedLabel*>("customer-payment-outstanding")->text(), "Outstanding GHS 125.50");
    EXPECT_EQ(d.semanticLabel(), "Record customer payment");
    QStringList labels;
    // The order counts as well as the wording: one step down from Cash has to reach Mobile money,
    // which the keyboard test relies on.
    for (int i = 0; i < d.methodField()->count(); ++i) labels << d.methodField()->itemText(i);
    EXPECT_EQ(labels, QStringList({"Cash", "Mobile money", "Card/POS", "Bank transfer", "Other"}));
}

// The receipt the payment settles is named whole however long the customer's name (up to the editor's limit).
TEST_F(CustomerPaymentDialogTest, ALongNameLeavesTheReceiptNumberShown) {
    const QString name = QStringLiteral(
        "Nana Adjoa Boatemaa Owusu-Ansah-Kwarteng of Owusu-Ansah Trading, Catering and "
        "Events Services, Kwabenya, Greater Accra");
    ASSERT_LE(name.size(), 120);
    // Built directly because open() always uses the short name and receipt number.
    dialog = std::make_unique<CustomerPaymentDialog>(nullptr, name, "RCP-20261218-7F3K9Q", 12550);
    dialog->show();
    test::settleEvents();
    auto* receipt = dialog->findChild<ElidedLabel*>("customer-payment-receipt");
    EXPECT_EQ(receipt->text(), name + " \u2022 RCP-20261218-7F3K9Q");
    // Checked at the width the label really got. On failure the lines it was broken into are
    // printed, which shows where the receipt number was lost.
    EXPECT_FALSE(receipt->isElidedAt(receipt->width()))
        << receipt->linesForWidth(receipt->width()).join("|").toStdString();
}

// The limits apply after rounding to minor units, with 12550 as the balance. "125.504" rounds to
// 12550 and is taken, "125.51" is 12551 and is refused, and "0.005" rounds up to 1, which is above
// zero. Blanks around a number are ignored. "nan" has a row because comparisons with it are false,
// so a plain test for too low or too high would let it through.
TEST_F(CustomerPaymentDialogTest, AmountsOutsideTheBalanceStayInTheDialog) {
    struct Case {
        QString typed;
        std::optional<double> taken;  // none: refused with the amount message
    };
    const std::vector<Case> cases{{"0", std::nullopt},      {"-5", std::nullopt},     {"abc", std::nullopt},
                                  {"", std::nullopt},       {"125.51", std::nullopt}, {"nan", std::nullopt},
                                  {"125.504", 125.50},      {" 40 ", 40.0},           {"0.005", 0.01}};
    for (const Case& c : cases) {
        // A new dialog for each row, so that no answer or error text is carried over from the row
        // before.
        CustomerPaymentDialog& d = open();
        d.amountField()->clear();
        QTest::keyClicks(d.amountField(), c.typed);
        QTest::mouseClick(d.submitButton(), Qt::LeftButton);
        // An accepted amount closes the dialog and leaves an answer. A refused one leaves it open
        // with the message showing and no answer, so the amount can be corrected.
        if (c.taken) {
            ASSERT_TRUE(d.answer()) << c.typed.toStdString();
            EXPECT_DOUBLE_EQ(d.answer()->amount, *c.taken) << c.typed.toStdString();
            EXPECT_FALSE(d.isVisible());
        } else {
            EXPECT_FALSE(d.answer()) << c.typed.toStdString();
            EXPECT_EQ(d.errorText(), "Enter an amount greater than zero and not above the outstanding balance.")
                << c.typed.toStdString();
            EXPECT_TRUE(d.errorLabel()->isVisible());
            EXPECT_TRUE(d.isVisible());
        }
    }
}

// Takes one dialog through three methods: mobile money refused for lack of a reference, back to
// cash, then a bank transfer that is accepted.
TEST_F(CustomerPaymentDialogTest, OtherMethodsNeedAReferenceAndCashDropsIt) {
    CustomerPaymentDialog& d = open();
    d.methodField()->setFocus();
    // Uses the keyboard and not chooseMethod(), so the reference row is shown to follow the combo
    // box itself.
    QTest::keyClick(d.methodField(), Qt::Key_Down);  // Mobile money
    EXPECT_EQ(d.methodField()->currentText(), "Mobile money");
    EXPECT_TRUE(d.referenceRow()->isVisible());
    QTest::mouseClick(d.submitButton(), Qt::LeftButton);
    EXPECT_EQ(d.errorText(), "Mobile money requires a transaction/reference number.");
    EXPECT_FALSE(d.answer());

    // A method change clears the message; cash hides and empties the reference.
    QTest::keyClicks(d.referenceField(), "MM-778");
    d.chooseMethod(CustomerPaymentMethod::cash);
    EXPECT_EQ(d.errorText(), "");
    EXPECT_FALSE(d.errorLabel()->isVisible());
    EXPECT_FALSE(d.referenceRow()->isVisible());
    EXPECT_EQ(d.referenceField()->text(), "");

    d.chooseMethod(CustomerPaymentMethod::bankTransfer);
    // The reference typed for mobile money was emptied by the change to cash, so the answer holds
    // "BT-1" alone, with the blanks around it trimmed.
    QTest::keyClicks(d.referenceField(), "  BT-1 ");
    QTest::keyClicks(d.noteField(), "   ");
    QTest::mouseClick(d.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(d.answer());
    EXPECT_EQ(d.answer()->method, CustomerPaymentMethod::bankTransfer);
    EXPECT_EQ(d.answer()->reference, "BT-1");
    EXPECT_FALSE(d.answer()->note) << "a note of blanks is sent as none";
}

// Types ten characters more than each field takes: 90 against a limit of 80 for the reference, 170
// against 160 for the note. The extra ones are dropped as they are typed.
TEST_F(CustomerPaymentDialogTest, InputsStopAtTheirLengthsAndAreNamed) {
    CustomerPaymentDialog& d = open();
    // Cash would keep the reference row hidden, so another method is chosen before typing into it.
    d.chooseMethod(CustomerPaymentMethod::card);
    d.referenceField()->setFocus();
    QTest::keyClicks(d.referenceField(), QString(90, 'r'));
    EXPECT_EQ(d.referenceField()->text().size(), 80);
    QTest::keyClicks(d.noteField(), QString(170, 'n'));
    EXPECT_EQ(d.noteField()->text().size(), 160);
    // The casts give the list one element type; a braced list of different widget pointers would
    // not compile here.
    for (QWidget* field : {static_cast<QWidget*>(d.methodField()), static_cast<QWidget*>(d.amountField()),
                           static_cast<QWidget*>(d.referenceField()), static_cast<QWidget*>(d.noteField())}) {
        EXPECT_FALSE(field->accessibleName().isEmpty()) << field->objectName().toStdString();
    }
}

// Runs the page's whole payment flow against the controller, with two customers who may buy on
// credit.
class CustomerPaymentFlowTest : public ::testing::Test {
protected:
    CustomerPaymentFlowTest() {
        ama = f.creditCustomer("ama", "Ama Owusu");
        esi = f.creditCustomer("esi", "Esi Ofori");
    }
    CustomersPage& page() { return f.page(); }
    // What is still owed on the sale in minor units, asked from the book, so that a test can check
    // the stored result and not just the page's message.
    std::int64_t open(const Sale& sale) { return f.book().customerOutstandingMinorForSale(sale); }

    test::CustomersPageFixture f;
    Customer ama;
    Customer esi;
};

// The customer has two sales that must not be offered: a cash sale, and a credit sale of 10 paid
// in full. With nothing left to pay, the task ends without opening the chooser or the payment
// dialog.
TEST_F(CustomerPaymentFlowTest, NoOpenCreditSaleGetsAMessageAndNoDialog) {
    f.namedSale("cash-1", "esi", "Esi Ofori");
    const Sale paid = f.creditSale("credit-paid", esi, 1, 10);
    // Paid by card because no shift is open, which cash would need.
    ASSERT_TRUE(f.pay(paid.id, 10, CustomerPaymentMethod::card, "C-9")) << f.controller().statusMessage();
    test::runTask(page().recordCustomerReceivablePayment(esi));
    EXPECT_EQ(f.lastMessage(), "This customer has no outstanding credit sale.");
    EXPECT_FALSE(test::visibleDialog<CustomerPaymentDialog>());
    EXPECT_FALSE(test::visibleDialog<CreditReceiptChooserDialog>());
}

// With two open sales the chooser comes before the payment dialog, and the payment must land on
// the chosen one: 30.00 - 12.50 = 17.50 on the newer sale, with the older still at 50.00.
TEST_F(CustomerPaymentFlowTest, TwoOpenSalesAreChosenOldestFirstThenPaid) {
    const Sale older = f.creditSale("credit-a", ama, 5, 50);
    const Sale newer = f.creditSale("credit-b", ama, 3, 30);
    f.controller().shifts().ensureSession();
    auto task = page().recordCustomerReceivablePayment(ama);
    auto* chooser = test::waitForDialog<CreditReceiptChooserDialog>();
    ASSERT_TRUE(chooser);
    QListWidget* list = chooser->list();
    ASSERT_EQ(list->count(), 2);
    for (const auto& [row, sale] : {std::pair{0, older}, std::pair{1, newer}}) {
        QListWidgetItem* item = list->item(row);
        EXPECT_EQ(item->text(), QString::fromStdString(receiptNumberForSale(sale)));
        // The rows keep their second line and their amount under roles of their own after
        // Qt::UserRole, so they are read from the item's data and not from its text.
        EXPECT_EQ(item->data(Qt::UserRole + 1).toString(),
                  QString::fromStdString(f.book().customerReceivableAgingLabel(sale)) + " \u2022 " +
                      QString::fromStdString(formatDateTime(sale.createdAt.toLocal())));
        EXPECT_EQ(item->data(Qt::UserRole + 2).toString(),
                  QString::fromStdString(formatMinorCurrencyForMessage(open(sale))));
        EXPECT_FALSE(item->data(Qt::AccessibleTextRole).toString().isEmpty());
    }
    // Down to the newer receipt and Enter.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    auto* dialog = test::waitForDialog<CustomerPaymentDialog>();
    ASSERT_TRUE(dialog);
    // The prefilled amount shows which sale was picked: 30.00 is the newer one, 50.00 would be the
    // older.
    EXPECT_EQ(dialog->amountField()->text(), "30.00");
    dialog->amountField()->clear();
    QTest::keyClicks(dialog->amountField(), "12.5");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    test::runTask(std::move(task));
    EXPECT_EQ(f.lastMessage(), "Customer payment recorded \u2022 GHS 12.50 \u2022 balance GHS 17.50");
    // The recorded signal and the snack on the screen must say the same.
    EXPECT_EQ(test::visibleSnack(&page()), f.lastMessage());
    EXPECT_EQ(open(newer), 1750);
    EXPECT_EQ(open(older), 5000);
}

// A single open sale skips the chooser and goes straight to the payment dialog. Leaving it must
// change neither the balance nor the task list, and must show no message.
TEST_F(CustomerPaymentFlowTest, CancellingRecordsNothingAndSaysNothing) {
    const Sale sale = f.creditSale("credit-a", ama, 5, 50);
    auto task = page().recordCustomerReceivablePayment(ama);
    auto* dialog = test::waitForDialog<CustomerPaymentDialog>();
    ASSERT_TRUE(dialog);
    QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
    test::runTask(std::move(task));
    EXPECT_TRUE(f.messages().empty());
    EXPECT_EQ(open(sale), 5000);
    EXPECT_TRUE(f.tasksOf("customer_payment").empty());
}

// An old success text is placed in the status first. A page that simply repeated the status after
// a command that did not run would report a payment that was never made.
TEST_F(CustomerPaymentFlowTest, APaymentTakenWhileACommandRunsSaysSoNeverAnEarlierStatus) {
    f.creditSale("credit-a", ama, 5, 50);
    f.internals().setStatus("Customer payment recorded \u2022 GHS 1.00 \u2022 balance GHS 49.00");
    auto task = page().recordCustomerReceivablePayment(ama);
    auto* dialog = test::waitForDialog<CustomerPaymentDialog>();
    ASSERT_TRUE(dialog);
    f.internals().setBusy(true);  // another command started while the dialog was open
    // Card with a reference passes the dialog's own checks and needs no shift, so the busy
    // controller is the one reason left to stop the payment.
    dialog->chooseMethod(CustomerPaymentMethod::card);
    QTest::keyClicks(dialog->referenceField(), "C-1");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    test::runTask(std::move(task));
    f.internals().setBusy(false);
    EXPECT_EQ(f.lastMessage(), "Customer receivable payment paused while another action finishes.");
    EXPECT_TRUE(f.tasksOf("customer_payment").empty());
}

// The dialog is submitted as it opens, with the whole balance in cash. That passes its own checks,
// so the refusal can come from the controller alone.
TEST_F(CustomerPaymentFlowTest, AControllerRefusalReachesThePage) {
    f.creditSale("credit-a", ama, 5, 50);
    auto task = page().recordCustomerReceivablePayment(ama);
    auto* dialog = test::waitForDialog<CustomerPaymentDialog>();
    ASSERT_TRUE(dialog);
    // Cash without an open shift: the controller refuses and the page shows its text.
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    test::runTask(std::move(task));
    EXPECT_EQ(f.lastMessage(), "Customer payment failed: Bad state: Open a shift before receiving customer debt in cash.");
}

}  // namespace
}  // namespace pos
