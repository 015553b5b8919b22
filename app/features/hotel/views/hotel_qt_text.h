/*
 * Converts UTF-8 standard strings to Qt text for the hotel screens.
 */
#pragma once

#include <QString>
#include <string>

namespace pos::hotel_ui {

inline QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace pos::hotel_ui
