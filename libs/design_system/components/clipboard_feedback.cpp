/*
 * Writes text to the desktop clipboard, confirms it by reading it back, and tells the user the
 * outcome in a snack bar; the message shown and the returned value come from the same check.
 */
#include "design_system/components/clipboard_feedback.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include "design_system/components/snack_bar.h"

namespace pos {

bool trySetDesktopClipboardText(const std::string& text) {
    try {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        const QString value = QString::fromStdString(text);
        clipboard->setText(value, QClipboard::Clipboard);
        // The platform may refuse silently; reading back is the only check it offers.
        return clipboard->text(QClipboard::Clipboard) == value;
    } catch (...) {
        return false;
    }
}

bool copyDesktopTextWithFeedback(QWidget* screen, const std::string& failureMessage, const std::string& successMessage,
                                 const std::string& text) {
    // Turns null if the screen is destroyed during the clipboard calls; then no message is shown,
    // but the result is still returned.
    const QPointer<QWidget> guard(screen);
    const bool copied = trySetDesktopClipboardText(text);
    if (guard) SnackBar::show(guard, QString::fromStdString(copied ? successMessage : failureMessage));
    return copied;
}

}  // namespace pos
