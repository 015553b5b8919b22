#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include "design_system/components/snack_bar.h"

// Finding and waiting for what the screens show, for the widget suites.
namespace pos::test {

// Lets queued work (deferred focus and deletes, single-shot callbacks, layout) run.
void settleEvents();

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
