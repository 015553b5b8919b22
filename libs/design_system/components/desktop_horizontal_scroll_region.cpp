/*
 * Turns the arrow, Home and End keys into animated moves of a scroll area's horizontal bar, and
 * draws a border while the frame has focus. A key press works out a destination, keeps it in
 * _target and lets one animation carry the bar there. The next press starts from _target while
 * that animation runs, so quick presses add up. The scroll area is held by a weak pointer, and
 * without one the keys go on to QWidget.
 */
#include "design_system/components/desktop_horizontal_scroll_region.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/motion.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

DesktopHorizontalScrollRegion::DesktopHorizontalScrollRegion(QWidget* child, QAbstractScrollArea* scrollArea,
                                                             const QString& semanticLabel, int minimumStep,
                                                             QWidget* parent)
    : QWidget(parent), _minimumStep(minimumStep) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(2, 2, 2, 2);  // the focus border
    if (child) box->addWidget(child);
    setFocusPolicy(Qt::StrongFocus);
    a11y::setRole(this, QAccessible::Grouping);
    setAccessibleName(semanticLabel);
    setScrollArea(scrollArea);
}

void DesktopHorizontalScrollRegion::setScrollArea(QAbstractScrollArea* scrollArea) {
    _area = scrollArea;
    // The old animation drives the previous bar, so it goes before a new one is made. With a null
    // area _scroll stays null, which keyPressEvent() checks.
    delete _scroll;
    _scroll = nullptr;
    if (!scrollArea) return;
    _scroll = new QPropertyAnimation(scrollArea->horizontalScrollBar(), "value", this);
    _scroll->setEasingCurve(QEasingCurve::OutCubic);
    _target = scrollArea->horizontalScrollBar()->value();
}

int DesktopHorizontalScrollRegion::scrollStep(int viewportWidth, int minimumStep) {
    // With a minimum of 280, a viewport of 800 gives 400, and one of 400 gives 280 rather than
    // 200.
    return std::max(viewportWidth / 2, minimumStep);
}

void DesktopHorizontalScrollRegion::keyPressEvent(QKeyEvent* event) {
    if (!_area || !_scroll) {
        QWidget::keyPressEvent(event);
        return;
    }
    QScrollBar* bar = _area->horizontalScrollBar();
    const int step = scrollStep(_area->viewport()->width(), _minimumStep);
    // At 0 with a step of 400, a first Right heads for 400 and a second one pressed on the way
    // heads for 800; counting from the bar's passing position would lose part of a step.
    const int from = _scroll->state() == QAbstractAnimation::Running ? _target : bar->value();
    int target = 0;
    switch (event->key()) {
        case Qt::Key_Left:
            target = from - step;
            break;
        case Qt::Key_Right:
            target = from + step;
            break;
        case Qt::Key_Home:
            target = bar->minimum();
            break;
        case Qt::Key_End:
            target = bar->maximum();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Consumed even at either end, so the page around does not scroll instead.
    event->accept();
    _target = std::clamp(target, bar->minimum(), bar->maximum());
    _scroll->stop();
    const int ms = motion::duration(120);
    // Nothing to animate when the duration is 0 or the bar is already there, as with Left at the
    // start.
    if (ms == 0 || _target == bar->value()) {
        bar->setValue(_target);
        return;
    }
    _scroll->setDuration(ms);
    _scroll->setStartValue(bar->value());
    _scroll->setEndValue(_target);
    _scroll->start();
}

void DesktopHorizontalScrollRegion::focusInEvent(QFocusEvent* event) {
    // The border is painted only with focus, so gaining or losing it needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void DesktopHorizontalScrollRegion::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void DesktopHorizontalScrollRegion::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter p(this);
    paintBox(p, rect(), Qt::transparent, color(appColors(this).primary), 5, 2);
}

}  // namespace pos
