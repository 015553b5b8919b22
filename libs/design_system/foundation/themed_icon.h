#pragma once

#include <QColor>
#include <QRgb>
#include <functional>

#include "design_system/foundation/app_icons.h"

class QAbstractButton;

namespace pos {

struct AppSemanticColors;

// Gives `button` the icon in a colour token of the theme it sits in, drawn again whenever its palette or parent
// changes, so a theme switch never leaves dark glyphs on a dark surface.
void setThemedIcon(QAbstractButton* button, AppIcon icon, int size,
                   QRgb AppSemanticColors::*token = nullptr);
using IconColorSource = std::function<QColor(const AppSemanticColors& colors)>;
// The same with a colour worked out from the tokens, e.g. `onPrimary` for the glyph of a filled button.
void setThemedIcon(QAbstractButton* button, AppIcon icon, int size, IconColorSource source);

}  // namespace pos
