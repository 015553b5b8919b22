// Writes the tender and basket-tool dialogs over the sell page, at three window sizes in the light and dark
// themes, when POS_SCREENSHOT_DIR names a folder; otherwise it only checks that each dialog fits its window.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"
#include "features/sell/cart_line_quantity_dialog.h"
#include "features/sell/cart_panel.h"
#include "features/sell/sale_discount_dialog.h"
#include "features/sell/sell_page.h"
#include "features/sell/split_tender_dialog.h"
#include "features/sell/tender_reference_dialog.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell/sell_flow.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using DialogMaker = std::function<QDialog*(QWidget* host, const SystemSettings& settings)>;

// Opens six dialogs over a sell page with a filled basket, in two themes and at three window
// sizes, which makes 36 openings. A table of makers builds a fresh dialog for each one; some
// makers also queue a key press, so the dialog is seen after it has reacted to input. The loop
// shows and centres the dialog, checks that its controls have something to announce and that it
// fits the page, and, if a folder is set, paints page and dialog into one image. The dialog is
// then rejected and deleted before the next is made.
TEST(TenderDialogsScreenshots, ThreeSizesTwoThemes) {
    test::SellFixture fixture;
    fixture.signInAs(UserRole::manager);
    // With every payment method on and a default discount of 10, the split and discount dialogs
    // have their full content to lay out.
    fixture.changeSettings([](SystemSettings& settings) {
        settings.enabledPaymentMethods = {kAllPaymentMethods.begin(), kAllPaymentMethods.end()};
        settings.defaultDiscountRate = 10;
    });
    fixture.addProduct("p1", 45.5, 20, "7001", [](Product& p) { p.name = "Rice 5kg"; });
    SellPage page(fixture.controller());
    // Two scans of an item at 45.50 make 91.00, the amount handed to the dialogs below, so they
    // agree with the basket behind them.
    fixture.controller().sellFlow().handleBarcode("7001");
    fixture.controller().sellFlow().handleBarcode("7001");

    const std::vector<std::pair<QString, DialogMaker>> dialogs{
        {"momo",
         [](QWidget* host, const SystemSettings&) {
             // Return is queued, not sent here, because the dialog isn't shown yet. It arrives
             // when the events are settled after show(), with the reference still blank. With the
             // dialog as context object, Qt drops the call if the dialog is gone by then.
             auto* d = new TenderReferenceDialog(PaymentMethod::mobileMoney, 91, host);
             QMetaObject::invokeMethod(
                 d, [d] { QTest::keyClick(d->referenceField(), Qt::Key_Return); }, Qt::QueuedConnection);
             return d;
         }},
        {"card",
         [](QWidget* host, const SystemSettings&) {
             auto* d = new TenderReferenceDialog(PaymentMethod::card, 91, host);
             // The box is ticked and the field filled before Return is queued, so the dialog's
             // reaction depends on this sixteen-digit text and not on a missing tick or a blank
             // field.
             d->verificationBox()->setChecked(true);
             d->referenceField()->setText("4111 1111 1111 1111");
             QMetaObject::invokeMethod(
                 d, [d] { QTest::keyClick(d->referenceField(), Qt::Key_Return); }, Qt::QueuedConnection);
             return d;
         }},
        {"clear", [](QWidget* host, const SystemSettings&) { return CartPanel::createClearCartConfirmation(host); }},
        {"split", [](QWidget* host, const SystemSettings& s) { return new SplitTenderDialog(91, s, host); }},
        {"discount",
         [](QWidget* host, const SystemSettings& s) { return new SaleDiscountDialog(91, s, "default", host); }},
        {"quantity",
         [](QWidget* host, const SystemSettings&) {
             // The long name puts pressure on the dialog's width. The limit is 2 and the queued
             // step enters 5, so Return is pressed on a quantity above what is allowed.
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

    // Empty when the variable isn't set; the fit and label checks run either way.
    const QString dir = qEnvironmentVariable("POS_SCREENSHOT_DIR");
    for (const bool dark : {false, true}) {
        applyTheme(&page, dark ? AppTheme::dark() : AppTheme::light());
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1024, 600)}) {
            page.resize(size);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            test::settleEvents();
            // Read again for each size and passed by reference to the makers, so it has to live
            // until the inner loop is done.
            const SystemSettings settings = fixture.controller().backOffice().systemSettings();
            for (const auto& [name, make] : dialogs) {
                QDialog* dialog = make(&page, settings);
                dialog->show();
                // This is also where the Return queued by a maker is delivered, so the checks and
                // the image below see the dialog after it.
                test::settleEvents();
                // Centred over the page as the window manager would place it.
                dialog->move(page.mapToGlobal(
                    QPoint((size.width() - dialog->width()) / 2, (size.height() - dialog->height()) / 2)));
                // Every control is announced: by its own name or by the text it shows.
                for (QWidget* control : dialog->findChildren<QWidget*>()) {
                    // The kinds of control a user can act on: buttons, line edits, combo boxes and
                    // item views. Plain labels and containers are passed over.
                    const bool interactive = qobject_cast<QAbstractButton*>(control) ||
                                             qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                                             qobject_cast<QAbstractItemView*>(control);
                    if (!interactive || !control->isVisibleTo(dialog)) continue;
                    const auto* button = qobject_cast<QAbstractButton*>(control);
                    // A button may do without an accessible name if it shows text. The other kinds
                    // have no caption of their own to read out, so they need a name.
                    EXPECT_FALSE(control->accessibleName().isEmpty() && (!button || button->text().isEmpty()))
                        << name.toStdString() << " " << control->metaObject()->className() << " "
                        << control->objectName().toStdString();
                }
                EXPECT_LE(dialog->width(), size.width()) << name.toStdString();
                EXPECT_LE(dialog->height(), size.height()) << name.toStdString();
                if (!dir.isEmpty()) {
                    // The dialog is a window of its own and isn't part of the page's grab. The
                    // page is dimmed with a part-transparent black and the dialog drawn on top, at
                    // the same centred offset used to place it on screen.
                    QImage shot = page.grab().toImage();
                    QPainter painter(&shot);
                    painter.fillRect(shot.rect(), QColor(0, 0, 0, 90));
                    painter.drawPixmap((size.width() - dialog->width()) / 2, (size.height() - dialog->height()) / 2,
                                       dialog->grab());
                    painter.end();
                    QDir().mkpath(dir);
                    shot.save(QString("%1/dialog_%2_%3x%4_%5.png")
                                  .arg(dir, name)
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(dark ? "dark" : "light"));
                }
                // The makers hand over a plain pointer with the page as parent. Without the
                // delete, used dialogs would pile up under the page until the page itself is
                // destroyed.
                dialog->reject();
                delete dialog;
            }
        }
    }
}

}  // namespace
}  // namespace pos
