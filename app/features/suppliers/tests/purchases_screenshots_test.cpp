// Writes the supplier orders page (wide and compact rows) and its dialogs at the till sizes in the light and dark
// themes when POS_SCREENSHOT_DIR names a folder; otherwise it only checks that they fit and are announced.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"
#include "features/suppliers/dialogs/purchase_detail_dialog.h"
#include "features/suppliers/dialogs/purchase_editor_dialog.h"
#include "features/suppliers/dialogs/supplier_payment_dialog.h"
#include "features/suppliers/dialogs/supplier_return_dialog.h"
#include "features/suppliers/list/purchase_list_view.h"
#include "features/suppliers/tests/purchases_page_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Fills one shop with orders in different states, then pictures the page at the till sizes and in
// compact form, and after that each dialog over it, in the light and dark themes. The orders must
// all be stored before the page is opened and the dialogs are made, as both read their content
// from them. Most dialog makers also submit the form before they return it, so that the picture
// shows how a refused entry looks.
TEST(PurchasesScreenshots, PageAndDialogsAtThreeSizesTwoThemes) {
    test::PurchasesPageFixture f;
    const Purchase received = f.receivedRice("PO-2024-0117", 10, 2.5);
    // 25.00 received, less 10.00 returned and 5.00 paid, leaves 10.00 owed and 6 units kept, so
    // the payment, return and detail dialogs have figures to show.
    ASSERT_TRUE(f.returnUnits(received, {{received.lines[0].id, 4}})) << f.status();
    ASSERT_TRUE(f.pay(received, 5)) << f.status();
    ASSERT_TRUE(f.save(f.request("PO-2024-0118", {{f.rice, 12, 11.75}, {f.oil, 6, 28.4}}))) << f.status();
    // An order without lines, used again below for the details with no items. Its long supplier
    // name tests how the row copes with text that may not fit.
    f.storeOrder("p-draft", "PO-2024-0119", PurchaseStatus::draft, {}, 0,
                 [](Purchase& order) { order.supplierName = "Tema Harbour Provisions and General Trading"; });
    f.storeOrder("p-cancel", "PO-2024-0120", PurchaseStatus::cancelled, {3, 2});
    // Twelve waiting orders, PO-2024-0210 to PO-2024-0221, make the list long. They are dated 1 to
    // 12 February and due 30 days later, the first on 2 March.
    for (int i = 0; i < 12; ++i) {
        f.storeOrder("p-more-" + std::to_string(i), "PO-2024-02" + std::to_string(10 + i), PurchaseStatus::ordered,
                     {static_cast<std::int64_t>(i + 1)}, 3.5, [i](Purchase& order) {
                         order.paymentTermsDays = 30;
                         order.purchaseDate = DateTime::utc(2024, 2, 1 + i);
                         order.dueDate = order.purchaseDate.addSeconds(30 * 86'400);
                     });
    }
    f.openPage();
    PurchasesPage& page = f.page();
    test::atTillSizes(page, [&](QSize size, bool dark) {
        EXPECT_TRUE(page.list()->isVisible());
        test::saveShot(page, "purchases_page", size, dark);
    });
    // Compact rows: a page narrower than the wide row.
    for (const bool dark : {false, true}) {
        applyTheme(&page, dark ? AppTheme::dark() : AppTheme::light());
        page.resize(860, 600);
        test::settleEvents();
        test::saveShot(page, "purchases_page_compact", QSize(860, 600), dark);
    }

    SupplierOrders& orders = f.orders();
    // Read again after the return and the payment, so the dialogs get the order as it is now
    // stored.
    const Purchase paidDown = f.order("PO-2024-0117");
    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"purchase_editor",
         [&](QWidget* host) -> QDialog* {
             auto* d = new PurchaseEditorDialog(host, f.controller(), f.order("PO-2024-0118"));
             d->invoiceField()->setText("SUP-INV-4451");
             d->submit();
             return d;
         }},
        {"purchase_editor_new", [&](QWidget* host) -> QDialog* {
             auto* d = new PurchaseEditorDialog(host, f.controller(), std::nullopt);
             d->submit();
             return d;
         }},
        {"supplier_payment",
         [&](QWidget* host) -> QDialog* {
             auto* d = new SupplierPaymentDialog(host, readSupplierPaymentFigures(f.controller(), paidDown));
             // No amount has been entered, so the dialog stays open with its error in the picture.
             d->submit();
             return d;
         }},
        {"supplier_return",
         [&](QWidget* host) -> QDialog* {
             auto* d = new SupplierReturnDialog(host, readSupplierReturnInput(orders, paidDown), orders);
             // Two units are selected and the reason is Other, which needs an explanation. None is
             // given, so the submit below is refused and the error shows.
             d->step(paidDown.lines[0].id, 2);
             d->chooseReason(SupplierReturnReason::other);
             d->submit();
             return d;
         }},
        {"purchase_detail",
         [&](QWidget* host) -> QDialog* { return new PurchaseDetailDialog(host, f.controller(), paidDown); }},
        {"purchase_detail_no_items",
         [&](QWidget* host) -> QDialog* {
             return new PurchaseDetailDialog(host, f.controller(), *orders.purchaseById("p-draft"));
         }},
    };
    // The editor's line tiles come a few a turn: each picture waits for them all, however slow the machine.
    test::shootDialogsOverPage(page, dialogs, [](QDialog& dialog, const std::string&) {
        auto* editor = qobject_cast<PurchaseEditorDialog*>(&dialog);
        // The other dialogs build no tiles bit by bit and can be pictured at once.
        if (!editor) return;
        // Each call builds the next few tiles at once instead of waiting for the timer, until it
        // reports that none are left. The work is in the condition, so the body is empty.
        while (editor->nextPartTimer().fireNow()) {
        }
        test::settleEvents();
    });
}

}  // namespace
}  // namespace pos
