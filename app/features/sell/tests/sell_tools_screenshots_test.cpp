// Writes the basket-tool and shift dialogs as a cashier sees them, over windows of three sizes in the light and
// dark themes, when POS_SCREENSHOT_DIR names a folder; otherwise it only checks that each one lays out inside
// its window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "features/sell/basket/quick_sale_dialog.h"
#include "features/sell/held_sales/held_sales_dialog.h"
#include "features/sell/held_sales/hold_sale_name_dialog.h"
#include "features/sell/sell_calculator.h"
#include "features/sell/sell_page.h"
#include "features/shifts/shift_dialogs.h"
#include "providers/sell/sell_flow.h"
#include "providers/shifts/shifts.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Builds a held sale of one line, with the product id taken from the draft's own, as "h1-p" from
// "h1". The date and hour are fixed and only `minute` differs, so the row's time does not depend
// on when the test runs.
HeldSaleDraft shotDraft(const std::string& id, const std::string& label, double price, int quantity, int minute) {
    HeldSaleDraft draft{.id = id, .label = label};
    draft.lines.push_back({Product{.id = id + "-p", .name = "Item", .unitPrice = price}, quantity});
    draft.updatedAt = DateTime::utc(2024, 3, 1, 9, minute);
    return draft;
}

// One picture: `open` puts the dialog up, `prepare` may be empty and is then skipped, and `name`
// goes into both the file name and the failure messages.
struct Shot {
    QString name;
    // Opens the dialog over `host` (not awaited: the grab closes it).
    std::function<void(QWidget* host)> open;
    // Brings the open dialog to the state worth seeing.
    std::function<void(QWidget* dialog)> prepare;
};

TEST(SellToolsScreenshots, DialogsAtThreeSizesTwoThemes) {
    // The held_sales entry below captures this list by reference, so it has to live as long as
    // `shots` does. Its long first label makes the width check meaningful in a small window.
    const std::vector<HeldSaleDraft> held{shotDraft("h1", "Ama — returning with her husband after lunch", 15.25, 3, 5),
                                          shotDraft("h2", "Hold 2", 4.0, 1, 12)};
    const std::vector<Shot> shots{
        {"hold_name", [](QWidget* h) { (void)HoldSaleNameDialog::ask(h, 3, 45.5); },
         [](QWidget* d) {
             // Types into whatever has the focus, so the name shows up only if the dialog put the
             // focus in its name field on opening.
             QTest::keyClicks(QApplication::focusWidget(), "Ama");
             (void)d;
         }},
        {"held_sales", [&](QWidget* h) { (void)HeldSalesDialog::ask(h, held, false, std::nullopt); }, {}},
        {"held_sales_error",
         [](QWidget* h) {
             (void)HeldSalesDialog::ask(h, {}, true,
                                        std::string("Held sales are unavailable because local hold storage failed "
                                                    "integrity checks."));
         },
         {}},
        {"custom_sale", [](QWidget* h) { (void)QuickSaleDialog::ask(h); },
         [](QWidget* d) {
             // The cast is unchecked, because the loop finds the dialog as a plain QDialog. It
             // holds only while this entry's `open` shows a QuickSaleDialog.
             auto* dialog = static_cast<QuickSaleDialog*>(d);
             QTest::keyClicks(dialog->nameField(), "Delivery to Tema");
             // A price of 0 is refused on Return, so the dialog stays open with its error showing.
             // An accepted price would close it before the grab.
             dialog->priceField()->setText("0");
             QTest::keyClick(dialog->nameField(), Qt::Key_Return);
         }},
        {"calculator", [](QWidget* h) { (void)showSellCalculatorDialog(h); },
         [](QWidget* d) {
             auto* dialog = static_cast<SellCalculatorDialog*>(d);
             // Stops on a pending operation: × first works out 2 + 3, so the picture shows 5 with
             // "5 ×" in the badge.
             for (const char* key : {"2", "+", "3", "×"}) dialog->key(QString::fromUtf8(key))->click();
         }},
        {"open_shift", [](QWidget* h) { (void)shift_dialogs::askOpenShift(h); }, {}},
        {"cash_movement", [](QWidget* h) { (void)shift_dialogs::askCashMovement(h); }, {}},
        {"close_shift", [](QWidget* h) { (void)shift_dialogs::askShiftCount(h, "Float counted by Kojo"); }, {}},
        {"basket_still_open", [](QWidget* h) { (void)shift_dialogs::confirmDiscardBasket(h); }, {}},
    };
    QWidget host;
    test::atTillSizes(host, [&](QSize size, bool dark) {
        for (const Shot& shot : shots) {
            shot.open(&host);
            auto* dialog = test::waitForDialog<QDialog>();
            // ASSERT returns from this lambda only, so a dialog that fails to open skips the
            // remaining shots of this size and theme.
            ASSERT_NE(dialog, nullptr) << shot.name.toStdString();
            if (shot.prepare) shot.prepare(dialog);
            // Lets the layout and the changes made by `prepare` take effect before the dialog is
            // measured and grabbed.
            test::settleEvents();
            EXPECT_LE(dialog->width(), size.width()) << shot.name.toStdString();
            EXPECT_LE(dialog->height(), size.height()) << shot.name.toStdString();
            test::saveShot(*dialog, "tools_" + shot.name, size, dark);
            dialog->reject();
            // The next wait accepts any QDialog, so this one has to be gone first or it could be
            // taken for the next shot's.
            test::settleEvents();
        }
    });
}

TEST(SellToolsScreenshots, ShiftStripOnThePage) {
    test::SellFixture fixture;
    fixture.signInAs(UserRole::manager);
    fixture.addProduct("rice", 12.5, 20, "6001", [](Product& p) { p.name = "Rice 1kg"; });
    SellPage page(fixture.controller());
    // The closed strip comes first because the same page and fixture serve both rounds and nothing
    // closes the shift again. The rice goes into the basket only once the shift is open.
    for (const bool open : {false, true}) {
        if (open) {
            ASSERT_TRUE(test::ControllerFixture::run(fixture.controller().shifts().openShift(std::nullopt, 100)));
            fixture.sell().handleBarcode("6001");
        }
        test::atTillSizes(page, [&](QSize size, bool dark) {
            test::saveShot(page, open ? "strip_open" : "strip_closed", size, dark);
        });
    }
}

}  // namespace
}  // namespace pos
