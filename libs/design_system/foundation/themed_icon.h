#pragma once

#include <QRgb>

#include "design_system/foundation/app_icons.h"

class QAbstractButton;

namespace pos {

struct AppSemanticColors;

// Gives `button` the icon in a colour token of the theme it sits in, drawn again whenever its palette or parent
// changes, so a theme switch never leaves dark glyphs on a dark surface.
void setThemedIcon(QAbstractButton* button, AppIcon icon, int size,
                   QRgb AppSemanticColors::*token = nullptr);

}  // namespace pos
