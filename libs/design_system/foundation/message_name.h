#pragma once

#include <QString>

namespace pos {

// A name as a message quotes it: whole up to kMessageNameLength characters, else cut there and ended with "…", so
// a long name cannot fill a dialog or a snack bar. Where it is cut, the whole name goes in a tooltip.
inline constexpr int kMessageNameLength = 60;
QString nameForMessage(const QString& name);

}  // namespace pos
