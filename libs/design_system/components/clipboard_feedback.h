#pragma once

#include <string>

class QWidget;

namespace pos {

// Puts the text on the system clipboard as plain text; false on any failure (nothing is thrown).
bool trySetDesktopClipboardText(const std::string& text);
// Copies, then (when `screen` is still there) replaces the visible snack bars with the success or failure message.
// Returns whether the copy worked.
bool copyDesktopTextWithFeedback(QWidget* screen, const std::string& failureMessage, const std::string& successMessage,
                                 const std::string& text);

}  // namespace pos
