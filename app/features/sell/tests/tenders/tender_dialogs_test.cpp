// The reference, split, quantity and discount dialogs on their own, typed into from the keyboard as a cashier
// would: what each refuses, what it gives back, and how Enter and Escape behave.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core_domain/entities/system_settings.h"
#include "design_system/components/dialog_error_banner.h"
#include "features/sell/basket/cart_line_quantity_dialog.h"
#include "features/sell/basket/sale_discount_dialog.h"
#include "features/sell/tenders/split_tender_dialog.h"
#include "features/sell/tenders/tender_reference_dialog.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::settleEvents;

// One attempt at submitting a reference. The error text also decides the rest of the outcome: a
// non-empty one means the dialog stays open without an answer, so an accepted row must use "" and
// never a null pointer, which the loop would dereference.
struct ReferenceCase {
    PaymentMethod method;
    const char* typed;
    bool ticked;
    const char* error;  // empty: accepted
};

// The rows pin the order of the checks: the box first, then an empty field, then card data. "   "
// counts as empty, and a card number is caught with spaces or dashes between its groups, while a
// short approval number such as 123456 passes.
TEST(TenderReferenceDialogTest, RefusalsInOrderAndCardDataScreening) {
    const char* cardData =
        "Card/POS reference must be a terminal approval or trace reference, never a card number, CVV, PIN, or OTP";
    const char* momoCardData = "Payment reference must not contain a card number, CVV, PIN, or OTP";
    const ReferenceCase cases[] = {
        // The box is checked first, so an empty field with the box clear speaks of the box only.
        {PaymentMethod::mobileMoney, "", false, "Confirm the provider shows this payment as successful."},
        {PaymentMethod::mobileMoney, "", true, "Mobile money reference is required"},
        {PaymentMethod::mobileMoney, "   ", true, "Mobile money reference is required"},
        {PaymentMethod::card, "123456", false, "Confirm the external terminal shows this payment as approved."},
        {PaymentMethod::card, "", true, "Card/POS terminal reference is required"},
        {PaymentMethod::card, "4111 1111 1111 1111", true, cardData},
        {PaymentMethod::card, "cvv 123", true, cardData},
        {PaymentMethod::card, "Pin 4455", true, cardData},
        {PaymentMethod::card, "4111-1111-1111-1111", true, cardData},
        {PaymentMethod::card, "123456", true, ""},
        // A card number is refused as a mobile money reference too: references are stored and searchable.
        {PaymentMethod::mobileMoney, "4111 1111 1111 1111", true, momoCardData},
        {PaymentMethod::mobileMoney, "MP240301.1022.A81234", true, ""},
    };
    // A fresh dialog for each row, so that text, a tick or an error from one row cannot colour the
    // next.
    for (const auto& c : cases) {
        QWidget host;
        TenderReferenceDialog dialog(c.method, 45.5, &host);
        dialog.show();
        settleEvents();
        // The cashier types without clicking first, so the field must hold the focus as soon as
        // the dialog opens.
        ASSERT_TRUE(dialog.referenceField()->hasFocus());
        QTest::keyClicks(dialog.referenceField(), c.typed);
        // Ticking moves the focus to the box. Enter below therefore comes from the box in the
        // ticked rows and from the field in the others, and both must submit.
        if (c.ticked) {
            dialog.verificationBox()->setFocus();
            QTest::keyClick(dialog.verificationBox(), Qt::Key_Space);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(dialog.errorText().toStdString(), c.error) << c.typed;
        // Visibility follows from the error text: a refusal keeps the dialog up, and only an
        // accepted reference closes it.
        EXPECT_EQ(dialog.isVisible(), *c.error != '\0') << c.typed;
        if (*c.error) {
            EXPECT_FALSE(dialog.answer());
            // The typed text and the tick survive a refusal.
            EXPECT_EQ(dialog.referenceField()->text(), c.typed);
            EXPECT_EQ(dialog.verificationBox()->isChecked(), c.ticked);
            // A policy refusal puts the cashier back in the field; the tick message leaves the focus alone.
            if (c.ticked) {
                // The focus was on the box when Enter was pressed, so finding it in the field
                // shows that the refusal moved it. In an unticked row it never left the field, and
                // the same check would prove nothing.
                EXPECT_TRUE(dialog.referenceField()->hasFocus()) << c.typed;
            }
        } else {
            EXPECT_EQ(dialog.answer(), QString(c.typed));
        }
    }
}

TEST(TenderReferenceDialogTest, EditingClearsTheErrorAndTheReferenceComesBackTrimmed) {
    QWidget host;
    TenderReferenceDialog dialog(PaymentMethod::mobileMoney, 20, &host);
    dialog.show();
    settleEvents();
    // The field is empty and the box is clear, so this Enter is refused and leaves an error for
    // the typing below to clear.
    QTest::keyClick(dialog.referenceField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.errorText().isEmpty());
    EXPECT_TRUE(dialog.findChild<DialogErrorBanner*>("mobile-money-reference-error-banner")->isVisible());
    // The spaces around the text are deliberate: the field keeps them as typed, and trimming shows
    // only in the answer at the end.
    QTest::keyClicks(dialog.referenceField(), "  MM-77 ");
    EXPECT_TRUE(dialog.errorText().isEmpty());

    // A pasted line break and tab are dropped before they reach the field.
    QApplication::clipboard()->setText("\tREF\n9");
    // The paste lands at the cursor, after the trailing space. The tab and the line break go
    // without a space in their place, so "\tREF\n9" arrives as "REF9".
    QTest::keyClick(dialog.referenceField(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialog.referenceField()->text(), "  MM-77 REF9");

    // The text is fine now but the box is still clear, so this is refused again. The new error is
    // there for the tick to clear, as typing cleared the first one.
    QTest::keyClick(dialog.referenceField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.errorText().isEmpty());
    // Enter submits from the check box as well.
    dialog.verificationBox()->setFocus();
    QTest::keyClick(dialog.verificationBox(), Qt::Key_Space);
    EXPECT_TRUE(dialog.errorText().isEmpty());
    QTest::keyClick(dialog.verificationBox(), Qt::Key_Return);
    ASSERT_TRUE(dialog.answer());
    // Only the outer spaces go: "  MM-77 REF9" loses its two leading ones and keeps the one in the
    // middle.
    EXPECT_EQ(*dialog.answer(), "MM-77 REF9");
}

TEST(TenderReferenceDialogTest, EscapeCancelsAndLongTextIsCut) {
    QWidget host;
    TenderReferenceDialog dialog(PaymentMethod::card, 20, &host);
    dialog.show();
    settleEvents();
    // Ten characters more than the field holds: the first 120 stay and the rest are dropped as
    // they are typed, with no refusal.
    QTest::keyClicks(dialog.referenceField(), QString(130, 'A'));
    EXPECT_EQ(dialog.referenceField()->text().size(), 120);
    QTest::keyClick(dialog.referenceField(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // The field is full of text at this point, so an empty answer shows that Escape discards what
    // was typed.
    EXPECT_FALSE(dialog.answer());
}

// Settings with all payment methods enabled. The split dialog opens with the default as its first
// method, so a test picks the opening choice through the argument.
SystemSettings allMethods(PaymentMethod defaultMethod = PaymentMethod::cash) {
    SystemSettings settings;
    settings.enabledPaymentMethods = {kAllPaymentMethods.begin(), kAllPaymentMethods.end()};
    settings.defaultPaymentMethod = defaultMethod;
    return settings;
}

// A total, the share button pressed, and what must then stand in the amount field and in the
// remainder. The index counts from 0 for a quarter, a half and three quarters.
struct SplitShareCase {
    double total;
    int button;  // -1: the opening value
    const char* first;
    const char* second;
};

// For 10.01 the quarter is 2.5025, shown as 2.50, and three quarters is 7.5075, shown as 7.51. The
// half, 5.005, goes up to 5.01 on the button but opens as 5.00. For 0.02, three quarters would
// round to the whole 0.02, so it is held at 0.01 to leave something for the second part.
TEST(SplitTenderDialogTest, OpeningValueAndShares) {
    const SplitShareCase cases[] = {
        {10.01, -1, "5.00", "GHS 5.01"}, {10.01, 0, "2.50", "GHS 7.51"}, {10.01, 1, "5.01", "GHS 5.00"},
        {10.01, 2, "7.51", "GHS 2.50"},  {0.02, -1, "0.01", "GHS 0.01"}, {0.02, 0, "0.01", "GHS 0.01"},
        {0.02, 1, "0.01", "GHS 0.01"},   {0.02, 2, "0.01", "GHS 0.01"},
    };
    for (const auto& c : cases) {
        QWidget host;
        SplitTenderDialog dialog(c.total, allMethods(), &host);
        dialog.show();
        settleEvents();
        if (c.button >= 0) QTest::mouseClick(dialog.shareButtons()[c.button], Qt::LeftButton);
        EXPECT_EQ(dialog.amountField()->text().toStdString(), c.first) << c.total << " " << c.button;
        EXPECT_EQ(dialog.remainderText().toStdString(), c.second) << c.total << " " << c.button;
        // A click on a share button must hand the focus back to the amount, so that the cashier
        // can correct it or press Enter at once.
        EXPECT_TRUE(dialog.amountField()->hasFocus());
        // Each of these shares leaves at least 0.01 on both sides, so the dialog can be submitted
        // as it stands.
        EXPECT_TRUE(dialog.submitButton()->isEnabled());
    }
}

TEST(SplitTenderDialogTest, RefusedAmountsKeepTheDialogOpen) {
    QWidget host;
    SplitTenderDialog dialog(10.01, allMethods(), &host);
    dialog.show();
    settleEvents();
    QLineEdit* field = dialog.amountField();
    const QString refusal = "Enter a first payment amount greater than zero and less than the total due.";
    struct Case {
        const char* typed;
        const char* remainder;
    };
    // The amount must lie strictly between zero and the total. 10.01 leaves nothing for the second
    // part and 12 goes past the total, so both show a dash. 0.00 does leave a remainder of 10.01,
    // yet it is refused just the same.
    for (const auto& c : {Case{"10.01", "—"}, Case{"0.00", "GHS 10.01"}, Case{"", "—"}, Case{"12", "—"}}) {
        // Emptied with the keyboard, since a refusal leaves the last amount standing and the next
        // one would be typed on to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(dialog.remainderText(), QString::fromUtf8(c.remainder)) << c.typed;
        EXPECT_TRUE(dialog.isRemainderWarning()) << c.typed;
        EXPECT_FALSE(dialog.submitButton()->isEnabled()) << c.typed;
        // The button is disabled, but Enter in the field still has to explain the refusal rather
        // than do nothing.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(dialog.errorText(), refusal) << c.typed;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(field->text(), c.typed);
    }
    // A third decimal cannot be typed.
    field->clear();
    QTest::keyClicks(field, "1.234");
    EXPECT_EQ(field->text(), "1.23");
    // The last refusal was still showing when the field was cleared, so this also proves that
    // editing the amount removes the message.
    EXPECT_TRUE(dialog.errorText().isEmpty());
}

// With card as the default, the second method starts on cash, the first enabled method that is not
// card.
TEST(SplitTenderDialogTest, MethodsNeverMatchAndTheAllocationAddsUp) {
    SystemSettings settings;
    settings.enabledPaymentMethods = {PaymentMethod::cash, PaymentMethod::card, PaymentMethod::other};
    settings.defaultPaymentMethod = PaymentMethod::card;
    settings.customPaymentMethodLabel = " Voucher ";
    QWidget host;
    SplitTenderDialog dialog(10.01, settings, &host);
    dialog.show();
    settleEvents();
    QComboBox* first = dialog.firstMethodBox();
    QComboBox* second = dialog.secondMethodBox();
    EXPECT_EQ(first->currentText(), "Card/POS");
    EXPECT_EQ(second->currentText(), "Cash");
    // The shop's own label replaces the name of the "other" method and is trimmed: " Voucher " is
    // listed as "Voucher".
    EXPECT_EQ(first->itemText(2), "Voucher");

    // Choosing as first the method shown second moves the second to the first other one.
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Up);
    EXPECT_EQ(first->currentText(), "Cash");
    EXPECT_EQ(second->currentText(), "Card/POS");
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Down);
    EXPECT_EQ(second->currentText(), "Voucher");

    dialog.amountField()->setFocus();
    // Selecting everything first lets 3.33 replace the opening 5.00.
    dialog.amountField()->selectAll();
    QTest::keyClicks(dialog.amountField(), "3.33");
    QTest::keyClick(dialog.amountField(), Qt::Key_Return);
    ASSERT_TRUE(dialog.answer());
    const SplitTenderAllocation a = *dialog.answer();
    EXPECT_EQ(a.firstMethod, PaymentMethod::cash);
    EXPECT_EQ(a.secondMethod, PaymentMethod::other);
    EXPECT_DOUBLE_EQ(a.firstAmount, 3.33);
    // The second amount is what the first leaves of the total: 10.01 less 3.33 is 6.68, so the two
    // parts add up to the sale.
    EXPECT_DOUBLE_EQ(a.secondAmount, 6.68);
}

// Cash is the default but is not enabled, so it must not appear. Mobile money comes first although
// the settings below name bank transfer first: the order does not follow the way the set is
// written. The dialog is never shown, as the choices are made when it is built.
TEST(SplitTenderDialogTest, DefaultNotEnabledFallsBackToTheFirstEnabled) {
    SystemSettings settings;
    settings.enabledPaymentMethods = {PaymentMethod::bankTransfer, PaymentMethod::mobileMoney};
    settings.defaultPaymentMethod = PaymentMethod::cash;
    QWidget host;
    SplitTenderDialog dialog(20, settings, &host);
    EXPECT_EQ(dialog.firstMethodBox()->currentText(), "Mobile money");
    EXPECT_EQ(dialog.secondMethodBox()->currentText(), "Bank transfer");
}

// An empty limit means that any quantity from 1 up may be entered, and an empty answer means that
// the dialog refuses and stays open.
struct QuantityCase {
    const char* typed;
    std::optional<QuantityLimit> limit;
    std::optional<std::int64_t> answer;
    const char* error;
};

TEST(CartLineQuantityDialogTest, AppliesOrRefusesWithTheRule) {
    // The limit equals the quantity the dialog opens with, so the line may stay or fall but not
    // rise. The reason is trimmed before the advice is added to it.
    const QuantityLimit blocked{3, "  Open a shift before selling. "};
    // The limit is inclusive: 3 passes and 4 does not. Twenty nines do not fit in 64 bits and get
    // the same message as 0. A reason of only blanks counts as none, so the plain "cannot exceed
    // 3" wording is used.
    const QuantityCase cases[] = {
        {"5", std::nullopt, 5, ""},
        {"0", std::nullopt, std::nullopt, "Quantity must be at least 1."},
        {"", std::nullopt, std::nullopt, "Enter a quantity."},
        {"99999999999999999999", std::nullopt, std::nullopt, "Quantity must be at least 1."},
        {"4", blocked, std::nullopt, "Open a shift before selling. You can keep the current quantity or reduce it."},
        {"4", QuantityLimit{3, " "}, std::nullopt, "Quantity cannot exceed 3 right now."},
        {"3", blocked, 3, ""},
        {"2", blocked, 2, ""},
    };
    for (const auto& c : cases) {
        QWidget host;
        CartLineQuantityDialog dialog("Milk", 3, c.limit, &host);
        dialog.show();
        settleEvents();
        QLineEdit* field = dialog.quantityField();
        ASSERT_TRUE(field->hasFocus());
        // The current quantity opens selected, so the first digit typed replaces it: "5" gives 5
        // and not 35.
        EXPECT_EQ(field->selectedText(), "3");
        QTest::keyClicks(field, c.typed);
        // Typing an empty string sends no keys, which would leave the 3 in place and let Enter
        // accept it. Backspace removes the selected value.
        if (!*c.typed) QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(dialog.answer(), c.answer) << c.typed;
        EXPECT_EQ(dialog.errorText().toStdString(), c.error) << c.typed;
        if (*c.error) {
            EXPECT_TRUE(dialog.isVisible());
            QTest::keyClicks(field, "1");
            EXPECT_TRUE(dialog.errorText().isEmpty()) << "editing clears the error";
        }
    }
}

TEST(CartLineQuantityDialogTest, LettersCannotBeTypedAndEscapeCancels) {
    QWidget host;
    CartLineQuantityDialog dialog("Milk", 2, std::nullopt, &host);
    dialog.show();
    settleEvents();
    // The first digit replaces the selected 2, then the letter and the minus sign are ignored,
    // which leaves "12".
    QTest::keyClicks(dialog.quantityField(), "1a-2");
    EXPECT_EQ(dialog.quantityField()->text(), "12");
    QTest::keyClick(dialog.quantityField(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.answer());
}

// The list holds the store default, then no discount, then the active rules in the order of the
// settings. The retired rule is left out.
TEST(SaleDiscountDialogTest, OptionsAndPreview) {
    SystemSettings settings;
    settings.defaultDiscountRate = 10;
    settings.discountRules = {
        DiscountRule{.id = "big", .name = "Big fixed", .type = DiscountType::fixed, .value = 150},
        DiscountRule{.id = "loyal", .name = "Loyalty", .type = DiscountType::percentage, .value = 12.5},
        DiscountRule{.id = "old", .name = "Retired", .type = DiscountType::fixed, .value = 5, .isActive = false}};
    QWidget host;
    SaleDiscountDialog dialog(100, settings, "default", &host);
    dialog.show();
    settleEvents();
    QListWidget* list = dialog.optionList();
    QStringList shown;
    for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
    EXPECT_EQ(shown,
              (QStringList{"Store default\n10% basket discount", "No discount\nCharge the basket at its normal price.",
                           "Big fixed\nGHS 150.00", "Loyalty\n12.50%"}));
    // The selection passed in is the store default: 10% of the subtotal of 100 is 10.00.
    EXPECT_EQ(dialog.previewText(), "Discount now: GHS 10.00");

    list->setFocus();
    struct Step {
        const char* token;
        const char* preview;
    };
    // Down the list: none, the fixed rule held at the subtotal, the percentage rule.
    for (const auto& step :
         {Step{"none", "GHS 0.00"}, Step{"rule:big", "GHS 100.00"}, Step{"rule:loyal", "GHS 12.50"}}) {
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(dialog.selectedToken(), step.token);
        EXPECT_EQ(dialog.previewText(), QString("Discount now: ") + step.preview);
    }
    // Ctrl+Enter applies the marked row straight from the list, and the answer is that row's
    // token.
    QTest::keyClick(list, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialog.answer(), "rule:loyal");
}

TEST(SaleDiscountDialogTest, NoDefaultRateAndAnUnlistedSelection) {
    SystemSettings settings;
    settings.defaultDiscountRate = 0;
    QWidget host;
    // The token names a rule that the settings do not have, as when a rule disappears while a sale
    // still refers to it.
    SaleDiscountDialog dialog(80, settings, "rule:gone", &host);
    dialog.show();
    settleEvents();
    EXPECT_EQ(dialog.optionList()->item(0)->text(), "Store default\nNo default discount");
    // Nothing is marked and nothing is chosen for the cashier: Apply hands the token on for the controller to refuse.
    EXPECT_TRUE(dialog.optionList()->selectedItems().isEmpty());
    EXPECT_EQ(dialog.previewText(), "Discount now: GHS 0.00");
    QTest::keyClick(dialog.optionList(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialog.answer(), "rule:gone");
}

TEST(SaleDiscountDialogTest, EscapeGivesNothing) {
    QWidget host;
    SaleDiscountDialog dialog(80, SystemSettings{}, "none", &host);
    dialog.show();
    settleEvents();
    // The choice is moved before Escape, so that the test covers dropping a changed selection and
    // not only an untouched one.
    QTest::keyClick(dialog.optionList(), Qt::Key_Down);
    QTest::keyClick(dialog.optionList(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.answer());
}

}  // namespace
}  // namespace pos
