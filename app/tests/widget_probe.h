#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Centres `dialog` over `page` as a window manager would, and checks that it fits the page and that every visible
// control is announced, by its own name or by the text it shows; failures name `label`.
void expectDialogFitsAndIsAnnounced(QWidget& page, QWidget& dialog, const std::string& label);
// Writes the page dimmed with the dialog centred on it, as a person sees the dialog open, to `path`.
void saveDialogOverPage(QWidget& page, QWidget& dialog, const QString& path);

using DialogMaker = std::function<QDialog*(QWidget* page)>;
// Shows `page` in the light and dark themes at 1366x768, 1920x1080 and 1024x600 and at each opens every named
// dialog over it: checks that it fits and is announced, lets `check` look further, writes the page with the dialog
// to $POS_SCREENSHOT_DIR/dialog_<name>_<width>x<height>_<theme>.png when that folder is named, and closes it.
void shootDialogsOverPage(QWidget& page, const std::vector<std::pair<QString, DialogMaker>>& dialogs,
                          const std::function<void(QDialog& dialog, const std::string& label)>& check = {});

// The message of the snack bar on screen over `host`, or empty.
inline QString visibleSnack(QWidget* host) {
    QString message;
    for (SnackBar* bar : SnackBar::visibleIn(host)) {
        if (bar->isVisible()) message = bar->message();
    }
    return message;
}

}  // namespace pos::test
