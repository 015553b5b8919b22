#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "design_system/components/snack_bar.h"

// Finding and waiting for what the screens show, for the widget suites.
namespace pos::test {

// Lets queued work (deferred focus and deletes, single-shot callbacks, layout) run.
void settleEvents();

// Ends a test's page: the dialogs it left open are let go, then the page, and what they leave is settled.
template <typename Page>
void closePageAndDialogs(std::unique_ptr<Page>& page) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget)) widget->deleteLater();
    }
    page.reset();
    settleEvents();
}

// The visible top-level window of type T (dialogs open as their own windows), with that object name when given, or
// null.
template <typename T>
T* visibleDialog(const QString& objectName = {}) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<T*>(widget);
        if (dialog && dialog->isVisible() && (objectName.isEmpty() || dialog->objectName() == objectName)) {
            return dialog;
        }
    }
    return nullptr;
}

// Waits (event loop running) until such a window shows, makes it the active window as a window manager would and
// lets its deferred focus settle; null when none came.
template <typename T>
T* waitForDialog(const QString& objectName = {}) {
    T* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = visibleDialog<T>(objectName)) != nullptr; })) return nullptr;
    QApplication::setActiveWindow(found);
    settleEvents();
    return found;
}

// Centres `dialog` over `page` as a window manager would, and checks that it fits the page and that every visible
// control is announced, by its own name or by the text it shows; failures name `label`.
void expectDialogFitsAndIsAnnounced(QWidget& page, QWidget& dialog, const std::string& label);
// Writes the page dimmed with the dialog centred on it, as a person sees the dialog open, to `path`.
void saveDialogOverPage(QWidget& page, QWidget& dialog, const QString& path);

// Shows `page` in the light and dark themes at the till sizes 1366x768, 1920x1080 and 1024x600 and, settled at
// each, lets `look` check it and take its picture.
void atTillSizes(QWidget& page, const std::function<void(QSize size, bool dark)>& look);
// Writes `widget` to $POS_SCREENSHOT_DIR/<name>_<width>x<height>_<theme>.png when that folder is named.
void saveShot(QWidget& widget, const QString& name, QSize size, bool dark);
// The same, taking no event first: for a state that the next event would end (a worker's answer, a step's end).
void saveShotAsIs(QWidget& widget, const QString& name, QSize size, bool dark);

using DialogMaker = std::function<QDialog*(QWidget* page)>;
// Shows `page` in the light and dark themes at 1366x768, 1920x1080 and 1024x600 and at each opens every named
// dialog over it: checks that it fits and is announced, lets `check` look further, writes the page with the dialog
// to $POS_SCREENSHOT_DIR/dialog_<name>_<width>x<height>_<theme>.png when that folder is named, and closes it.
void shootDialogsOverPage(QWidget& page, const std::vector<std::pair<QString, DialogMaker>>& dialogs,
                          const std::function<void(QDialog& dialog, const std::string& label)>& check = {});

// Checks that the text of every visible button and ElidedLabel in `root` (itself included) is shown whole: each
// button at least as wide as its text and padding need, no label cut with an ellipsis. Failures name `label`.
void expectTextFits(QWidget& root, const std::string& label);
// Checks that each field's text is longer than the field shows (else it proves nothing) and that the field shows
// it from its first character, as a form opening on stored details should.
void expectFieldsShowTextFromStart(const std::vector<QLineEdit*>& fields);

// The widget that has the keyboard focus, or `fallback`.
inline QWidget* focused(QWidget* fallback) {
    QWidget* widget = QApplication::focusWidget();
    return widget ? widget : fallback;
}

// The message of the snack bar on screen over `host`, or empty.
inline QString visibleSnack(QWidget* host) {
    QString message;
    for (SnackBar* bar : SnackBar::visibleIn(host)) {
        if (bar->isVisible()) message = bar->message();
    }
    return message;
}

}  // namespace pos::test
