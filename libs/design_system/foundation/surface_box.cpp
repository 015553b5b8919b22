/*
 * Paints themed boxes and rules that look up their colours at each paint, so a theme change needs
 * only a repaint. SurfaceBox calls its style function, then draws the shadow first and the box
 * over it. Divider keeps a pointer to a token member and reads it from the theme in force.
 */
#include "design_system/foundation/surface_box.h"

#include <QPainter>

#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

SurfaceBox::SurfaceBox(StyleSource style, QWidget* parent) : QWidget(parent), _style(std::move(style)) {}

void SurfaceBox::setStyleSource(StyleSource style) {
    _style = std::move(style);
    update();
}

void SurfaceBox::paintEvent(QPaintEvent*) {
    // `_style` must hold a callable: calling an empty std::function throws.
    const BoxStyle s = _style(this);
    QPainter p(this);
    QRectF box = rect();
    // Only a visible shadow costs rows: with an offset of 4, a widget 100 px high paints a 96 px
    // box, without a shadow the full 100.
    if (s.shadow.alpha() > 0) {
        // The shadow stays inside the widget: the box gives up the rows the shadow falls into.
        box.adjust(0, 0, 0, -s.shadowOffsetY);
        paintSoftShadow(p, box, s.radius, s.shadow, s.shadowOffsetY, s.shadowBlur);
    }
    paintBox(p, box, s.fill, s.border, s.radius);
}

Divider::Divider(QWidget* parent, Qt::Orientation orientation) : QWidget(parent), _token(&AppSemanticColors::stroke) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::setColorToken(QRgb AppSemanticColors::*token) {
    _token = token;
    update();
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color(appColors(this).*_token));
}

}  // namespace pos
