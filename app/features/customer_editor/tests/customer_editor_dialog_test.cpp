// The customer editor driven from the keyboard and mouse as a cashier or manager would, saving through a real
// controller on a temporary store unless a case only looks at the draft the dialog hands over.
#include "features/customer_editor/customer_editor_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/demo_pos_controller.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::SellFixture;
using test::settleEvents;

// Opens the editor over a shown host window, drives it with key and mouse events and then reads
// the dialog, the counters or the controller's store. Each test gets a fresh fixture, so saves
// starts at 0 and handed is empty.
class CustomerEditorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(1366, 768);
        host.show();
        // Focus and visibility checks need a window that is really on screen; if it never appears,
        // the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    void TearDown() override {
        // Deletes the dialog while the host and the controller still exist, then lets pending
        // events finish. Deleting a null pointer is harmless, so a test may have destroyed the
        // dialog already.
        delete dialog.data();
        settleEvents();
    }
    // Saves through the controller as the sell page's picker does (a new customer) or the customers page would.
    CustomerEditorDialog::SaveAction controllerSave(std::optional<Customer> editing = std::nullopt) {
        // Captures the fixture by pointer and the customer by value. The expected update time is
        // therefore the one from when the editor was opened, which is what lets the controller
        // notice a later change. Without a customer the target stays at its default, meaning a new
        // one.
        return [this, editing](const CustomerDraft& draft) {
            ++saves;
            CustomerEditTarget target;
            if (editing) target = {.id = editing->id, .expectedUpdatedAt = editing->updatedAt};
            return f.controller().customerBook().upsertCustomer(draft, target);
        };
    }
    // Keeps the draft and answers with a customer made from it.
    CustomerEditorDialog::SaveAction keepDraft() {
        // Returning a customer is what makes the dialog close, so this action accepts whatever
        // passes the dialog's own checks. A test can then tell from saves whether those checks let
        // the draft through.
        return [this](const CustomerDraft& draft) {
            ++saves;
            handed = draft;
            Customer saved;
            saved.id = "saved";
            saved.name = draft.name;
            return CustomerSaveOutcome{.customer = saved};
        };
    }
    void open(std::optional<Customer> customer, bool mayEditCredit, CustomerEditorDialog::SaveAction save) {
        dialog = new CustomerEditorDialog(&host, std::move(customer), mayEditCredit, std::move(save));
        // open() returns at once, unlike exec(), so the test can go on to send events. Settling
        // them afterwards also lets the focus timer of showEvent() run.
        dialog->open();
        ASSERT_TRUE(test::waitForDialog<CustomerEditorDialog>());
        settleEvents();
    }
    void typeInto(QWidget* field, const QString& text) {
        // Focus given this way does not select the text, so the keys add to it: "5" typed into a
        // phone of "024" gives "0245".
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void ctrlEnter() {
        // Goes to the focused widget instead of the dialog, so the shortcut must work from inside
        // a field, including the notes, where a plain Return adds a line.
        QTest::keyClick(test::focused(dialog), Qt::Key_Return, Qt::ControlModifier);
        settleEvents();
    }
    void escape() {
        QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
        settleEvents();
    }
    // The pointer is tested first because the dialog may have been deleted as well as closed.
    bool isOpen() const { return dialog && dialog->isVisible(); }

    SellFixture f;
    QWidget host;
    QPointer<CustomerEditorDialog> dialog;
    int saves = 0;
    // The last draft given to keepDraft(); empty as long as no draft got that far.
    std::optional<CustomerDraft> handed;
};

TEST_F(CustomerEditorDialogTest, ACashierCreatesAContactFromTheKeyboard) {
    f.signInAs(UserRole::cashier);
    open(std::nullopt, false, controllerSave());
    EXPECT_EQ(dialog->accessibleName(), "New customer");
    EXPECT_EQ(dialog->submitButton()->text(), "Create customer");
    EXPECT_EQ(QApplication::focusWidget(), dialog->nameField());
    EXPECT_FALSE(dialog->creditSwitch()->isEnabled());
    EXPECT_EQ(dialog->creditTile()->subtitleLabel()->text(),
              "Only a manager, admin, or owner can change credit authority.");
    EXPECT_FALSE(dialog->creditFields()->isVisible());

    // The spaces around the name are deliberate: the saved name below must come out trimmed.
    QTest::keyClicks(dialog->nameField(), "  Ama Owusu ");
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog->phoneField()) << "Enter moves on from the name";
    QTest::keyClicks(dialog->phoneField(), "024 111 2222");
    QTest::keyClick(dialog->phoneField(), Qt::Key_Tab);
    // Types into whatever Tab has reached; the saved email checked at the end proves that it was
    // the email field.
    QTest::keyClicks(QApplication::focusWidget(), "ama@example.com");
    typeInto(dialog->notesField(), "Prefers");
    QTest::keyClick(dialog->notesField(), Qt::Key_Return);
    QTest::keyClicks(dialog->notesField(), "mobile money");
    EXPECT_EQ(dialog->notesField()->toPlainText(), "Prefers\nmobile money") << "Enter starts a new note line";
    ctrlEnter();

    EXPECT_FALSE(isOpen());
    // Closing must leave the dialog object alive long enough for its answer to be read.
    ASSERT_TRUE(dialog && dialog->answer());
    const Customer saved = *dialog->answer();
    // Compares the stored record with the returned one, so the answer has to be what the store now
    // holds and not just the draft.
    EXPECT_EQ(f.controller().customerBook().customerById(saved.id), saved);
    EXPECT_EQ(saved.name, "Ama Owusu");
    EXPECT_EQ(saved.email, "ama@example.com");
    EXPECT_EQ(saved.notes, "Prefers\nmobile money");
    // An untouched field is saved as no value, not as an empty string.
    EXPECT_FALSE(saved.address);
    EXPECT_EQ(f.controller().statusMessage(), "Customer created: Ama Owusu");
}

TEST_F(CustomerEditorDialogTest, ABlankNameIsCaughtUnderTheFieldBeforeAnySave) {
    open(std::nullopt, true, keepDraft());
    // Three spaces are not an empty text but trim to one, which is the case the name check has to
    // catch.
    QTest::keyClicks(dialog->nameField(), "   ");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(dialog->isNameErrorShown());
    // keepDraft() would have accepted the draft, so a count of 0 shows that submit() stopped
    // before save().
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(QApplication::focusWidget(), dialog->nameField());
    // The field now reads "   K", which is no longer blank after trimming, so the mark goes
    // without another submit.
    QTest::keyClicks(dialog->nameField(), "K");
    EXPECT_FALSE(dialog->isNameErrorShown());
}

TEST_F(CustomerEditorDialogTest, CreditNeedsAPositiveLimitAndWholeTermsUpTo3650) {
    // Each refused row pairs one bad figure with a good one: a limit of 0, empty, negative or
    // "inf", which parses as a number; terms of 3651, one over the cap, "12.5", which is not
    // whole, or empty. The accepted rows cover surrounding spaces with terms of 0, and the cap of
    // 3650 itself.
    struct Case {
        QString limit, terms;
        bool accepted;
    } cases[] = {
        {"0", "30", false},     {"", "30", false},         {"100", "3651", false},
        {"100", "12.5", false}, {"100", "", false},        {"-5", "30", false},
        {"inf", "30", false},   {" 250.50 ", " 0 ", true}, {"100", "3650", true},
    };
    for (const Case& c : cases) {
        const std::string label = (c.limit + " / " + c.terms).toStdString();
        // The counter belongs to the fixture and would otherwise carry over from the row before.
        saves = 0;
        open(std::nullopt, true, keepDraft());
        QTest::keyClicks(dialog->nameField(), "Kofi");
        QTest::mouseClick(dialog->creditSwitch(), Qt::LeftButton);
        settleEvents();
        ASSERT_TRUE(dialog->creditFields()->isVisible()) << label;
        typeInto(dialog->creditLimitField(), c.limit);
        typeInto(dialog->creditTermsField(), c.terms);
        ctrlEnter();
        EXPECT_EQ(isOpen(), !c.accepted) << label;
        EXPECT_EQ(saves, c.accepted ? 1 : 0) << label;
        if (!c.accepted) {
            EXPECT_EQ(dialog->errorText(), "Customer credit requires a positive limit and terms from 0 to 3650 days.")
                << label;
            EXPECT_TRUE(dialog->errorBanner()->isVisible()) << label;
            // A refused dialog is still open, so it is closed here before being deleted; an
            // accepted one has closed itself.
            dialog->reject();
        }
        delete dialog.data();
        settleEvents();
    }
    // Refused rows never reach keepDraft(), so this is the draft of the last accepted row, 100 and
    // 3650. Adding another accepted row at the end means changing the figures below.
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->creditEnabled);
    EXPECT_EQ(handed->creditLimitAmount, 100);
    EXPECT_EQ(handed->creditTermsDays, 3650);
}

// A refusal that appears or clears must not move the fields below it: a person's next click lands where it aimed.
TEST_F(CustomerEditorDialogTest, ErrorsComeAndGoWithoutMovingTheFieldsBelow) {
    f.signInAs(UserRole::manager);
    open(std::nullopt, true, controllerSave());
    // Credit is switched on first so that the limit and terms fields are laid out and have places
    // to compare.
    QTest::mouseClick(dialog->creditSwitch(), Qt::LeftButton);
    settleEvents();
    const QList<QWidget*> below{dialog->phoneField(), dialog->emailField(), dialog->creditLimitField(),
                                dialog->creditTermsField()};
    // Positions are taken relative to the dialog, so a shift counts whether it comes from the
    // layout or from scrolling. Sizes are compared as well.
    const auto places = [&] {
        QList<QRect> rects;
        for (QWidget* field : below) rects << QRect(field->mapTo(dialog, QPoint()), field->size());
        return rects;
    };
    const QList<QRect> blank = places();

    // The name is still blank, so this raises the line under the name field; the fields below must
    // not move when it comes, nor when typing clears it.
    ctrlEnter();
    ASSERT_TRUE(dialog->isNameErrorShown());
    EXPECT_EQ(places(), blank);
    typeInto(dialog->nameField(), "Kojo Ablorh");
    settleEvents();
    EXPECT_FALSE(dialog->isNameErrorShown());
    EXPECT_EQ(places(), blank);

    typeInto(dialog->creditLimitField(), "0");
    typeInto(dialog->creditTermsField(), "30");
    ctrlEnter();
    ASSERT_EQ(dialog->errorText(), "Customer credit requires a positive limit and terms from 0 to 3650 days.");
    // Measured anew because the first banner opens room above the fields. What has to hold from
    // here on is that clearing the message does not give that room back.
    const QList<QRect> refused = places();
    dialog->creditLimitField()->setFocus();
    // Selects the "0" so that "250" replaces it; the first character is already enough to clear
    // the message.
    QTest::keyClick(dialog->creditLimitField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->creditLimitField(), "250");
    settleEvents();
    EXPECT_TRUE(dialog->errorText().isEmpty());
    EXPECT_FALSE(dialog->errorBanner()->isVisible());
    EXPECT_EQ(places(), refused);
    // Both refusals came from the dialog itself, so the controller was never asked.
    EXPECT_EQ(saves, 0);
}

TEST_F(CustomerEditorDialogTest, TurningCreditOffHandsNoLimitOrTerms) {
    Customer stored = f.addCustomer("c1", [](Customer& c) {
        c.creditEnabled = true;
        c.creditLimitAmount = 75.5;
        c.creditTermsDays = 14;
    });
    open(stored, true, keepDraft());
    // The stored 75.5 is shown with two decimals.
    EXPECT_EQ(dialog->creditLimitField()->text(), "75.50");
    EXPECT_EQ(dialog->creditTermsField()->text(), "14");
    dialog->creditSwitch()->setFocus();
    QTest::keyClick(dialog->creditSwitch(), Qt::Key_Space);
    EXPECT_FALSE(dialog->creditFields()->isVisible());
    ctrlEnter();
    ASSERT_TRUE(handed);
    EXPECT_FALSE(handed->creditEnabled);
    // The hidden fields still hold 75.50 and 14, but save() reads them only with the switch on, so
    // the draft keeps 0 and no terms.
    EXPECT_EQ(handed->creditLimitAmount, 0);
    EXPECT_FALSE(handed->creditTermsDays);
}

TEST_F(CustomerEditorDialogTest, RefusalsShowInTheBannerWithoutPrefixAndTheNextEditClearsThem) {
    f.signInAs(UserRole::manager);
    const Customer stored = f.addCustomer("c1", [](Customer& c) { c.name = "Efua"; });
    // The customer is passed twice: once to fill the form, and once so that the save action knows
    // which version was opened.
    open(stored, true, controllerSave(stored));
    EXPECT_EQ(dialog->accessibleName(), "Edit customer");
    EXPECT_EQ(dialog->submitButton()->text(), "Save changes");

    typeInto(dialog->emailField(), "efua @example.com");
    ctrlEnter();
    EXPECT_EQ(dialog->errorText(), "Email must contain @ and no spaces.");
    // The space in the address is refused by validateDraft(), before the save action is called.
    EXPECT_EQ(saves, 0);
    // One deleted character clears the message although the address is still wrong; nothing is
    // checked again until the next submit.
    QTest::keyClick(dialog->emailField(), Qt::Key_Backspace);
    EXPECT_TRUE(dialog->errorText().isEmpty());
    EXPECT_FALSE(dialog->errorBanner()->isVisible());
    // An empty email is valid, so the next submit passes the dialog's checks and reaches the
    // controller.
    dialog->emailField()->clear();

    // Another register saves the customer meanwhile.
    f.clock().advanceSeconds(60);
    // The clock has moved by 60 seconds, so the new update time differs from the one the save
    // action expects, and that mismatch causes the refusal.
    Customer changed = stored;
    changed.phone = "030 000";
    changed.updatedAt = f.clock().nowUtc();
    // Written straight to the repository, past the dialog's own save action, so the open editor
    // knows nothing of it.
    f.internals().repository->upsertCustomer(changed);
    typeInto(dialog->addressField(), "Osu, Accra");
    ctrlEnter();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(dialog->errorText(), "Customer changed while the editor was open. Refresh Customers before saving.");
    EXPECT_EQ(dialog->errorBanner()->messageLabel()->text(), dialog->errorText());
    EXPECT_EQ(dialog->addressField()->text(), "Osu, Accra") << "the input stays as typed";
    // The notes are a different widget class with a connection of their own, so clearing is
    // checked for them separately.
    typeInto(dialog->notesField(), "x");
    EXPECT_TRUE(dialog->errorText().isEmpty());
}

TEST_F(CustomerEditorDialogTest, EscapeAsksOnlyWhenContactDetailsChanged) {
    const Customer stored = f.addCustomer("c1", [](Customer& c) {
        c.name = "Yaw";
        c.phone = "024";
    });
    open(stored, true, keepDraft());
    escape();
    EXPECT_FALSE(isOpen()) << "nothing changed";

    open(stored, true, keepDraft());
    // After the Backspace the contents match the baseline again, and credit is left out of the
    // fingerprint, so Escape finds nothing to ask about.
    typeInto(dialog->nameField(), "a");
    QTest::keyClick(dialog->nameField(), Qt::Key_Backspace);
    QTest::mouseClick(dialog->creditSwitch(), Qt::LeftButton);
    typeInto(dialog->creditLimitField(), "90");
    escape();
    EXPECT_FALSE(isOpen()) << "a character typed and deleted, and credit changes, ask nothing";

    open(stored, true, keepDraft());
    // The phone becomes "0245" against a baseline of "024", which is enough to bring up the
    // question.
    typeInto(dialog->phoneField(), "5");
    escape();
    ASSERT_TRUE(isOpen());
    AppConfirmationDialog* question = dialog->discardQuestion();
    ASSERT_TRUE(question);
    // The question must be on screen before its buttons can be clicked.
    ASSERT_TRUE(test::waitForDialog<AppConfirmationDialog>());
    EXPECT_EQ(question->cancelButton()->text(), "Keep editing");
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(dialog->phoneField()->text(), "0245");

    // Keeping the edits leaves the draft changed, so the Cancel button has to ask again, by the
    // same path as Escape.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    settleEvents();
    // Fetched again because each request opens a new question; the earlier pointer must not be
    // reused.
    question = dialog->discardQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->confirmButton()->text(), "Discard changes");
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_FALSE(isOpen());
    // Discarding leaves no answer, whether or not the dialog object still exists.
    EXPECT_FALSE(dialog && dialog->answer());
    EXPECT_EQ(saves, 0);
}

TEST_F(CustomerEditorDialogTest, ACashierSeesCreditFixedAndSavingKeepsIt) {
    f.signInAs(UserRole::cashier);
    const Customer stored = f.addCustomer("c1", [](Customer& c) {
        c.name = "Abena";
        c.creditEnabled = true;
        c.creditLimitAmount = 500;
        c.creditTermsDays = 30;
    });
    open(stored, false, controllerSave(stored));
    EXPECT_TRUE(dialog->creditSwitch()->isChecked());
    EXPECT_FALSE(dialog->creditSwitch()->isEnabled());
    // Clicks the tile and not the switch, since a click on the row flips the switch for an
    // operator who has the right.
    QTest::mouseClick(dialog->creditTile(), Qt::LeftButton);
    EXPECT_TRUE(dialog->creditSwitch()->isChecked()) << "a cashier cannot flip the switch";
    EXPECT_TRUE(dialog->creditLimitField()->isReadOnly());
    EXPECT_TRUE(dialog->creditTermsField()->isReadOnly());
    EXPECT_EQ(dialog->creditLimitField()->text(), "500.00");

    typeInto(dialog->phoneField(), "020 123");
    // The draft is built from the read-only fields, "500.00" and "30", so credit goes to the
    // controller with its stored values and only the phone differs.
    ctrlEnter();
    EXPECT_FALSE(isOpen()) << dialog->errorText().toStdString();
    const auto saved = f.controller().customerBook().customerById("c1");
    EXPECT_EQ(saved->phone, "020 123");
    EXPECT_TRUE(saved->creditEnabled);
    EXPECT_EQ(saved->creditLimitAmount, 500);
    EXPECT_EQ(saved->creditTermsDays, 30);
}

TEST_F(CustomerEditorDialogTest, LongStoredDetailsOpenAtTheirStart) {
    const Customer stored = f.addCustomer("c1", [](Customer& c) {
        // The name is long too but is left out of the check below, because it opens with the
        // cursor at its end, ready for typing.
        c.name = "Nana Adjoa Boatemaa Owusu-Ansah-Kwarteng of Owusu-Ansah Trading and Catering Services";
        c.email = "nana.adjoa.owusu-ansah.kwarteng.catering@example-trading.com.gh";
        c.address = "House No. 14, Third Ridge Link, behind the Methodist Church, Kwabenya, Greater Accra";
    });
    open(stored, true, keepDraft());
    test::expectFieldsShowTextFromStart({dialog->emailField(), dialog->addressField()});
}

TEST_F(CustomerEditorDialogTest, ACustomerWithoutCreditOpensEmptyAndNeedsTheFigures) {
    const Customer stored = f.addCustomer("c1", [](Customer& c) { c.name = "Esi"; });
    open(stored, true, keepDraft());
    EXPECT_TRUE(dialog->creditLimitField()->text().isEmpty());
    EXPECT_TRUE(dialog->creditTermsField()->text().isEmpty());
    // A click on the row turns credit on with both figures still empty, so the submit below has to
    // be refused: an empty text does not parse as a number.
    QTest::mouseClick(dialog->creditTile(), Qt::LeftButton);
    EXPECT_TRUE(dialog->creditSwitch()->isChecked()) << "the whole row flips the switch";
    ctrlEnter();
    EXPECT_EQ(dialog->errorText(), "Customer credit requires a positive limit and terms from 0 to 3650 days.");
    EXPECT_EQ(saves, 0);
    // Every control is announced.
    for (QWidget* control :
         {static_cast<QWidget*>(dialog->nameField()), static_cast<QWidget*>(dialog->phoneField()),
          static_cast<QWidget*>(dialog->emailField()), static_cast<QWidget*>(dialog->addressField()),
          static_cast<QWidget*>(dialog->creditSwitch()), static_cast<QWidget*>(dialog->creditLimitField()),
          static_cast<QWidget*>(dialog->creditTermsField()), static_cast<QWidget*>(dialog->notesField())}) {
        // A screen reader needs a name for each control; the object name in the message tells
        // which one lacks it.
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
}

}  // namespace
}  // namespace pos
