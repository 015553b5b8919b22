// The basket panel's tender and basket-tool flows over a real controller on a temporary store, driven as a
// cashier drives them: the payment keys and buttons, the dialogs typed into, the sale as it is stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "features/receipt_preview/receipt_preview_dialog.h"
#include "features/sell/basket/cart_line_quantity_dialog.h"
#include "features/sell/basket/cart_line_tile.h"
#include "features/sell/basket/cart_panel.h"
#include "features/sell/basket/current_sale_panel.h"
#include "features/sell/basket/sale_discount_dialog.h"
#include "features/sell/sell_page.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "design_system/foundation/elided_label.h"
#include "features/sell/tenders/split_tender_dialog.h"
#include "features/sell/tenders/tender_reference_dialog.h"
#include "providers/demo_pos_controller.h"
#include "providers/ledger/sales_ledger.h"
#include "core_domain/value_objects/money.h"
#include "providers/customers/customer_book.h"
#include "providers/sell/sell_flow.h"
#include "test_support/fake_receipt_print_backend.h"
#include "tests/real_shop.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::settleEvents;
using test::visibleDialog;
using test::waitForDialog;

// A payment control as the bar shows it at this size: its own button, or an entry of the More menu.
void pressPayment(CurrentSalePanel* panel, const QString& key) {
    // The bar has no button for a key it has moved to the menu, and the menu entry then carries
    // the same key as its object name.
    if (QPushButton* button = panel->paymentBar()->button(key)) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    QAction* action = panel->paymentBar()->moreButton()->menu()->findChild<QAction*>(key);
    // A failed assertion here leaves only this helper. The test that called it goes on and fails
    // at its next wait for a dialog.
    ASSERT_NE(action, nullptr) << key.toStdString();
    action->trigger();
}

// Receipt previews print through a fake printer while it lives.
struct FakeReceiptPrinting {
    // Installing the factory returns the one it replaces, which is kept for the destructor. Each
    // preview gets its own backend, all forwarding to the one printer here. The factory holds a
    // pointer to this object, so the object must stay where it is for as long as the factory is
    // installed.
    FakeReceiptPrinting()
        : previous(setReceiptPrintBackendFactory([this](QWidget*) {
              return std::unique_ptr<ReceiptPrintBackend>(std::make_unique<test::ForwardingPrintBackend>(printer));
          })) {}
    // Puts the earlier factory back, or a later preview would print through a printer that no
    // longer exists.
    ~FakeReceiptPrinting() { setReceiptPrintBackendFactory(std::move(previous)); }
    // Declared before the saved factory, so that the printer already exists when the constructor
    // installs a factory that refers to it.
    test::FakeReceiptPrintBackend printer;
    ReceiptPrintBackendFactory previous;
};

// A real sell page over the fixture's controller. The tests act through the page's widgets and
// check the result in the sell flow and the sales ledger, so both ends of a payment are covered.
class TenderFlowsTest : public ::testing::Test {
protected:
    // The staff member, the settings and the products are in place before the page is built over
    // them. A failed assertion here keeps the test body from running on a page that never
    // appeared.
    void SetUp() override {
        fixture.signInAs(UserRole::manager);
        fixture.changeSettings([](SystemSettings& settings) {
            settings.enabledPaymentMethods = {kAllPaymentMethods.begin(), kAllPaymentMethods.end()};
            settings.defaultPaymentMethod = PaymentMethod::cash;
        });
        // The prices are chosen for their arithmetic: 10.01 does not halve evenly, 100 makes a
        // percentage readable as an amount, and 0.01 is too small to split.
        fixture.addProduct("odd", 10.01, 20, "7001", [](Product& p) { p.name = "Gas refill"; });
        fixture.addProduct("hundred", 100, 20, "7002", [](Product& p) { p.name = "School shoes"; });
        fixture.addProduct("pesewa", 0.01, 20, "7003", [](Product& p) { p.name = "Toffee"; });
        page = std::make_unique<SellPage>(fixture.controller());
        page->resize(1366, 768);
        page->show();
        // Keyboard focus depends on a window that is really up, and nearly everything below is
        // typed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Has the page redraw from the controller's present state before the first key is pressed.
        fixture.internals().notify();
        settleEvents();
    }
    // Closes the page and any dialog a test left open while the controller behind them is still
    // there.
    void TearDown() override { test::closePageAndDialogs(page); }
    // Types the code into the scan field and ends it with Enter, as a barcode scanner does. The
    // events are settled so that the basket and its tiles are up to date when this returns.
    void scan(const QString& code) {
        QLineEdit* field = page->scanField();
        field->setFocus();
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
        settleEvents();
    }
    // The window's focus, which comes back to it once the dialog's window has gone.
    bool scanFieldHoldsFocus() {
        // Polled, because the focus returns some time after the dialog has closed rather than at
        // once.
        return QTest::qWaitFor([&] { return page->focusWidget() == page->scanField(); });
    }
    // The namespace is needed: the bare name would find this method again and not the helper
    // above.
    void pressPayment(const QString& key) { pos::pressPayment(panel(), key); }
    // Gives null when the menu has no such entry, so callers check before use.
    QAction* paymentMenuEntry(const QString& key) {
        return panel()->paymentBar()->moreButton()->menu()->findChild<QAction*>(key);
    }
    CurrentSalePanel* panel() { return page->cartPanel()->panel(); }
    SellFlow& sell() { return fixture.controller().sellFlow(); }
    std::string status() { return fixture.controller().statusMessage(); }
    std::optional<Sale> latestSale() { return fixture.controller().salesLedger().latestSale(); }
    // The preview opens once a sale is committed, so waiting for it also waits for the commit. It
    // has to be gone before the scan field can have the focus again.
    void closeReceipt() {
        auto* receipt = waitForDialog<ReceiptPreviewDialog>();
        ASSERT_NE(receipt, nullptr);
        QTest::keyClick(receipt, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([] { return visibleDialog<ReceiptPreviewDialog>() == nullptr; }));
        settleEvents();
    }

    // Declared before the page, so the page is destroyed first and the controller it was built
    // over outlives it.
    test::SellFixture fixture;
    std::unique_ptr<SellPage> page;
};

// One payment from the shortcut key to the stored sale, with both refusals of the dialog on the
// way.
TEST_F(TenderFlowsTest, MobileMoneyKeyRecordsTheReferenceAndCommits) {
    scan("7001");
    QTest::keyClick(page->scanField(), Qt::Key_F5);
    auto* dialog = waitForDialog<TenderReferenceDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(sell().isPaymentEntryOpen());
    EXPECT_EQ(dialog->windowTitle(), "Mobile money");
    // The basket is held while the reference is typed.
    sell().handleBarcode("7002");
    // A different product is scanned while the dialog is up: had it been let in, it would have
    // made a second line rather than raised the first one's quantity.
    EXPECT_EQ(sell().cart().lines().size(), 1u);

    QTest::keyClick(dialog->referenceField(), Qt::Key_Return);
    EXPECT_EQ(dialog->errorText(), "Confirm the provider shows this payment as successful.");
    // Tab from the field has to reach the check box, so that the whole entry can be made without a
    // mouse. Space and Enter then go to whatever holds the focus.
    QTest::keyClick(dialog->referenceField(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(dialog->verificationBox()->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog->errorText(), "Mobile money reference is required");
    // The spaces are typed on purpose: the stored reference below has none around it.
    QTest::keyClicks(dialog->referenceField(), " MP-2403-77 ");
    QTest::keyClick(dialog->referenceField(), Qt::Key_Return);

    closeReceipt();
    const auto sale = latestSale();
    ASSERT_TRUE(sale);
    ASSERT_EQ(sale->payments.size(), 1u);
    EXPECT_EQ(sale->payments[0].method, PaymentMethod::mobileMoney);
    EXPECT_EQ(sale->payments[0].reference, "MP-2403-77");
    // A single tender covers the whole sale, so its amount is the full 10.01.
    EXPECT_DOUBLE_EQ(sale->payments[0].amount, 10.01);
    EXPECT_FALSE(sell().isPaymentEntryOpen());
    EXPECT_TRUE(sell().cart().isEmpty());
    EXPECT_TRUE(scanFieldHoldsFocus());
}

// Cancelling a single tender names its method in the status. It also closes the payment entry and
// leaves the basket ready for another try.
TEST_F(TenderFlowsTest, CardCancelledKeepsTheBasketAndSaysSo) {
    scan("7002");
    pressPayment("payment-action-card-button");
    auto* dialog = waitForDialog<TenderReferenceDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Card/POS terminal");
    QTest::keyClick(dialog->referenceField(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleDialog<TenderReferenceDialog>() == nullptr; }));
    settleEvents();
    EXPECT_EQ(status(), "Card/POS payment cancelled");
    EXPECT_FALSE(sell().isPaymentEntryOpen());
    EXPECT_FALSE(latestSale());
    EXPECT_EQ(sell().cart().lines().size(), 1u);
}

// The dialogs of a split come one after the other, and nothing is stored until the last one is
// accepted.
TEST_F(TenderFlowsTest, SplitOfCashAndCardAsksCashForItsPartThenCancellingTheCardCommitsNothing) {
    scan("7001");
    pressPayment("payment-action-split-payment-button");
    auto* split = waitForDialog<SplitTenderDialog>();
    ASSERT_NE(split, nullptr);
    // The opening value is half of 10.01 taken down to 5.00, and the odd pesewa goes to the second
    // part.
    EXPECT_EQ(split->amountField()->text(), "5.00");
    EXPECT_EQ(split->remainderText(), "GHS 5.01");
    split->secondMethodBox()->setFocus();
    QTest::keyClick(split->secondMethodBox(), Qt::Key_Down);  // mobile money -> card
    EXPECT_EQ(split->secondMethodBox()->currentText(), "Card/POS");
    split->amountField()->setFocus();
    QTest::keyClick(split->amountField(), Qt::Key_Return);

    auto* cash = waitForDialog<CashTenderDialog>();
    ASSERT_NE(cash, nullptr);
    // Cash is asked for its own part of 5.00 and not for the sale's 10.01.
    EXPECT_EQ(cash->receivedField()->text(), "5.00");
    // The card dialog must wait its turn: it opens only once the cash has been accepted.
    EXPECT_EQ(visibleDialog<TenderReferenceDialog>(), nullptr);
    QTest::keyClicks(cash->receivedField(), "10");
    QTest::keyClick(cash->receivedField(), Qt::Key_Return);

    auto* card = waitForDialog<TenderReferenceDialog>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->windowTitle(), "Card/POS terminal");
    // One payment entry spans both dialogs, so the basket stays held between them.
    EXPECT_TRUE(sell().isPaymentEntryOpen());
    QTest::keyClick(card->referenceField(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleDialog<TenderReferenceDialog>() == nullptr; }));
    settleEvents();
    // A cancelled split reports the entry as a whole, where a single card tender names the card.
    EXPECT_EQ(status(), "Payment entry cancelled");
    EXPECT_FALSE(sell().isPaymentEntryOpen());
    // The cash part had been accepted by now, yet it must not be stored on its own.
    EXPECT_FALSE(latestSale());
    EXPECT_EQ(sell().cart().lines().size(), 1u);
}

TEST_F(TenderFlowsTest, SplitOfBankTransferAndOtherCommitsWithoutFurtherDialogs) {
    scan("7001");
    pressPayment("payment-action-split-payment-button");
    auto* split = waitForDialog<SplitTenderDialog>();
    ASSERT_NE(split, nullptr);
    QComboBox* first = split->firstMethodBox();
    first->setFocus();
    // From cash, three steps down pass mobile money and card to reach bank transfer. The first
    // step lands on the method shown second, which makes the second box move away.
    for (int i = 0; i < 3; ++i) QTest::keyClick(first, Qt::Key_Down);
    QComboBox* second = split->secondMethodBox();
    second->setFocus();
    // End goes to the last entry, which is "Other", wherever the second box stood after the steps
    // above.
    QTest::keyClick(second, Qt::Key_End);
    ASSERT_EQ(first->currentText(), "Bank transfer");
    ASSERT_EQ(second->currentText(), "Other");
    // The third button is three quarters: 10.01 becomes 7.51 and 2.50, the amounts checked in the
    // stored sale.
    QTest::mouseClick(split->shareButtons()[2], Qt::LeftButton);
    QTest::keyClick(split->amountField(), Qt::Key_Return);

    closeReceipt();
    // Neither bank transfer nor the other method asks anything more, so no cash or reference
    // dialog may be left open.
    EXPECT_EQ(visibleDialog<CashTenderDialog>(), nullptr);
    EXPECT_EQ(visibleDialog<TenderReferenceDialog>(), nullptr);
    const auto sale = latestSale();
    ASSERT_TRUE(sale);
    // The payments are stored in the order of the dialog, the first method before the second.
    ASSERT_EQ(sale->payments.size(), 2u);
    EXPECT_EQ(sale->payments[0].method, PaymentMethod::bankTransfer);
    EXPECT_DOUBLE_EQ(sale->payments[0].amount, 7.51);
    EXPECT_EQ(sale->payments[1].method, PaymentMethod::other);
    EXPECT_DOUBLE_EQ(sale->payments[1].amount, 2.50);
    EXPECT_TRUE(scanFieldHoldsFocus());
}

TEST_F(TenderFlowsTest, SplitIsNotOfferedWhenAPartCannotHoldAPesewa) {
    const QString key = "payment-action-split-payment-button";
    // Reads the state from the button or from the menu entry, whichever the bar shows at this
    // size. If neither exists the pair is false with an empty text, which fails the comparison
    // with the tooltip below.
    const auto splitEntry = [&]() -> std::pair<bool, QString> {
        if (QPushButton* button = panel()->paymentBar()->button(key)) return {button->isEnabled(), button->toolTip()};
        QAction* action = paymentMenuEntry(key);
        return action ? std::pair{action->isEnabled(), action->toolTip()} : std::pair{false, QString()};
    };
    scan("7003");
    // Each part needs at least 0.01, so a sale of 0.01 cannot be split and the tooltip gives the
    // lowest amount that can.
    EXPECT_EQ(splitEntry(), std::pair(false, QString("Split payment needs at least GHS 0.02 due.")));
    // The flow refuses by itself with the same words, so a caller that goes round the disabled
    // control gets no further.
    EXPECT_FALSE(sell().beginSplitPaymentEntry());
    EXPECT_EQ(status(), "Split payment needs at least GHS 0.02 due.");
    EXPECT_FALSE(sell().isPaymentEntryOpen());
    scan("7003");
    // A second piece brings the total to 0.02, which is just enough for 0.01 on each side.
    EXPECT_TRUE(splitEntry().first);
}

TEST_F(TenderFlowsTest, ClearAsksFirstAndEnterKeepsTheBasket) {
    scan("7001");
    QPushButton* clear = panel()->toolButton("current-sale-clear-cart-button");
    QTest::mouseClick(clear, Qt::LeftButton);
    auto* question = waitForDialog<AppConfirmationDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), "Empty basket?");
    // Enter goes to whichever button opens with the focus. That must be the one that keeps the
    // basket, since a scanner or a hurried cashier may send an Enter.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleDialog<AppConfirmationDialog>() == nullptr; }));
    settleEvents();
    EXPECT_EQ(sell().cart().lines().size(), 1u);

    QTest::mouseClick(panel()->toolButton("current-sale-clear-cart-button"), Qt::LeftButton);
    question = waitForDialog<AppConfirmationDialog>();
    ASSERT_NE(question, nullptr);
    // Emptying the basket takes a deliberate press of the confirm button.
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    // Waited for, as the basket is emptied after the answer has been handed back and not
    // necessarily within the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sell().cart().isEmpty(); }));
    EXPECT_EQ(status(), "Basket cleared");
}

// The state can change while a question is on screen, so the answer is checked against the state
// at the time of confirming and not at the time of asking.
TEST_F(TenderFlowsTest, ClearConfirmedAfterAPaymentEntryOpenedKeepsTheBasket) {
    scan("7001");
    QTest::mouseClick(panel()->toolButton("current-sale-clear-cart-button"), Qt::LeftButton);
    auto* question = waitForDialog<AppConfirmationDialog>();
    ASSERT_NE(question, nullptr);
    // Started straight on the flow, behind the open question, to hold the basket as a payment
    // does.
    ASSERT_TRUE(sell().beginSellPaymentEntry(PaymentMethod::card));
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(sell().cart().lines().size(), 1u);
    // The entry was opened by hand on the flow, so the test has to end it by hand as well.
    sell().endSellPaymentEntry(true);
}

// Enter on a focused line tile opens the quantity dialog, and refused values leave it open for
// another try.
TEST_F(TenderFlowsTest, QuantityFromTheLineTile) {
    scan("7001");
    CartLineTile* tile = panel()->tileFor("odd");
    ASSERT_NE(tile, nullptr);
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    auto* dialog = waitForDialog<CartLineQuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->quantityField(), "0");
    QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
    EXPECT_EQ(dialog->errorText(), "Quantity must be at least 1.");
    dialog->quantityField()->clear();
    QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
    EXPECT_EQ(dialog->errorText(), "Enter a quantity.");
    QTest::keyClicks(dialog->quantityField(), "4");
    QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
    // The new quantity reaches the basket after the dialog closes, so it is polled. The basket has
    // one line, which makes the front one the right one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sell().cart().lines().front().quantity == 4; }));
}

// A basket filled while selling was allowed stays open to correction after selling is blocked, but
// only downwards.
TEST_F(TenderFlowsTest, QuantityWhileSellingIsBlockedMayOnlyFall) {
    scan("7001");
    scan("7001");
    scan("7001");
    // A cashier without a single permission takes over the three pieces already in the basket,
    // which blocks selling.
    fixture.signInAs(UserRole::cashier, std::set<StaffPermission>{});
    fixture.internals().notify();
    settleEvents();
    const std::string reason = sell().sellActionBlockedReason().value_or("");
    // The expected message is built from this reason, so an empty one would leave the check below
    // without meaning.
    ASSERT_FALSE(reason.empty());
    CartLineTile* tile = panel()->tileFor("odd");
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    auto* dialog = waitForDialog<CartLineQuantityDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->quantityField(), "4");
    QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
    // The dialog shows the flow's own reason, followed by what the cashier may still do.
    EXPECT_EQ(dialog->errorText().toStdString(), reason + " You can keep the current quantity or reduce it.");
    // The refused 4 is still in the field, so it is selected for the 2 to replace it.
    dialog->quantityField()->selectAll();
    QTest::keyClicks(dialog->quantityField(), "2");
    QTest::keyClick(dialog->quantityField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sell().cart().lines().front().quantity == 2; }));
}

TEST_F(TenderFlowsTest, DiscountChosenFromTheDialogReachesTheBasket) {
    fixture.changeSettings([](SystemSettings& settings) {
        settings.defaultDiscountRate = 10;
        settings.discountRules = {
            DiscountRule{.id = "big", .name = "Big fixed", .type = DiscountType::fixed, .value = 150}};
    });
    scan("7002");
    // The default rate applies without anyone opening the dialog: 10% of 100 is 10.
    EXPECT_DOUBLE_EQ(sell().currentSaleDiscountAmount(), 10);
    QTest::mouseClick(panel()->toolButton("current-sale-discount-button"), Qt::LeftButton);
    auto* dialog = waitForDialog<SaleDiscountDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->previewText(), "Discount now: GHS 10.00");
    dialog->optionList()->setFocus();
    // The first step down reaches "No discount" and the second the fixed rule, whose 150 is held
    // at the subtotal of 100.
    QTest::keyClick(dialog->optionList(), Qt::Key_Down);
    QTest::keyClick(dialog->optionList(), Qt::Key_Down);
    EXPECT_EQ(dialog->previewText(), "Discount now: GHS 100.00");
    // Ending on "No discount" makes the outcome differ from the 10.00 at the start, so the check
    // on the basket cannot pass by accident.
    QTest::keyClick(dialog->optionList(), Qt::Key_Up);
    EXPECT_EQ(dialog->previewText(), "Discount now: GHS 0.00");
    QTest::keyClick(dialog->optionList(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sell().saleDiscountSelection() == "none"; }));
    EXPECT_DOUBLE_EQ(sell().currentSaleDiscountAmount(), 0);
    // The page's snack and the controller's status must carry the same text.
    EXPECT_EQ(test::visibleSnack(page.get()).toStdString(), status());
    EXPECT_TRUE(scanFieldHoldsFocus());
}

// The store default discount takes money off every basket: the basket names it with its amount before payment, in
// the compact layouts of small screens too, and drops the line once no discount applies.
TEST_F(TenderFlowsTest, ADiscountThatAppliesShowsInTheBasketWithItsName) {
    fixture.changeSettings([](SystemSettings& settings) { settings.defaultDiscountRate = 5; });
    scan("7002");
    // The widget is fetched once and used after each resize, so a change of layout has to keep
    // this line rather than replace it.
    auto* line = panel()->findChild<QWidget*>("current-sale-discount-line");
    ASSERT_NE(line, nullptr);
    // The usual size, a small screen and a tall one, since the height decides how compact the
    // basket becomes.
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600), QSize(1366, 1000)}) {
        page->resize(size);
        settleEvents();
        EXPECT_EQ(panel()->discountLineText().toStdString(), "Discount \u00b7 Store default 5%: -GHS 5.00")
            << size.width() << "x" << size.height();
        // A line squeezed to no height would still count as visible, so the height is checked too.
        EXPECT_TRUE(line->isVisible() && line->height() > 0) << size.width() << "x" << size.height();
    }
    sell().selectSaleDiscount("none");
    settleEvents();
    EXPECT_EQ(panel()->discountLineText(), "");
    // With no discount the line must leave the layout, not stay behind as an empty row.
    EXPECT_FALSE(line->isVisible());
}

// The preview shows the lines the printed receipt has: the cash taken, the change and the sale's own note.
TEST_F(TenderFlowsTest, TheReceiptPreviewShowsTheCashTakenTheChangeAndTheNote) {
    // Set up before any sale is made, since the preview opens as soon as the payment is committed
    // and would otherwise look for a real printer.
    FakeReceiptPrinting printing;
    fixture.changeSettings([](SystemSettings& settings) { settings.defaultDiscountRate = 5; });
    scan("7002");
    // The 5% default takes 5.00 off 100.00, so handing over 100 below gives 5.00 in change.
    ASSERT_DOUBLE_EQ(sell().currentSaleTotalDue(), 95);
    pressPayment("payment-action-cash-button");
    auto* cash = waitForDialog<CashTenderDialog>();
    ASSERT_NE(cash, nullptr);
    cash->receivedField()->selectAll();
    QTest::keyClicks(cash->receivedField(), "100");
    QTest::keyClick(cash->receivedField(), Qt::Key_Return);

    auto* receipt = waitForDialog<ReceiptPreviewDialog>();
    ASSERT_NE(receipt, nullptr);
    const QStringList shown = receipt->summaryTexts();
    // The note as the checkout wrote it: the discount, then the tax the prices include.
    const std::string note = "Discount GHS 5.00 (Store default 5%); VAT/NHIL/GETFund included GHS 15.83";
    // 15.83 is one sixth of 95.00, where a sixth of 100.00 would be 16.67: the tax in the note
    // follows the discounted total.
    ASSERT_EQ(latestSale()->notes, note);
    // Each text must match a whole entry of the summary. The discount and the change are both 5.00
    // here, so it is the printed text further down that ties the figure to the change.
    for (const std::string& expected : {std::string("Cash received"), std::string("GHS 100.00"), std::string("Change"),
                                        std::string("GHS 5.00"), note}) {
        EXPECT_TRUE(shown.contains(QString::fromStdString(expected))) << expected << "\n"
                                                                      << shown.join(" | ").toStdString();
    }
    // The note itself must be shown, and not a mere remark that there is one.
    EXPECT_FALSE(shown.contains("Note saved"));
    const std::string printed = sell().lastCommittedReceipt()->text;
    // Searched for as one piece, which pins the order of the two lines and that nothing comes
    // between them.
    EXPECT_NE(printed.find("Cash received: GHS 100.00\nChange: GHS 5.00\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Notes: " + note + "\n"), std::string::npos) << printed;
}

// Putting a sale on a customer's account asks first, with the customer, the amount, the due date and the credit
// left; Escape leaves the basket, Enter charges the account, and the receipt names the customer, the account and
// the due date.
TEST(OnAccountFlow, AsksBeforeChargingTheAccountAndTheReceiptNamesIt) {
    // Declared first and so destroyed last: the fake printer stays in place until the page and the
    // shop are gone.
    FakeReceiptPrinting printing;
    test::RealShop shop;
    shop.addProduct("Palmleaf Soap 200g", 15.00, 10, "2002001");
    // The limit of 500 and the 30 days come back in the question, as the credit left and as the
    // term beside the due date.
    const CustomerSaveOutcome saved = shop.controller().customerBook().upsertCustomer(
        {.name = "Adwoa Kyerewaa", .creditEnabled = true, .creditLimitAmount = 500, .creditTermsDays = 30});
    ASSERT_TRUE(saved.customer.has_value()) << saved.failure;
    SellPage page(shop.controller());
    page.resize(1366, 768);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    SellFlow& sell = shop.sell();
    sell.handleBarcode("2002001");
    sell.selectCustomer(*saved.customer);
    settleEvents();
    // Read before the payment, because committing the sale empties the basket and its total with
    // it.
    const double due = sell.currentSaleTotalDue();
    const std::string amount = money::formatGhs(due);
    CurrentSalePanel* panel = page.cartPanel()->panel();

    // Used twice, once for Escape and once for Enter. It waits for the dialog by object name, so
    // that another confirmation is not taken for this one. The check inside does not abort, since
    // a fatal assertion cannot be used where a value is returned, so callers test the result for
    // null.
    const auto askOnAccount = [&] {
        pressPayment(panel, "payment-action-credit-sale-button");
        AppConfirmationDialog* question = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            question = visibleDialog<AppConfirmationDialog>();
            return question && question->objectName() == "credit-sale-confirmation";
        }));
        return question;
    };
    AppConfirmationDialog* question = askOnAccount();
    ASSERT_NE(question, nullptr);
    const auto* message = question->findChild<ElidedLabel*>("app-confirmation-message");
    ASSERT_NE(message, nullptr);
    const QString facts = message->text();
    // Takes the ten characters after "Due: " as the date, so the test holds on whatever day it
    // runs. The same text is looked for on the receipt later.
    const std::string dueDate = facts.section("Due: ", 1).left(10).toStdString();
    // The credit left is the limit less this sale, as the new customer owes nothing yet.
    EXPECT_EQ(facts.toStdString(), "Customer: Adwoa Kyerewaa\nAmount: " + amount + "\nDue: " + dueDate +
                                       " (30 days)\nCredit left after this sale: " + money::formatGhs(500 - due));
    // The question takes the keyboard once it is up: Escape goes to it, not to the basket behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == question->confirmButton(); }));
    QTest::keyClick(question->confirmButton(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleDialog<AppConfirmationDialog>() == nullptr; }));
    settleEvents();
    // Escape must leave neither a sale in the ledger nor a change in the basket.
    EXPECT_FALSE(shop.controller().salesLedger().latestSale());
    EXPECT_EQ(sell.cart().lines().size(), 1u);

    question = askOnAccount();
    ASSERT_NE(question, nullptr);
    // Here the confirm button itself holds the focus, so Enter charges the account, unlike the
    // question about emptying the basket, where Enter keeps things as they are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == question->confirmButton(); }));
    QTest::keyClick(question->confirmButton(), Qt::Key_Return);
    auto* receipt = waitForDialog<ReceiptPreviewDialog>();
    ASSERT_NE(receipt, nullptr);
    // Read only after the preview is up, when the sale has been committed.
    const std::optional<Sale> sale = shop.controller().salesLedger().latestSale();
    ASSERT_TRUE(sale.has_value()) << shop.controller().statusMessage();
    ASSERT_TRUE(sale->dueDate.has_value());
    // Nothing is paid at the till, so the whole amount due becomes what the customer owes.
    EXPECT_DOUBLE_EQ(sale->receivableAmount, due);
    // The date agreed to in the question must be the one printed, not one worked out differently.
    EXPECT_NE(sell.lastCommittedReceipt()->text.find("Credit due: " + dueDate + "\n"), std::string::npos);
    const QStringList shown = receipt->summaryTexts();
    for (const std::string& expected : {std::string("Customer: Adwoa Kyerewaa"), std::string("Payment \u00b7 On account"),
                                        std::string("ON ACCOUNT"), std::string("Amount on account"), amount,
                                        std::string("Credit due")}) {
        EXPECT_TRUE(shown.contains(QString::fromStdString(expected))) << expected << "\n"
                                                                      << shown.join(" | ").toStdString();
    }
    QTest::keyClick(receipt, Qt::Key_Escape);
    // Waits until the preview has really gone, so that no dialog is open when the page is
    // destroyed.
    ASSERT_TRUE(QTest::qWaitFor([] { return visibleDialog<ReceiptPreviewDialog>() == nullptr; }));
}

}  // namespace
}  // namespace pos
