#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include "design_system/components/snack_bar.h"

namespace pos::test {

// Lets queued work (deferred focus and deletes, single-shot callbacks, layout) run.
void settleEvents();

// The visible top-level window of a type (dialogs open as their own windows), or null.
template <typename T>
T* visibleWindowOf() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    }
    return nullptr;
}

// Waits (event loop running) until a window of the type is visible; null when none shows up.
template <typename T>
T* waitForVisibleWindow() {
    T* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = visibleWindowOf<T>()) != nullptr; })) return nullptr;
    settleEvents();
    return found;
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
