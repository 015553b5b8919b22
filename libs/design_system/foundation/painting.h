#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

namespace pos {

// A box with an optional 1 px border drawn inside `rect` (the border stays crisp on whole pixels).
void paintBox(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border, qreal radius,
              qreal borderWidth = 1.0);
// A soft drop shadow under a rounded box, approximated by stacked translucent outlines. `covered`, a part of the box
// its opaque fill paints over, is left out of the outlines.
void paintSoftShadow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color, qreal offsetY, qreal blur,
                     const QRectF& covered = {});
// `font` made smaller, down to `smallestPixels`, until `text` fits `width`: for a figure such as a price, which is
// never cut.
QFont fontToFit(QFont font, const QString& text, int width, int smallestPixels = 8);
// True while the keyboard, not the mouse, moved the focus (focus rings are shown for keyboard use only).
bool isKeyboardFocusReason(Qt::FocusReason reason);

}  // namespace pos
