// The basket tools as a cashier drives them over a real controller on a temporary store: holding and resuming
// baskets, the custom item and the calculator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <regex>

#include "core_domain/value_objects/date_time_text.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/foundation/elided_label.h"
#include "features/sell/basket/cart_panel.h"
#include "features/sell/basket/current_sale_panel.h"
#include "features/sell/basket/quick_sale_dialog.h"
#include "features/sell/held_sales/held_sales_dialog.h"
#include "features/sell/held_sales/hold_sale_name_dialog.h"
#include "features/sell/sell_calculator.h"
#include "providers/sell/sell_flow.h"
#include "shell/shell_pages.h"
#include "test_support/run_task.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::focused;
using test::settleEvents;
using test::waitForDialog;

// A manager at the till with a basket of 3 items worth GHS 45.50, and the basket panel on screen.
class BasketToolsTest : public ::testing::Test {
protected:
    // Signs in as a manager because the custom item button is disabled for a cashier. The basket
    // is filled before the panel is built, and from then on each `changed` signal rebuilds the
    // panel. The wait for the window matters because the tests check focus and send keys, which
    // need a window on screen.
    void SetUp() override {
        fixture.signInAs(UserRole::manager);
        fixture.addProduct("rice", 12.5, 20, "6001", [](Product& p) { p.name = "Rice 1kg"; });
        fixture.addProduct("oil", 20.5, 20, "6002", [](Product& p) { p.name = "Cooking oil"; });
        fillBasket();
        host.resize(520, 760);
        panel = new CartPanel(fixture.controller(), {}, &host);
        panel->resize(host.size());
        QObject::connect(&fixture.controller(), &DemoPosController::changed, panel, &CartPanel::rebuild);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // A dialog's flow resumes after the dialog finished: let it end before the window goes.
    void TearDown() override { settleEvents(); }

    // Two of rice at 12.50 and one oil at 20.50 make 45.50: three items, but only two cart lines.
    // Tests call it again after a hold, which leaves the basket empty.
    void fillBasket() {
        sell().handleBarcode("6001");
        sell().handleBarcode("6001");
        sell().handleBarcode("6002");
    }

    SellFlow& sell() { return fixture.sell(); }
    // Looks the button up on each call, so tests need not keep a pointer across a rebuild of the
    // panel.
    QPushButton* tool(const char* key) { return panel->panel()->toolButton(key); }

    // Holds the basket under `name` through the hold dialog, typed and submitted with Enter.
    void holdAs(const QString& name) {
        QTest::mouseClick(tool("current-sale-hold-sale-button"), Qt::LeftButton);
        auto* dialog = waitForDialog<HoldSaleNameDialog>();
        ASSERT_NE(dialog, nullptr);
        // Keys go to the focused widget inside the dialog, as they would from a real keyboard, so
        // this also relies on the name field having the focus.
        QTest::keyClicks(focused(dialog), name);
        QTest::keyClick(focused(dialog), Qt::Key_Return);
        // Waits twice because the dialog closes before its flow has finished holding the sale; the
        // empty cart marks the end of it. A failed ASSERT leaves only this helper, and the calling
        // test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<HoldSaleNameDialog>() == nullptr; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sell().cart().isEmpty(); })) << fixture.controller().statusMessage();
    }

    // Declared before `host` so that it is destroyed after it: the panel is a child of `host` and
    // uses the fixture's controller until it is deleted.
    test::SellFixture fixture;
    QWidget host;
    // Owned by `host`, its parent widget, so nothing here deletes it.
    CartPanel* panel = nullptr;
};

TEST_F(BasketToolsTest, HoldNamesTrimmedAndCapped) {
    QTest::mouseClick(tool("current-sale-hold-sale-button"), Qt::LeftButton);
    auto* dialog = waitForDialog<HoldSaleNameDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->summaryText(), QString::fromUtf8("3 items • GHS 45.50"));
    EXPECT_EQ(QApplication::focusWidget(), dialog->nameField());
    // Pasted control characters are dropped; the 81st character does not go in.
    QTest::keyClicks(dialog->nameField(), "  A");
    // The text goes in at the cursor, behind the typed "  A". With the two control characters gone
    // the field reads "  Ama  ": the outer spaces stay while editing and are trimmed only when the
    // name is submitted.
    dialog->nameField()->insert(QString("m") + QChar(0x07) + QChar(0x7F) + "a  ");
    EXPECT_EQ(dialog->nameField()->text(), "  Ama  ");
    // The limit holds for text set in one go as well: of 85 characters 80 stay, and the counter
    // agrees.
    dialog->nameField()->setText(QString(85, 'x'));
    EXPECT_EQ(dialog->nameField()->text().size(), 80);
    EXPECT_EQ(dialog->counterText(), "80/80");
    dialog->nameField()->setText("  Ama  ");
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sell().heldSales().size() == 1u; }));
    EXPECT_EQ(sell().heldSales()[0].label, "Ama");
    EXPECT_TRUE(sell().cart().isEmpty());

    // An empty name is an answer (the register names it); Escape is not.
    fillBasket();
    // Lets the panel catch up with the refilled basket before its hold button is clicked.
    settleEvents();
    holdAs("");
    ASSERT_EQ(sell().heldSales().size(), 2u);
    // The newest hold is at index 0, ahead of "Ama". With one sale already held, the empty name
    // became "Hold 2".
    EXPECT_EQ(sell().heldSales()[0].label, "Hold 2");
    fillBasket();
    settleEvents();
    QTest::mouseClick(tool("current-sale-hold-sale-button"), Qt::LeftButton);
    dialog = waitForDialog<HoldSaleNameDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(focused(dialog), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<HoldSaleNameDialog>() == nullptr; }));
    // Escape must leave both sides alone: still two held sales, and the basket still full.
    EXPECT_EQ(sell().heldSales().size(), 2u);
    EXPECT_FALSE(sell().cart().isEmpty());
}

TEST_F(BasketToolsTest, HeldSalesListResumeAndDelete) {
    holdAs("Ama");
    // Puts five minutes between the two holds, so the newest-first order checked below rests on
    // different times. The second hold has a single oil, which gives its row "1 item" and 20.50.
    fixture.clock().advanceSeconds(300);
    sell().handleBarcode("6002");
    settleEvents();
    holdAs("Kojo");
    sell().handleBarcode("6001");  // a basket is open again: resuming must wait
    settleEvents();

    QTest::mouseClick(tool("current-sale-held-sales-button"), Qt::LeftButton);
    auto* list = waitForDialog<HeldSalesDialog>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), "Held sales (2)");
    ASSERT_EQ(list->rowDetails().size(), 2);
    // Newest first; the time is the held sale's local time.
    const HeldSaleDraft& ama = sell().heldSales()[1];
    // Index 1 is the older hold, "Ama". The expected time is built from the draft's own
    // `updatedAt`, and this is done before the delete further down changes the list.
    EXPECT_EQ(list->rowDetails()[1], QString::fromUtf8("3 items • snapshot GHS 45.50 • ") +
                                         QString::fromStdString(shortDateTime(ama.updatedAt)));
    // Checks the same row again without shortDateTime, since the comparison above would still pass
    // if that helper changed its format.
    EXPECT_TRUE(std::regex_match(list->rowDetails()[1].toStdString(),
                                 std::regex(R"(3 items • snapshot GHS 45\.50 • \d{4}-\d{2}-\d{2} \d{2}:\d{2})")));
    EXPECT_TRUE(list->rowDetails()[0].startsWith(QString::fromUtf8("1 item • snapshot GHS 20.50")));
    // An open basket blocks resuming, as it would have to be replaced or mixed with the held one.
    // Deleting does not touch the basket, so those buttons stay enabled.
    for (auto* resume : list->resumeButtons()) {
        EXPECT_FALSE(resume->isEnabled());
        EXPECT_EQ(resume->toolTip(), "Hold or clear the current cart before resuming another sale");
    }
    for (auto* remove : list->deleteButtons()) EXPECT_TRUE(remove->isEnabled());

    // Delete asks first; Escape in the question goes back to a fresh list.
    QTest::mouseClick(list->deleteButtons()[0], Qt::LeftButton);
    // Found by its key as well as its type, because AppConfirmationDialog is a general dialog that
    // can ask other questions.
    auto* question = waitForDialog<AppConfirmationDialog>("delete-held-sale-confirmation");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->frame()->titleLabel()->text(), "Delete held sale?");
    QTest::keyClick(focused(question), Qt::Key_Escape);
    // The pointer is fetched again because this is a new dialog; buttons reached through the
    // earlier one must not be used any more.
    list = waitForDialog<HeldSalesDialog>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), "Held sales (2)");
    QTest::mouseClick(list->deleteButtons()[0], Qt::LeftButton);
    question = waitForDialog<AppConfirmationDialog>("delete-held-sale-confirmation");
    ASSERT_NE(question, nullptr);
    // Confirming this deletion takes Ctrl+Enter, unlike the name dialog, which is submitted with
    // plain Enter.
    QTest::keyClick(focused(question), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sell().heldSales().size() == 1; }));
    list = waitForDialog<HeldSalesDialog>();
    ASSERT_NE(list, nullptr);
    // Row 0 was "Kojo", the newer hold, so "Ama" is the one left.
    EXPECT_EQ(list->title(), "Held sales (1)");
    QTest::keyClick(focused(list), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<HeldSalesDialog>() == nullptr; }));

    // With the basket empty the first Resume has the focus: Enter resumes at today's prices.
    sell().clearCart();
    // The panel and the list must see the empty basket, otherwise Resume would still be disabled.
    settleEvents();
    QTest::mouseClick(tool("current-sale-held-sales-button"), Qt::LeftButton);
    list = waitForDialog<HeldSalesDialog>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->resumeButtons()[0]->isEnabled());
    EXPECT_EQ(list->resumeButtons()[0]->toolTip(), "Resume using current catalog prices and stock");
    EXPECT_EQ(QApplication::focusWidget(), list->resumeButtons()[0]);
    QTest::keyClick(focused(list), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sell().cart().isEmpty(); }));
    // Two lines, rice and oil, show that "Ama" came back, since "Kojo" had only one. Resuming also
    // takes the sale off the held list.
    EXPECT_EQ(sell().cart().lines().size(), 2u);
    EXPECT_TRUE(sell().heldSales().empty());
}

TEST_F(BasketToolsTest, AlteredHeldSalesFileIsRefusedWhole) {
    holdAs("Ama");
    const auto path = sell().heldSaleStore().path();
    std::string text;
    {
        // The inner block closes the reader before the file is rewritten. Binary mode on both
        // sides keeps every other byte as it was, so the changed letter is the only difference.
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find("Ama");
    ASSERT_NE(at, std::string::npos);
    text[at] = 'O';  // one payload character; the checksum no longer matches
    // The unnamed stream is closed at the end of this statement, so the altered file is fully
    // written before the list is opened.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // With items in the basket an empty cart cannot be the reason why the hold button is disabled
    // at the end; the unreadable file is.
    fillBasket();
    settleEvents();

    QTest::mouseClick(tool("current-sale-held-sales-button"), Qt::LeftButton);
    auto* list = waitForDialog<HeldSalesDialog>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), "Held sales (0)");
    ASSERT_NE(list->messagePanel(), nullptr);
    EXPECT_EQ(list->messagePanel()->titleLabel()->text(), "Held sales unavailable");
    // The dialog shows the flow's own load error word for word, under a fixed title.
    EXPECT_EQ(list->messagePanel()->messageLabel()->text(), QString::fromStdString(*sell().heldSaleLoadError()));
    EXPECT_FALSE(tool("current-sale-hold-sale-button")->isEnabled());
    QTest::keyClick(focused(list), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<HeldSalesDialog>() == nullptr; }));
}

TEST(HeldSalesDialogView, EmptyListAndSingularRow) {
    QWidget host;
    HeldSalesDialog empty(&host, {}, true, std::nullopt);
    ASSERT_NE(empty.messagePanel(), nullptr);
    EXPECT_EQ(empty.messagePanel()->titleLabel()->text(), "No held sales");
    // White space is no load error.
    HeldSalesDialog blankError(&host, {}, true, std::string("  "));
    EXPECT_EQ(blankError.messagePanel()->titleLabel()->text(), "No held sales");

    HeldSaleDraft one{.id = "h1", .label = "Walk-in", .lines = {{Product{.id = "p", .unitPrice = 4.0}, 1}}};
    // The total quantity of 1 selects "item" rather than "items". Only the start is compared,
    // because the draft sets no time.
    EXPECT_TRUE(heldSaleRowDetail(one).startsWith(QString::fromUtf8("1 item • snapshot GHS 4.00 • ")));
}

TEST_F(BasketToolsTest, CustomItemRefusalsThenAdded) {
    QTest::mouseClick(tool("current-sale-quick-sale-button"), Qt::LeftButton);
    auto* dialog = waitForDialog<QuickSaleDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), dialog->nameField());
    // Enter at once: the name comes first, even with a bad price.
    dialog->priceField()->setText("abc");
    // Both the name and the price are wrong here, and only the name is reported. The cases below
    // therefore need the name typed next, or none of them would get as far as the price.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    EXPECT_EQ(dialog->errorText(), "Enter the item name.");
    EXPECT_EQ(QApplication::focusWidget(), dialog->nameField());
    QTest::keyClicks(dialog->nameField(), "  Delivery ");
    // Typing in the field clears its error straight away, without another submit.
    EXPECT_TRUE(dialog->errorText().isEmpty());

    // One refused submit. In each case only one of the two fields is wrong, so the expected error
    // also tells which field must get the focus.
    struct Case {
        QString price, quantity, error;
    };
    const QString priceError = "Enter a valid price greater than zero.";
    const QString quantityError = "Quantity must be between 1 and 999.";
    for (const Case& c : std::vector<Case>{
             {"0", "1", priceError},
             {"-5", "1", priceError},
             {"abc", "1", priceError},
             {"inf", "1", priceError},
             {"12.345", "1", priceError},  // more than two decimals would be charged unrounded
             {"12.50", "", quantityError},
             {"12.50", "000", quantityError},
         }) {
        // The same dialog serves all the cases, which works because each submit is refused and
        // leaves it open. "000" has only digits but counts as 0, which is below the minimum of 1.
        dialog->priceField()->setText(c.price);
        dialog->quantityField()->setText(c.quantity);
        QTest::keyClick(focused(dialog), Qt::Key_Return);
        EXPECT_EQ(dialog->errorText(), c.error) << c.price.toStdString() << "/" << c.quantity.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), c.error == priceError ? dialog->priceField() : dialog->quantityField());
    }
    // Letters and a fourth digit never reach the quantity.
    dialog->quantityField()->clear();
    // Of the five keys the letter is dropped and the first three nines fill the field, so the last
    // one has no room. Three digits also keep typed text from going above 999.
    QTest::keyClicks(dialog->quantityField(), "9a999");
    EXPECT_EQ(dialog->quantityField()->text(), "999");
    dialog->priceField()->setText("12.50");
    dialog->quantityField()->setText("2");
    QTest::keyClick(dialog->noteToggle(), Qt::Key_Space);
    // The note field appears only after the toggle is pressed, and the keys below are meant for a
    // visible field.
    ASSERT_TRUE(dialog->noteField()->isVisible());
    QTest::keyClicks(dialog->noteField(), "   ");
    // Return in the note submits the dialog instead of starting a new line.
    QTest::keyClick(dialog->noteField(), Qt::Key_Return);
    // Rice and oil are already in the basket, so the custom item makes the third line, and as the
    // newest it is the last one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sell().cart().lines().size() == 3u; }))
        << fixture.controller().statusMessage();
    const CartLine added = sell().cart().lines().back();
    EXPECT_EQ(added.product.name, "Delivery");  // a blank note adds nothing to the name
    EXPECT_EQ(added.quantity, 2);
    EXPECT_DOUBLE_EQ(added.product.unitPrice, 12.5);
}

TEST_F(BasketToolsTest, CustomItemIsForManagersOnly) {
    fixture.signInAs(UserRole::cashier);
    // The panel rebuilds on the controller's `changed` signal, so the new role is announced before
    // the button is read.
    fixture.internals().notify();
    settleEvents();
    auto* button = tool("current-sale-quick-sale-button");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Custom-priced items require a manager, admin, or owner account.");
}

TEST(QuickSaleDialogView, NoteIsReturnedTrimmedAndEscapeCancels) {
    QWidget host;
    // The task is kept while the test drives the open dialog; runTask then takes it over and waits
    // for its answer. Escape gives an empty result.
    auto task = QuickSaleDialog::ask(&host);
    auto* dialog = waitForDialog<QuickSaleDialog>();
    ASSERT_NE(dialog, nullptr);
    // Tabbing into the quantity selects its "1", so typing replaces it.
    dialog->quantityField()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(dialog->quantityField()->selectedText(), "1");
    QTest::keyClick(focused(dialog), Qt::Key_Escape);
    EXPECT_FALSE(test::runTask(std::move(task)));

    auto second = QuickSaleDialog::ask(&host);
    dialog = waitForDialog<QuickSaleDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), "Fitting");
    dialog->priceField()->setText(" 7.5 ");
    // The note is set without pressing the toggle and is still returned. Dropping the control
    // character leaves the space behind it, so trimming gives "Door frame".
    dialog->noteField()->setPlainText(QString("  Door") + QChar(0x01) + " frame  ");
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    const auto input = test::runTask(std::move(second));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->name, "Fitting");
    EXPECT_DOUBLE_EQ(input->price, 7.5);
    // The quantity was never touched in this second dialog, so it is the 1 the field starts with.
    EXPECT_EQ(input->quantity, 1);
    EXPECT_EQ(input->note, "Door frame");
}

// Returns the display after the last key. The calculator is the caller's and keeps its state, so a
// test can go on from there and read the badge.
std::string pressAll(SellCalculator& calc, std::initializer_list<const char*> keys) {
    for (const char* key : keys) calc.press(key);
    return calc.display();
}

TEST(SellCalculator, LeftToRightWithShownFigures) {
    struct Case {
        std::vector<const char*> keys;
        std::string display;
    };
    // Each operator first applies the one waiting, with no precedence: 2 + 3 becomes 5 when × is
    // pressed, then 5 × 4 gives 20, not 14. Results are shown with at most two decimals and no
    // trailing zeros, so 0.004 + 0 shows "0" and 2.5 stays "2.5". After "=", a digit starts a new
    // number, while ± changes the sign of the result.
    const std::vector<Case> cases{
        {{"2", "+", "3", "×", "4", "="}, "20"},
        {{"1", "÷", "3", "="}, "0.33"},
        {{"1", "÷", "3", "=", "×", "3", "="}, "0.99"},  // the shown 0.33 is used after "="
        {{"1", "÷", "3", "×", "3", "="}, "1"},          // inside a chain the running value keeps precision
        {{"5", "÷", "0", "="}, "Error"},
        {{"5", "÷", "0", "=", "+"}, "Error"},
        {{"5", "÷", "0", "=", "7"}, "7"},
        {{"5", "÷", "0", "=", "."}, "0."},
        {{"5", "÷", "0", "=", "⌫"}, "0"},
        {{"5", "÷", "0", "=", "±"}, "Error"},
        {{"00"}, "0"},
        {{"1", "2", "00"}, "1200"},
        {{"5", "±", "⌫"}, "-"},
        {{"5", "±", "⌫", "+", "2", "="}, "2"},  // a lone "-" counts as 0
        {{"5", "+", "3", "=", "±"}, "-8"},
        {{"5", "+", "3", "=", "±", "4"}, "4"},
        {{"2", "+", "-", "3", "="}, "-1"},  // a second operator replaces the first
        {{"9", "=", "="}, "9"},
        {{"0", ".", "0", "0", "4", "+", "0", "="}, "0"},
        {{"2", ".", "5", "×", "1", "="}, "2.5"},
        {{"C"}, "0"},
    };
    for (const Case& c : cases) {
        // A new calculator for each case, so no pending operation or error carries over.
        SellCalculator calc;
        for (const char* key : c.keys) calc.press(key);
        std::string keys;
        for (const char* key : c.keys) keys += std::string(key) + " ";
        EXPECT_EQ(calc.display(), c.display) << keys;
    }
}

TEST(SellCalculator, EntryLimitsBadgeAndRange) {
    SellCalculator calc;
    // Fifteen nines are pressed and fourteen stay. The decimal point is still accepted after that,
    // so it does not count towards the limit.
    for (int i = 0; i < 15; ++i) calc.press("9");
    EXPECT_EQ(calc.display(), std::string(14, '9'));
    calc.press(".");
    EXPECT_EQ(calc.display(), std::string(14, '9') + ".");

    SellCalculator chain;
    EXPECT_EQ(pressAll(chain, {"2", "+", "3", "×"}), "5");
    EXPECT_EQ(chain.badge(), "5 ×");
    chain.press("⌫");  // right after an operator: back to 0, the operation stays pending
    EXPECT_EQ(chain.display(), "0");
    EXPECT_EQ(chain.badge(), "5 ×");
    // C drops the pending operation as well as the number, unlike ⌫ just above.
    chain.press("C");
    EXPECT_EQ(chain.badge(), "Ready");

    // Beyond the 64-bit range no clamped figure is shown.
    SellCalculator big;
    // The first round enters fourteen nines and ×, the second fourteen more and "=". The product
    // is close to 10 to the power 28, while a signed 64-bit integer ends near 9.2 times 10 to the
    // power 18.
    for (const char* key : {"×", "="}) {
        for (int i = 0; i < 14; ++i) big.press("9");
        big.press(key);
    }
    EXPECT_EQ(big.display(), "Error");
    // As a double this literal rounds up to 2 to the power 63, one past the largest 64-bit
    // integer. The negative limit on the next line is exact and still fits, so it is shown in
    // full.
    EXPECT_EQ(SellCalculator::format(9223372036854775807.0), "Error");
    EXPECT_EQ(SellCalculator::format(-9223372036854775808.0), "-9223372036854775808");
    EXPECT_EQ(SellCalculator::format(4503599627370496.0), "4503599627370496");
    EXPECT_EQ(SellCalculator::format(2.005), "2");  // 2.005 is stored just below: correctly rounded down
    // Rounds to zero, and the minus sign must go with it.
    EXPECT_EQ(SellCalculator::format(-0.004), "0");
}

TEST(SellCalculatorDialogView, KeysFromTheKeyboardAndCopy) {
    QWidget host;
    auto task = showSellCalculatorDialog(&host);
    auto* dialog = waitForDialog<SellCalculatorDialog>();
    ASSERT_NE(dialog, nullptr);
    // Close has the focus on opening, so Enter pressed at once closes the calculator instead of
    // pressing one of its keys.
    EXPECT_EQ(QApplication::focusWidget(), dialog->closeButton());
    // Keys work from the keyboard once one has the focus.
    const auto press = [&](const char* label) {
        // Labels such as × and ÷ take several bytes in UTF-8, so the text is converted before the
        // lookup. A missing key ends only this lambda, and the loop goes on with the next one.
        QPushButton* key = dialog->key(QString::fromUtf8(label));
        ASSERT_NE(key, nullptr) << label;
        key->setFocus(Qt::TabFocusReason);
        QTest::keyClick(key, Qt::Key_Space);
    };
    for (const char* key : {"2", "+", "3", "×"}) press(key);
    EXPECT_EQ(dialog->badgeText(), QString::fromUtf8("5 ×"));
    for (const char* key : {"4", "="}) press(key);
    EXPECT_EQ(dialog->displayText(), "20");
    EXPECT_EQ(dialog->badgeText(), "Ready");
    // No C is needed first: after "=" the 5 begins a new calculation.
    for (const char* key : {"5", "÷", "0", "="}) press(key);
    EXPECT_EQ(dialog->displayText(), "Error");
    dialog->copyButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog->copyButton(), Qt::Key_Return);
    // Copy takes the text exactly as shown, even when that is "Error".
    EXPECT_EQ(QApplication::clipboard()->text(), "Error");
    QTest::keyClick(focused(dialog), Qt::Key_Escape);
    // Runs the dialog's task to its end before another calculator is opened over the same window.
    test::runTask(std::move(task));

    // Reopened, it starts afresh.
    auto again = showSellCalculatorDialog(&host);
    dialog = waitForDialog<SellCalculatorDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->displayText(), "0");
    QTest::keyClick(dialog->closeButton(), Qt::Key_Return);
    test::runTask(std::move(again));
}

TEST(SellCalculatorDialogView, OpensFromTheSellHeader) {
    test::SellFixture fixture;
    QWidget host;
    ShellPages::standard().openCalculator(&host);
    auto* dialog = waitForDialog<SellCalculatorDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(focused(dialog), Qt::Key_Escape);
    // openCalculator hands back no task to wait on, so the test watches for the dialog to
    // disappear. The last settleEvents lets its flow finish while `host` still exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<SellCalculatorDialog>() == nullptr; }));
    settleEvents();
}

}  // namespace
}  // namespace pos
