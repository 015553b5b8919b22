/*
 * Paints a checkable button as a switch and wraps it in a settings row. QAbstractButton keeps the
 * checked state and handles input, so the switch itself only draws. The row passes clicks on its
 * own area to the switch, whose signals therefore report every change.
 */
#include "design_system/components/app_switch.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

AppSwitch::AppSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AppSwitch::sizeHint() const { return {48, 28}; }

void AppSwitch::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 48 x 28 the track is 42 x 20 with radius 10; the margin left around it holds the focus
    // ring.
    const QRectF track = QRectF(rect()).adjusted(3, 4, -3, -4);
    const qreal radius = track.height() / 2;
    if (hasFocus()) {
        p.setPen(QPen(color(c.primary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), radius + 2, radius + 2);
    }
    QColor fill = isChecked() ? color(c.primary) : color(c.surfaceMuted);
    QColor border = isChecked() ? color(c.primary) : color(c.strokeStrong);
    // Disabled colours replace the ones chosen above, yet on and off still differ in fill.
    if (!isEnabled()) {
        fill = withOpacity(isChecked() ? c.inkMuted : c.surfaceMuted, 0.5);
        border = withOpacity(c.stroke, 1.0);
    }
    p.setPen(QPen(border, 1.5));
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 6;
    // With a 20 high track the knob is 14 wide and keeps 3 from either end: x is 6 when off and 45
    // - 3 - 14 = 28 when on.
    const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? color(c.inkInverse) : (isEnabled() ? color(c.inkSoft) : color(c.inkMuted)));
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

AppSwitchTile::AppSwitchTile(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new ElidedLabel(title, TextRole::titleSmall);
    heading->setMaxLines(2);
    _subtitle = new ElidedLabel(subtitle, TextRole::bodySmall);
    _subtitle->setMaxLines(3);
    _subtitle->setColorToken(&AppSemanticColors::inkSoft);
    texts->addWidget(heading);
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    _switch = new AppSwitch;
    _switch->setAccessibleName(title);
    row->addWidget(_switch, 0, Qt::AlignVCenter);
    // Must come last: it uses the switch, and the label needs its parent before being made
    // visible, or it would open as a window of its own.
    setSubtitle(subtitle);
}

void AppSwitchTile::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    // A hidden label takes no space, so the title alone is centred against the switch.
    _subtitle->setVisible(!subtitle.isEmpty());
    _switch->setAccessibleDescription(subtitle);
}

void AppSwitchTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _switch->isEnabled() && rect().contains(event->position().toPoint())) {
        // click() toggles and emits like a real press. Clicks on the switch itself are handled
        // there and don't reach this handler, so they toggle once.
        _switch->click();
        _switch->setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace pos
