// One sale the whole way through the program's shell: the PIN typed on the login screen, three scans through the
// keyboard wedge, F4, the cash typed in, Enter; the sale is stored, its receipt printed from the preview, and F8
// prints a copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "core_domain/services/receipt_numbers.h"
#include "data_local/repository/pos_repository.h"
#include "features/receipt_preview/receipt_preview_dialog.h"
#include "features/receipt_preview/sale_receipt_preview.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "inventory/inventory_service.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"
#include "providers/updater/app_updater_service.h"
#include "shell/login/login_screen.h"
#include "shell/pos_shell_page.h"
#include "shell/shell_workspace.h"
#include "test_support/fake_receipt_print_backend.h"
#include "tests/controller_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Drives one sale through the shell by sending key events and mouse clicks to its widgets, then
// checks the stored sale and the fake printer's calls. Staff, shop profile and products are set up
// first, because the controller is then moved into the shell and is reached from there on through
// the shell. One variable, now, serves as the wedge clock, so the pace of typing is set by hand.
// Each step waits for the screen or dialog it needs before the next key is sent.
TEST(SellCheckoutThroughTheShell, PinScansCashAndReceipt) {
    test::ControllerFixture fixture;
    ControllerContext& ctx = fixture.internals();
    fixture.addStaff("staff_9", UserRole::cashier, "4321", std::nullopt, "Kofi Boateng");
    // A shop with a name of its own is set up: the login shows, not first-run setup.
    ctx.storeProfile = ctx.storeProfile.copyWith({.name = "Adom Provisions"});
    ctx.repository->saveStoreProfile(ctx.storeProfile);
    std::vector<Product> products;
    for (const auto& [id, price, code] : std::vector<std::tuple<std::string, double, std::string>>{
             {"p1", 12.5, "6001"}, {"p2", 15.0, "6002"}, {"p3", 10.0, "6003"}}) {
        // Ten in stock covers the single unit sold of each product, and the three prices add up to
        // 37.5, the total checked later.
        products.push_back(Product{.id = id, .sku = "SKU-" + id, .name = "Item " + id, .categoryId = "food",
                                   .unitPrice = price, .stockOnHand = 10, .barcode = code});
    }
    InventoryService(*ctx.repository).seed(products);

    // The receipt previews print through a fake printer.
    test::FakeReceiptPrintBackend printer;
    // The setter hands back the factory that was in place, kept so it can be restored at the end.
    // Each backend made here forwards to the one local printer, so the calls of both previews
    // gather in a single list.
    ReceiptPrintBackendFactory systemPrinting = setReceiptPrintBackendFactory([&printer](QWidget*) {
        return std::unique_ptr<ReceiptPrintBackend>(std::make_unique<test::ForwardingPrintBackend>(printer));
    });

    AppUpdaterService updater(fixture.config());
    std::int64_t now = 1'000'000;
    // A lambda that owns a unique_ptr cannot be copied, which std::function requires, so the
    // controller sits in a shared box. The factory can give it away once; after that the box holds
    // null.
    auto controller = std::make_shared<std::unique_ptr<DemoPosController>>(fixture.takeController());
    PosShellPage shell(updater, {.initialDestination = destination::sell,
                                 .makeController = [controller] { return std::move(*controller); },
                                 .wedgeClock = [&now] { return now; }});
    shell.resize(1366, 768);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell));
    test::settleEvents();
    ASSERT_EQ(shell.screen(), PosShellPage::Screen::login);

    // The PIN typed on the login keypad's keyboard digits, then Enter.
    LoginScreen* login = shell.loginScreen();
    ASSERT_NE(login, nullptr);
    for (const char digit : std::string("4321")) {
        // Twenty times the step used for the scans below, so the digits come at the pace of a hand
        // and not of a scanner.
        now += 300'000;
        // The focus is looked up again for each key because it may move between keys; the login
        // screen takes the key when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : login, digit);
    }
    EXPECT_EQ(login->pinForTest(), "4321");
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : login, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.screen() == PosShellPage::Screen::workspace; }))
        << shell.controller()->statusMessage();
    shell.workspace()->selectShellDestination(destination::sell);
    test::settleEvents();
    ASSERT_NE(shell.workspace()->scanField(), nullptr);

    // The scanner types fast into whatever has the focus and ends each code with Enter.
    for (const QString code : {"6001", "6002", "6003"}) {
        for (const QChar ch : code) {
            // Every character and the closing Enter move the clock by the same small step, so a
            // four-digit code takes 5 x 15,000 = 75,000 in all.
            now += 15'000;
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &shell, ch.toLatin1());
        }
        now += 15'000;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &shell, Qt::Key_Return);
        // Lets the finished code be handled before the next one starts.
        test::settleEvents();
    }
    SellFlow& sell = shell.controller()->sellFlow();
    ASSERT_EQ(sell.cart().lines().size(), 3u);
    EXPECT_DOUBLE_EQ(sell.currentSaleTotalDue(), 37.5);

    QTest::keyClick(shell.workspace()->scanField(), Qt::Key_F4);
    CashTenderDialog* cash = nullptr;
    // The predicate also stores the dialog it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cash = test::visibleDialog<CashTenderDialog>()) != nullptr; }));
    test::settleEvents();
    // 50 against 37.5 due is enough to pay, with 12.5 left as change.
    QTest::keyClicks(cash->receivedField(), "50");
    QTest::keyClick(cash->receivedField(), Qt::Key_Return);

    ReceiptPreviewDialog* receipt = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (receipt = test::visibleDialog<ReceiptPreviewDialog>()) != nullptr; }));
    // Read only once the preview is up, which shows that the sale is already stored by then.
    const auto sale = shell.controller()->salesLedger().latestSale();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->lines.size(), 3u);
    EXPECT_DOUBLE_EQ(sale->totalAmount, 37.5);
    // Ties the sale to the member of staff whose PIN was typed at the start.
    EXPECT_EQ(sale->operatorId, "staff_9");
    const std::string number = receiptNumberForSale(*sale);
    EXPECT_TRUE(receipt->summaryTexts().contains(QString::fromStdString("Receipt " + number)));
    EXPECT_TRUE(sell.cart().isEmpty());
    // Print reaches the register's printer, closes the preview and is recorded.
    QTest::mouseClick(receipt->printButton(), Qt::LeftButton);
    // Waiting until no preview is visible also makes sure that the one found after F8 is a new
    // dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<ReceiptPreviewDialog>() == nullptr; }));
    // The escaped bytes are a bullet in UTF-8. The space after them ends the last hex escape,
    // which would otherwise take in a hex digit that followed.
    EXPECT_EQ(shell.controller()->statusMessage(), "Receipt printed \xE2\x80\xA2 " + number);
    ASSERT_EQ(printer.calls().size(), 1u);

    // F8 opens the last receipt again, as a marked copy.
    test::settleEvents();
    // The closed preview was a window of its own, so the shell is made active again, and the
    // controller must be idle, before F8 is sent.
    QApplication::setActiveWindow(&shell);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    ASSERT_FALSE(shell.controller()->isBusy());
    QTest::keyClick(shell.workspace()->scanField(), Qt::Key_F8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (receipt = test::visibleDialog<ReceiptPreviewDialog>()) != nullptr; }));
    QTest::mouseClick(receipt->printButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<ReceiptPreviewDialog>() == nullptr; }));
    EXPECT_EQ(shell.controller()->statusMessage(), "Receipt reprinted \xE2\x80\xA2 " + number);
    ASSERT_EQ(printer.calls().size(), 2u);
    // Index 1 is the second print, the copy; the original is at index 0.
    const auto& copy = printer.calls()[1].lines;
    EXPECT_NE(std::find(copy.begin(), copy.end(), "*** REPRINT COPY - NOT ORIGINAL ***"), copy.end());
    setReceiptPrintBackendFactory(std::move(systemPrinting));
}

}  // namespace
}  // namespace pos
