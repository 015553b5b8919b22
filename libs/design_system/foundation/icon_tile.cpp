/*
 * Paints an icon on a rounded box and swaps the glyph for a turning arc while busy. The tile asks
 * its look source for colours at each paint, and the spinner's colour comes from the same source,
 * so both follow a theme or look change. The spinner is a child made on the first busy call and
 * then reused; showing and hiding it starts and stops its timer.
 */
#include "design_system/foundation/icon_tile.h"

#include <QPainter>
#include <QTimerEvent>

#include "design_system/foundation/motion.h"
#include "design_system/foundation/painting.h"

namespace pos {

IconTile::IconTile(AppIcon icon, int size, qreal radius, int glyphSize, LookSource look, QWidget* parent)
    : QWidget(parent), _icon(icon), _radius(radius), _glyphSize(glyphSize), _look(std::move(look)) {
    setFixedSize(size, size);
}

void IconTile::setIcon(AppIcon icon) {
    _icon = icon;
    update();
}

void IconTile::setGeometrySpec(int size, qreal radius, int glyphSize) {
    setFixedSize(size, size);
    _radius = radius;
    _glyphSize = glyphSize;
    update();
}

void IconTile::setLookSource(LookSource look) {
    _look = std::move(look);
    update();
}

void IconTile::setBusy(bool busy, int spinnerSize) {
    if (busy && !_spinner) {
        // Reads _look when painting rather than copying it, so a later setLookSource() reaches the
        // spinner too.
        _spinner = new ProgressSpinner([this](const QWidget*) { return _look(this).glyph; }, 2.2, this);
    }
    if (_spinner) {
        _spinner->setFixedSize(spinnerSize, spinnerSize);
        _spinner->move((width() - spinnerSize) / 2, (height() - spinnerSize) / 2);
        _spinner->setVisible(busy);
    }
    update();
}

// Tests the spinner's own hidden flag: isVisible() would be false while the tile's window is not
// shown.
bool IconTile::isBusy() const { return _spinner && !_spinner->isHidden(); }

void IconTile::paintEvent(QPaintEvent*) {
    const Look look = _look(this);
    QPainter p(this);
    paintBox(p, rect(), look.fill, look.border, _radius);
    if (isBusy()) return;
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF glyph((width() - _glyphSize) / 2.0, (height() - _glyphSize) / 2.0, _glyphSize, _glyphSize);
    paintIcon(p, glyph, _icon, look.glyph);
}

void IconTile::resizeEvent(QResizeEvent*) {
    if (_spinner) _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

ProgressSpinner::ProgressSpinner(ColorSource color, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), _color(std::move(color)), _stroke(strokeWidth) {
    setAccessibleName(QStringLiteral("Working"));
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color(this), _stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the stroke lies outside the arc's path; a stroke of 2.2 gives an inset of 1.6 and stays
    // inside the widget.
    const qreal inset = _stroke / 2.0 + 0.5;
    // Qt counts angles in sixteenths of a degree, anticlockwise, so the minus sign turns the
    // three-quarter arc clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent*) {
    // At 6 degrees every 16 ms a turn takes 60 ticks, about a second. With motion off the arc is
    // drawn still.
    if (motion::enabled() && !_timer) _timer = startTimer(16);
}

void ProgressSpinner::hideEvent(QHideEvent*) {
    if (_timer) killTimer(_timer);
    _timer = 0;
}

void ProgressSpinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != _timer) return;
    _angle = (_angle + 6) % 360;
    update();
}

}  // namespace pos
