#include "design_system/foundation/painting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace pos {

void paintBox(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border, qreal radius,
              qreal borderWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hasBorder = border.alpha() > 0 && borderWidth > 0;
    const qreal inset = hasBorder ? borderWidth / 2.0 : 0.0;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    painter.setPen(hasBorder ? QPen(border, borderWidth) : Qt::NoPen);
    painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : Qt::NoBrush);
    painter.drawRoundedRect(r, std::max<qreal>(0, radius - inset), std::max<qreal>(0, radius - inset));
    painter.restore();
}

void paintSoftShadow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color, qreal offsetY, qreal blur,
                     const QRectF& covered) {
    if (color.alpha() == 0 || blur <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int steps = std::max(3, static_cast<int>(blur / 2));
    QColor layer = color;
    // Each ring adds a share of the colour; the sum approaches the colour's alpha near the box.
    layer.setAlphaF(color.alphaF() / steps * 1.6);
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps / 2.0;
        const QRectF r = box.translated(0, offsetY).adjusted(-grow, -grow, grow, grow);
        if (covered.isEmpty()) {
            painter.setBrush(layer);
            painter.drawRoundedRect(r, radius + grow, radius + grow);
            continue;
        }
        // Only the band around the covered part: filling a large panel's whole area nine times was most of its
        // first paint.
        QPainterPath ring;
        ring.addRoundedRect(r, radius + grow, radius + grow);
        ring.addRect(covered);
        painter.fillPath(ring, layer);
    }
    painter.restore();
}

bool isKeyboardFocusReason(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason ||
           reason == Qt::OtherFocusReason || reason == Qt::ActiveWindowFocusReason;
}

QFont fontToFit(QFont font, const QString& text, int width, int smallestPixels) {
    const int natural = QFontMetrics(font).horizontalAdvance(text);
    if (natural <= width || natural <= 0 || font.pixelSize() <= 0) return font;
    font.setPixelSize(std::max(smallestPixels, font.pixelSize() * width / natural));
    // The metrics do not scale exactly with the size: step down while it is still a pixel too wide.
    while (font.pixelSize() > smallestPixels && QFontMetrics(font).horizontalAdvance(text) > width) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

}  // namespace pos
