/*
 * Measures and paints the icon and label itself, without child widgets. The size hint uses
 * labelWidth(), which is capped by the look, while painting uses drawnLabelWidth(), which also
 * considers the width really given. Changes that affect text or size go through refresh(), which
 * brings the spoken name, tooltip, geometry and pixels up to date together.
 */
#include "design_system/components/tone_chip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

ToneChip::ToneChip(const QString& label, StatusTone tone, AppIcon icon, Look look, QWidget* parent)
    : QWidget(parent), _label(label), _tone(tone), _icon(icon), _look(std::move(look)) {
    setFont(_look.font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    a11y::setRole(this, QAccessible::StaticText);
    a11y::setHidesChildren(this, true);
    refresh();
}

void ToneChip::setLabel(const QString& label) {
    // Screens set their chips at every notification; an unchanged one is neither laid out nor drawn again.
    if (label == _label) return;
    _label = label;
    refresh();
}

void ToneChip::setTone(StatusTone tone) {
    if (tone == _tone) return;
    _tone = tone;
    // The tone affects colours alone, so no new layout is needed.
    update();
}

void ToneChip::setIcon(AppIcon icon) {
    if (icon == _icon) return;
    _icon = icon;
    refresh();
}

void ToneChip::setSemanticLabel(const QString& text) {
    _semanticLabel = text;
    refresh();
}

int ToneChip::labelWidth() const {
    const QFontMetricsF fm(_look.font);
    // Rounded up, so a label of 40.2 gets 41 and keeps its last pixels.
    return std::min(static_cast<int>(std::ceil(fm.horizontalAdvance(_label))), _look.maxLabelWidth);
}

int ToneChip::iconPart() const { return _icon == AppIcon::none ? 0 : _look.iconSize + _look.iconGap; }

// A chip laid out wider than it asks (stretched across a panel) draws as much of its label as that width holds.
int ToneChip::drawnLabelWidth() const {
    // With padding 10 + 10, an icon part of 20 and a width of 300, 260 is left. A label of 220
    // under a cap of 180 is then drawn in full.
    const int given = width() - _look.padding.left() - _look.padding.right() - iconPart();
    const int advance = static_cast<int>(std::ceil(QFontMetricsF(_look.font).horizontalAdvance(_label)));
    return std::min(advance, std::max(labelWidth(), given));
}

QString ToneChip::visibleLabel() const {
    // The extra half pixel keeps rounding from cutting a label that just fits.
    return QFontMetricsF(_look.font).elidedText(_label, Qt::ElideRight, drawnLabelWidth() + 0.5);
}

QSize ToneChip::sizeHint() const {
    const QFontMetricsF fm(_look.font);
    const int contentH =
        std::max(static_cast<int>(std::ceil(fm.height())), _icon == AppIcon::none ? 0 : _look.iconSize);
    const QSize s(_look.padding.left() + iconPart() + labelWidth() + _look.padding.right(),
                  _look.padding.top() + contentH + _look.padding.bottom());
    return s.expandedTo(_look.minimum);
}

void ToneChip::paintEvent(QPaintEvent*) {
    const StatusPalette tone = StatusPalette::fromTheme(this, _tone);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // A negative radius becomes half the height: a chip 26 high gets 13.
    const qreal radius = _look.radius < 0 ? box.height() / 2.0 : _look.radius;
    paintBox(p, box, color(tone.background), withOpacity(tone.border, _look.borderOpacity), radius);

    const int labelW = drawnLabelWidth();
    const int contentW = iconPart() + labelW;
    // Icon and label are centred as one group, so spare width is split between both sides.
    qreal x = (width() - contentW) / 2.0;
    const qreal midY = height() / 2.0;
    const QColor fg = color(tone.foreground);
    if (_icon != AppIcon::none) {
        paintIcon(p, QRectF(x, midY - _look.iconSize / 2.0, _look.iconSize, _look.iconSize), _icon, fg);
        x += _look.iconSize + _look.iconGap;
    }
    p.setFont(_look.font);
    p.setPen(fg);
    p.drawText(QRectF(x, 0, labelW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               visibleLabel());
}

void ToneChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width decides whether the label is cut, so the tooltip with the full text is checked
    // again on each resize.
    setToolTip(visibleLabel() != _label ? _label : QString());
}

void ToneChip::refresh() {
    // The name is set explicitly even without a semantic label, because the painted text is in no
    // child widget that could be read instead.
    setAccessibleName(_semanticLabel.trimmed().isEmpty() ? _label : _semanticLabel.trimmed());
    setToolTip(visibleLabel() != _label ? _label : QString());
    updateGeometry();
    update();
}

}  // namespace pos
