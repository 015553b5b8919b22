/*
 * Checks and photographs widgets as they would appear at the till. atTillSizes() drives the rest:
 * it sets theme and size, waits for exposure, settles events and then calls back.
 * shootDialogsOverPage() builds on it, opening each dialog afresh, checking it and closing it
 * again. Checks report through GoogleTest expectations, so one failure does not stop the others,
 * while pictures from the shot helpers depend on an environment variable naming a folder.
 */
#include "tests/widget_probe.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "design_system/components/app_dialog.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"

namespace pos::test {

// Several rounds are needed because handling one event may post another, such as a deletion that
// triggers a new layout. Deferred deletes are sent explicitly, since processEvents() alone may
// leave them waiting for control to return to an event loop. Work still chained after four rounds
// stays queued.
void settleEvents() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Centring uses page coordinates mapped to the screen: a 500 wide dialog on a 1366 wide page
// starts 433 from the page's left edge.
void expectDialogFitsAndIsAnnounced(QWidget& page, QWidget& dialog, const std::string& label) {
    const QSize size = page.size();
    dialog.move(page.mapToGlobal(QPoint((size.width() - dialog.width()) / 2, (size.height() - dialog.height()) / 2)));
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        const bool interactive = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                                 qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractItemView*>(control);
        // isVisibleTo() asks about hiding inside the dialog, so controls on a hidden panel are
        // skipped.
        if (!interactive || !control->isVisibleTo(&dialog)) continue;
        const auto* button = qobject_cast<QAbstractButton*>(control);
        // A button may rely on its text, but an edit, combo box or item view has no such fallback
        // here and needs an accessible name.
        EXPECT_FALSE(control->accessibleName().isEmpty() && (!button || button->text().isEmpty()))
            << label << " " << control->metaObject()->className() << " " << control->objectName().toStdString();
    }
    // The visible surface must fit; a translucent window's shadow margin may reach past the page.
    const auto* appDialog = qobject_cast<AppDialog*>(&dialog);
    const QWidget& surface = appDialog && appDialog->body() ? *appDialog->body() : dialog;
    EXPECT_LE(surface.width(), size.width()) << label;
    EXPECT_LE(surface.height(), size.height()) << label;
}

void expectTextFits(QWidget& root, const std::string& label) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren() returns descendants only, so the root is added by hand.
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible()) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
            // The size hint covers text plus padding: a button 80 wide with a hint of 92 fails,
            // even if its letters would just fit.
            EXPECT_GE(button->width(), button->sizeHint().width())
                << label << ": button \"" << button->text().toStdString() << "\" is cut";
        } else if (auto* text = qobject_cast<ElidedLabel*>(widget)) {
            EXPECT_FALSE(text->isElidedAt(text->width()))
                << label << ": \"" << text->text().toStdString() << "\" is cut to \""
                << text->linesForWidth(text->width()).join(" / ").toStdString() << "\"";
        }
    }
}

// The first expectation guards the second: text that fits whole would start at position 0 anyway.
// A field scrolled to its end reports a later position at its left edge and fails.
void expectFieldsShowTextFromStart(const std::vector<QLineEdit*>& fields) {
    for (QLineEdit* field : fields) {
        const std::string text = field->text().toStdString();
        EXPECT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << "fits whole: " << text;
        field->repaint();  // the field places its text as it paints
        EXPECT_EQ(field->cursorPositionAt(QPoint(0, field->height() / 2)), 0)
            << "shown from a later character: " << text;
    }
}

void saveDialogOverPage(QWidget& page, QWidget& dialog, const QString& path) {
    QImage shot = page.grab().toImage();
    QPainter painter(&shot);
    // Alpha 90 of 255 darkens the page by about 35 percent before the dialog is drawn at full
    // brightness.
    painter.fillRect(shot.rect(), QColor(0, 0, 0, 90));
    painter.drawPixmap((page.width() - dialog.width()) / 2, (page.height() - dialog.height()) / 2, dialog.grab());
    painter.end();
    QDir().mkpath(QFileInfo(path).absolutePath());
    shot.save(path);
}

void shootDialogsOverPage(QWidget& page, const std::vector<std::pair<QString, DialogMaker>>& dialogs,
                          const std::function<void(QDialog& dialog, const std::string& label)>& check) {
    // With no folder named, the checks still run and only the pictures are left out.
    const QString dir = qEnvironmentVariable("POS_SCREENSHOT_DIR");
    atTillSizes(page, [&](QSize size, bool dark) {
        for (const auto& [name, make] : dialogs) {
            QDialog* dialog = make(&page);
            dialog->show();
            settleEvents();
            // The file name doubles as the failure label, so a failing expectation points to its
            // picture, for example dialog_pay_1024x600_dark.png.
            const QString file = QString("dialog_%1_%2x%3_%4.png")
                                     .arg(name)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(dark ? "dark" : "light");
            expectDialogFitsAndIsAnnounced(page, *dialog, file.toStdString());
            if (check) check(*dialog, file.toStdString());
            if (!dir.isEmpty()) saveDialogOverPage(page, *dialog, dir + "/" + file);
            // Each dialog is closed and deleted before the next is made, so none carries its
            // layout or theme into another size.
            dialog->reject();
            delete dialog;
        }
    });
}

void saveShot(QWidget& widget, const QString& name, QSize size, bool dark) {
    // Returning before the settling keeps a run without pictures from processing extra events
    // here.
    if (qEnvironmentVariable("POS_SCREENSHOT_DIR").isEmpty()) return;
    settleEvents();
    saveShotAsIs(widget, name, size, dark);
}

void saveShotAsIs(QWidget& widget, const QString& name, QSize size, bool dark) {
    const QString dir = qEnvironmentVariable("POS_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    const QString path =
        QString("%1/%2_%3x%4_%5.png").arg(dir, name).arg(size.width()).arg(size.height()).arg(dark ? "dark" : "light");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// Calls `look` six times, three sizes in each of two themes, and leaves the page dark at 1024x600.
// If the window is not exposed, the assertion returns from this function and skips the remaining
// combinations, but the caller carries on.
void atTillSizes(QWidget& page, const std::function<void(QSize size, bool dark)>& look) {
    for (const bool dark : {false, true}) {
        applyTheme(&page, dark ? AppTheme::dark() : AppTheme::light());
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1024, 600)}) {
            page.resize(size);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            settleEvents();
            look(size, dark);
        }
    }
}

}  // namespace pos::test
