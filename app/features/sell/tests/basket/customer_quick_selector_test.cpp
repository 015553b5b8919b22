// The customer picker on the sell page over a real controller, driven from the keyboard and mouse.
#include "features/sell/basket/customer_quick_selector.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/search_input.h"
#include "design_system/theme/theme_scope.h"
#include "features/customer_editor/customer_editor_dialog.h"
#include "features/sell/sell_page.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/sell/sell_flow.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::SellFixture;

// Twelve contacts named "Ama" and one "Kofi" make 13 in all: enough to overfill the match list,
// plus one that a single word singles out. The fixture is declared before the page because the
// page works on the fixture's controller and must go first.
class CustomerQuickSelectorTest : public ::testing::Test {
protected:
    // Contact i = 5 gets the id "c105", the name "Ama 105" and the phone "0241005"; the tests
    // below rely on this pattern. The page is built after the data is in place.
    void SetUp() override {
        fixture.signInAs(UserRole::cashier);
        fixture.addProduct("p1", 12.5, 20, "6001");
        for (int i = 1; i <= 12; ++i) {
            fixture.addCustomer("c" + std::to_string(100 + i), [i](Customer& c) {
                c.name = "Ama " + std::to_string(100 + i);
                c.phone = "024" + std::to_string(1000 + i);
            });
        }
        fixture.addCustomer("kofi", [](Customer& c) {
            c.name = "Kofi";
            c.phone = "0244 555 000";
            c.email = "kofi@example.com";
        });
        page = std::make_unique<SellPage>(fixture.controller());
        page->resize(1366, 768);
        page->show();
        // isVisible() is false for any control whose window is not shown, so the visibility checks
        // below mean nothing without a window on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        test::settleEvents();
    }
    // Destroys the page while the controller it was built on still exists, then settles events
    // before the fixture goes.
    void TearDown() override {
        page.reset();
        test::settleEvents();
    }
    CustomerQuickSelector& picker() { return *page->customerSelector(); }
    SearchInput& field() { return *picker().searchField(); }
    SellFlow& sell() { return fixture.controller().sellFlow(); }
    // Sends key presses instead of setting the text, so the field reacts as it does to a cashier.
    void type(const QString& text) {
        field().setFocus();
        QTest::keyClicks(&field(), text);
        test::settleEvents();
    }
    // Down opens the matches; Down again and Enter take the first.
    void chooseFirstByKeyboard() {
        QTest::keyClick(&field(), Qt::Key_Down);
        test::settleEvents();
        QAbstractItemView* list = picker().matchList()->view();
        // A failed ASSERT leaves only this helper; the calling test runs on and fails at its own
        // checks.
        ASSERT_TRUE(list->isVisible());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        test::settleEvents();
    }

    SellFixture fixture;
    std::unique_ptr<SellPage> page;
};

TEST_F(CustomerQuickSelectorTest, AWalkInSaleShowsNoListAndNoClearButton) {
    EXPECT_EQ(field().placeholderText(), "Walk-in or search customer");
    EXPECT_FALSE(picker().matchList()->isVisible());
    EXPECT_FALSE(picker().clearButton()->isVisible());
    type(" ");
    EXPECT_FALSE(picker().matchList()->isVisible()) << "a blank search lists nobody";
    // The element type is spelled out because the three pointers have different types, from which
    // no common list type could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{&field(), picker().matchList(), picker().clearButton()}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
    }
}

// All twelve "Ama" contacts match "ama", whatever the case, so the count shows the cap at work and
// not the number of matches.
TEST_F(CustomerQuickSelectorTest, TypingListsAtMostEightMatchesAndTheKeyboardAttachesOne) {
    type("ama");
    ASSERT_TRUE(picker().matchList()->isVisible());
    EXPECT_EQ(picker().matchList()->count(), CustomerQuickSelector::kShownMatches);
    EXPECT_EQ(picker().matchList()->itemText(0), "Ama 101 \xE2\x80\x94 0241001");

    // The keys add to the text already there, making "ama 105", which fits one contact.
    QTest::keyClicks(&field(), " 105");
    test::settleEvents();
    ASSERT_EQ(picker().matchList()->count(), 1);
    chooseFirstByKeyboard();

    EXPECT_EQ(sell().selectedCustomerId(), "c105");
    EXPECT_EQ(fixture.controller().statusMessage(), "Customer selected: Ama 105");
    // Attaching empties the search and moves the choice into the placeholder, so the field is
    // ready for the next search.
    EXPECT_TRUE(field().text().isEmpty());
    EXPECT_FALSE(picker().matchList()->isVisible());
    EXPECT_EQ(field().placeholderText(), "Selected: Ama 105 \xE2\x80\x94 0241005");
    EXPECT_TRUE(picker().clearButton()->isVisible());
}

// Of the contacts set up here only Kofi has an email, so one match for "example.COM" shows that
// emails are searched and that case does not matter.
TEST_F(CustomerQuickSelectorTest, SearchFindsByPhoneOrEmailAndTheClearButtonDetaches) {
    type("example.COM");
    ASSERT_EQ(picker().matchList()->count(), 1);
    chooseFirstByKeyboard();
    EXPECT_EQ(field().placeholderText(), "Selected: Kofi \xE2\x80\x94 0244 555 000 \xE2\x80\xA2 kofi@example.com");

    // Typed while Kofi is attached, to show that the button drops the customer and not the text.
    type("555");
    QTest::mouseClick(picker().clearButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_FALSE(sell().selectedCustomerId());
    EXPECT_EQ(fixture.controller().statusMessage(), "Customer cleared from sale");
    EXPECT_EQ(field().text(), "555") << "detaching keeps the search text";
    EXPECT_EQ(field().placeholderText(), "Walk-in or search customer");
    EXPECT_FALSE(picker().clearButton()->isVisible());
}

// Cut to the box's width, two contacts that start alike read the same. Under the program's style sheet the list
// opens no wider than its box unless told.
TEST_F(CustomerQuickSelectorTest, TheMatchListShowsEachContactWhole) {
    applyApplicationTheme(AppTheme::light());
    // The style sheet belongs to the whole application and would outlast this test. The guard
    // removes it even when an ASSERT returns early.
    const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    // The two contacts share their first words, and their phones differ only in the last digit, 6
    // against 7, at the very end of the row.
    fixture.addCustomer("efua-trading", [](Customer& c) {
        c.name = "Efua Boateng Trading Enterprise";
        c.phone = "0244 123 456";
    });
    fixture.addCustomer("efua-provisions", [](Customer& c) {
        c.name = "Efua Boateng Provisions Store";
        c.phone = "0244 123 457";
    });
    type("Efua Boateng");
    ASSERT_EQ(picker().matchList()->count(), 2);
    QTest::keyClick(&field(), Qt::Key_Down);
    test::settleEvents();
    QAbstractItemView* list = picker().matchList()->view();
    ASSERT_TRUE(list->isVisible());
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        // The size hint is the width the row asks for. The viewport leaves out the frame and any
        // scroll bar, so it is the space the text really has.
        EXPECT_GE(list->viewport()->width(), list->sizeHintForIndex(index).width())
            << index.data().toString().toStdString();
    }
    // Closes the open list before the page is torn down.
    QTest::keyClick(list, Qt::Key_Escape);
}

TEST_F(CustomerQuickSelectorTest, ACustomerDeletedElsewhereReadsAsWalkIn) {
    type("kofi");
    chooseFirstByKeyboard();
    ASSERT_TRUE(picker().clearButton()->isVisible());

    // Goes straight to the database, past the customer book, as a change from elsewhere would.
    // notify() then makes the page read its state again.
    SQLite::Statement remove(fixture.internals().store->connection(), "DELETE FROM customers WHERE id = 'kofi'");
    remove.exec();
    fixture.internals().notify();
    test::settleEvents();
    // The id alone is not enough for a "Selected" text; the customer behind it must still be
    // found.
    EXPECT_EQ(field().placeholderText(), "Walk-in or search customer");
    EXPECT_FALSE(picker().clearButton()->isVisible());
    EXPECT_EQ(sell().selectedCustomerId(), "kofi") << "the id stays until the next sale, hold or clear";
}

// Covers two separate locks. Kofi is attached so that there is something to clear, "ama" fills the
// match list, and barcode 6001 puts product p1 into the sale before payment starts.
TEST_F(CustomerQuickSelectorTest, APaymentEntryOrABusyRegisterLocksThePicker) {
    type("kofi");
    chooseFirstByKeyboard();
    type("ama");
    sell().handleBarcode("6001");
    ASSERT_TRUE(sell().beginSellPaymentEntry(PaymentMethod::cash));
    test::settleEvents();
    EXPECT_FALSE(field().isEnabled());
    EXPECT_FALSE(picker().matchList()->isEnabled());
    // During payment entry the customer can still be detached, though not searched for; a busy
    // register, below, stops both.
    EXPECT_TRUE(picker().clearButton()->isEnabled());
    // Payment entry ends here, so the next lock can come only from the busy flag.
    sell().endSellPaymentEntry(true);

    // Setting the flag is followed by notify() each time, so that the page takes up the new state.
    fixture.internals().setBusy(true);
    fixture.internals().notify();
    test::settleEvents();
    EXPECT_FALSE(field().isEnabled());
    EXPECT_FALSE(picker().clearButton()->isEnabled());
    fixture.internals().setBusy(false);
    fixture.internals().notify();
    test::settleEvents();
    EXPECT_TRUE(field().isEnabled());
}

TEST_F(CustomerQuickSelectorTest, AddContactSavesTheNewCustomerAndAttachesIt) {
    QToolButton* add = picker().addButton();
    EXPECT_EQ(add->toolTip(), "Add contact");
    EXPECT_EQ(add->accessibleName(), "Add contact");
    QTest::mouseClick(add, Qt::LeftButton);
    auto* editor = test::waitForDialog<CustomerEditorDialog>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->accessibleName(), "New customer");
    EXPECT_FALSE(editor->creditSwitch()->isEnabled()) << "a cashier may not give credit";
    QTest::keyClicks(editor->nameField(), "Akua Mensima");
    // A plain Return in the name field must not save yet, since the phone is still to be typed.
    // Ctrl+Return in the phone field saves.
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    QTest::keyClicks(editor->phoneField(), "050 777 8888");
    QTest::keyClick(editor->phoneField(), Qt::Key_Return, Qt::ControlModifier);
    test::settleEvents();

    // The new customer's id is not known beforehand, so the test takes it from the sale and looks
    // the contact up by it.
    ASSERT_TRUE(sell().selectedCustomerId());
    const auto attached = fixture.controller().customerBook().customerById(*sell().selectedCustomerId());
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->name, "Akua Mensima");
    EXPECT_EQ(field().placeholderText(), "Selected: Akua Mensima \xE2\x80\x94 050 777 8888");
    EXPECT_TRUE(picker().clearButton()->isVisible());
    EXPECT_EQ(fixture.controller().statusMessage(), "Customer selected: Akua Mensima");
}

// The 13 customers at the end are the twelve "Ama" contacts and Kofi from SetUp, so nothing was
// added.
TEST_F(CustomerQuickSelectorTest, ClosingTheEditorWithoutSavingChangesNothing) {
    QTest::mouseClick(picker().addButton(), Qt::LeftButton);
    auto* editor = test::waitForDialog<CustomerEditorDialog>();
    ASSERT_TRUE(editor);
    QTest::keyClick(editor->nameField(), Qt::Key_Escape);
    test::settleEvents();
    // Searches for a visible editor afresh instead of asking the old pointer, as closing may have
    // destroyed the dialog.
    EXPECT_FALSE(test::visibleDialog<CustomerEditorDialog>());
    EXPECT_FALSE(sell().selectedCustomerId());
    EXPECT_EQ(fixture.controller().customerBook().customers().size(), 13u);
}

// The tooltip gives the reason while the button is off and returns to the plain text afterwards.
TEST_F(CustomerQuickSelectorTest, ABusyRegisterPausesAddContact) {
    fixture.internals().setBusy(true);
    fixture.internals().notify();
    test::settleEvents();
    EXPECT_FALSE(picker().addButton()->isEnabled());
    EXPECT_EQ(picker().addButton()->toolTip(), "Add contact paused: Register is busy.");
    fixture.internals().setBusy(false);
    fixture.internals().notify();
    test::settleEvents();
    EXPECT_TRUE(picker().addButton()->isEnabled());
    EXPECT_EQ(picker().addButton()->toolTip(), "Add contact");
}

TEST_F(CustomerQuickSelectorTest, WithSellingBlockedTheContactIsSavedButNotAttached) {
    // Signs in again with refund as the only permission, which leaves selling blocked. The two
    // ASSERTs below confirm the starting point: no selling, yet adding a contact is still allowed.
    fixture.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::refund});
    fixture.internals().notify();
    test::settleEvents();
    ASSERT_TRUE(sell().sellActionsBlocked());
    ASSERT_TRUE(picker().addButton()->isEnabled());
    QTest::mouseClick(picker().addButton(), Qt::LeftButton);
    auto* editor = test::waitForDialog<CustomerEditorDialog>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor->nameField(), "Nana Yaa");
    QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_FALSE(test::visibleDialog<CustomerEditorDialog>());
    // Exactly one match proves the save went through, so the empty selection below comes from the
    // block on selling and not from a failed save.
    EXPECT_EQ(fixture.controller().customerBook().findCustomers("nana yaa").size(), 1u);
    EXPECT_FALSE(sell().selectedCustomerId());
}

}  // namespace
}  // namespace pos
