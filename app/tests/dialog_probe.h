#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

namespace pos::test {

// Lets queued work (deferred focus, deletions, layouts) run.
inline void settleEvents() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The visible top-level dialog of type T (with that object name when given), or null.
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

// Waits until such a dialog shows, then lets its deferred focus settle; null when none came.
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

}  // namespace pos::test
