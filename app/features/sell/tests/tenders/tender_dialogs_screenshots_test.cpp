// Writes the tender and basket-tool dialogs over the sell page, at three window sizes in the light and dark
// themes, when POS_SCREENSHOT_DIR names a folder; otherwise it only checks that each dialog fits its window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/basket/cart_line_quantity_dialog.h"
#include "features/sell/basket/cart_panel.h"
#include "features/sell/basket/current_sale_panel.h"
#include "features/sell/basket/sale_discount_dialog.h"
#include "features/sell/sell_page.h"
#include "features/receipt_preview/receipt_preview_dialog.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "features/sell/tenders/split_tender_dialog.h"
#include "features/sell/tenders/tender_reference_dialog.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "hardware/receipt_print_dialog.h"
#include "providers/receipts/receipt_text.h"
#include "providers/sell/sell_flow.h"
#include "test_support/fake_receipt_print_backend.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Renders the tender, basket and receipt dialogs over one sell page, leaving the walk through
// sizes and themes to the shared test helpers. It first completes a cash sale to have a real
// receipt, then fills the basket again so that the page behind the dialogs isn't empty. A table
// pairs each picture name with a maker that builds the dialog on demand, and some makers queue key
// presses to bring out the dialog's reaction. The page by itself goes through the sizes first,
// then the dialogs follow, with a callback that scrolls one of them before it is captured.
TEST(TenderDialogsScreenshots, ThreeSizesTwoThemes) {
    test::SellFixture fixture;
    fixture.signInAs(UserRole::manager);
    fixture.changeSettings([](SystemSettings& settings) {
        // The default discount of 10 has two uses here: the discount dialog reads it, and the
        // basket panel has to name it in the check further down.
        settings.enabledPaymentMethods = {kAllPaymentMethods.begin(), kAllPaymentMethods.end()};
        settings.defaultDiscountRate = 10;
    });
    fixture.addProduct("p1", 45.5, 20, "7001", [](Product& p) { p.name = "Rice 5kg"; });
    SellPage page(fixture.controller());
    SellFlow& sell = fixture.controller().sellFlow();
    // A sale paid in cash with change, for the receipt preview; then the basket the page shows.
    sell.handleBarcode("7001");
    // 50 is handed over for an item at 45.50, so the receipt has both cash taken and change to
    // show. The ASSERT after it guards the later uses of *paid and prints the controller's status
    // if the sale was refused.
    const std::optional<Sale> paid = test::SellFixture::settle(sell.completeCashSale(PaymentMethod::cash, 50));
    ASSERT_TRUE(paid.has_value()) << fixture.controller().statusMessage();
    // The fake backend spares the preview a real printer. It is declared before the print dialog
    // that is built on it, and both outlive the previews.
    test::FakeReceiptPrintBackend printer;
    ReceiptPrintDialog printing(printer, fixture.clock());
    sell.handleBarcode("7001");
    sell.handleBarcode("7001");

    // Captures the locals by reference, which holds because the dialogs are made and used before
    // the test returns. Text and summary are produced again at each opening, from the same stored
    // sale.
    const auto receiptPreview = [&](QWidget* host) -> QDialog* {
        ReceiptText& text = fixture.controller().receiptText();
        return new ReceiptPreviewDialog(host,
                                        {.sale = *paid,
                                         .receiptText = text.renderSaleReceipt(*paid),
                                         .paymentLabels = {"Cash"},
                                         .summary = text.summaryOf(*paid),
                                         .receiptDirectory = fixture.dataFolder() / "receipts"},
                                        printing);
    };
    // Each dialog reads the settings as they are when it opens.
    const auto settings = [&fixture] { return fixture.controller().backOffice().systemSettings(); };
    // The makers take only the host, so those that need settings carry a copy of the small
    // `settings` reader and call it while building.
    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"cash", [](QWidget* host) { return new CashTenderDialog(117.35, host); }},
        {"momo",
         [](QWidget* host) {
             auto* d = new TenderReferenceDialog(PaymentMethod::mobileMoney, 91, host);
             // Queued because the dialog hasn't been shown when its maker runs; Return is pressed
             // once events are processed, on a reference left blank.
             QMetaObject::invokeMethod(
                 d, [d] { QTest::keyClick(d->referenceField(), Qt::Key_Return); }, Qt::QueuedConnection);
             return d;
         }},
        {"card",
         [](QWidget* host) {
             auto* d = new TenderReferenceDialog(PaymentMethod::card, 91, host);
             // Tick and text are set at once and only Return waits, so the key finds a complete
             // form whose reference is sixteen digits in groups of four.
             d->verificationBox()->setChecked(true);
             d->referenceField()->setText("4111 1111 1111 1111");
             QMetaObject::invokeMethod(
                 d, [d] { QTest::keyClick(d->referenceField(), Qt::Key_Return); }, Qt::QueuedConnection);
             return d;
         }},
        {"clear", [](QWidget* host) { return CartPanel::createClearCartConfirmation(host); }},
        {"credit",
         [](QWidget* host) {
             // The figures belong together: 91.00 less the 10 percent discount is 81.90, and with
             // the 418.10 left afterwards that makes a limit of 500.00. The long customer name
             // tests how the question wraps.
             return CartPanel::createCreditSaleConfirmation(host, {.customerName = "Adwoa Kyerewaa-Mensah",
                                                                   .amount = 81.90,
                                                                   .dueDate = DateTime::utc(2024, 3, 31),
                                                                   .termsDays = 30,
                                                                   .creditLeftAfter = 418.10});
         }},
        {"receipt", receiptPreview},
        // The same receipt scrolled to its end: the cash taken, the change and the note.
        {"receipt_end", receiptPreview},
        {"split", [settings](QWidget* host) { return new SplitTenderDialog(91, settings(), host); }},
        {"discount", [settings](QWidget* host) { return new SaleDiscountDialog(91, settings(), "default", host); }},
        {"quantity",
         [](QWidget* host) {
             // Starts at 2, which is also the limit, and the queued step asks for 5, so Return
             // falls on a quantity over the limit, with the reason for the limit given in the
             // text.
             auto* d = new CartLineQuantityDialog("Rice 5kg (long bag of imported jasmine)", 2,
                                                  QuantityLimit{2, "Open a shift before selling."}, host);
             QMetaObject::invokeMethod(
                 d,
                 [d] {
                     d->quantityField()->setText("5");
                     QTest::keyClick(d->quantityField(), Qt::Key_Return);
                 },
                 Qt::QueuedConnection);
             return d;
         }},
    };

    // The basket names the store default discount at every size.
    test::atTillSizes(page, [&](QSize size, bool dark) {
        // Checks only that the line has some text; the size and theme are added to a failure so
        // that the layout at fault can be told.
        EXPECT_FALSE(page.cartPanel()->panel()->discountLineText().isEmpty()) << size.width() << (dark ? " dark" : "");
        test::saveShot(page, "sell_discount", size, dark);
    });
    test::shootDialogsOverPage(page, dialogs, [](QDialog& dialog, const std::string& label) {
        // The callback is handed each dialog with its label, and only the second receipt entry is
        // to be scrolled. The plain "receipt" entry lacks the "end_" part, so it stays at the top.
        if (!label.starts_with("dialog_receipt_end_")) return;
        // The scroll bar's maximum comes from the laid-out content, so it is read here, on the
        // finished dialog, and not in the maker. Settling afterwards lets the new position be
        // drawn.
        for (QScrollArea* area : dialog.findChildren<QScrollArea*>()) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        }
        test::settleEvents();
    });
}

}  // namespace
}  // namespace pos
