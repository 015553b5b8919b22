#pragma once

#include <string>

#include <QString>

namespace pos {

// Library text (UTF-8) on a screen.
inline QString toQString(const std::string& text) { return QString::fromStdString(text); }

}  // namespace pos
