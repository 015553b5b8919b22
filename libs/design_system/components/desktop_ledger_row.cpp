/*
 * Paints a row from a few flags and turns clicks and keys into one action. Changes of selection,
 * tone, action, hover, focus or palette end in lookChanged(), which fades the background from the
 * colour held in _painted to the one targetBackground() gives. paintEvent() fills that background
 * and asks edges() for the lines at the sides, which change at once without a fade. Mouse and
 * keyboard both end in activate().
 */
#include "design_system/components/desktop_ledger_row.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/motion.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

DesktopLedgerRow::DesktopLedgerRow(QWidget* child, const QString& semanticLabel, QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->setSpacing(0);
    if (child) box->addWidget(child);
    // Made before the setters below, because setInsets() ends in lookChanged(), which uses the
    // animation.
    _fade = new QVariantAnimation(this);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _painted = v.value<QColor>();
        update();
    });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    a11y::setRole(this, QAccessible::Grouping);
    setSemanticLabel(semanticLabel);
    setMinHeight(46);
    setInsets(_insets);
    _painted = targetBackground();
}

void DesktopLedgerRow::setOnActivate(std::function<void()> action) {
    _onActivate = std::move(action);
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Also updates the accessible role: with an empty action the row turns back from a button into
    // a group.
    lookChanged();
}

void DesktopLedgerRow::setSemanticLabel(const QString& label) { setAccessibleName(label); }

void DesktopLedgerRow::setSelected(bool selected) {
    _selected = selected;
    a11y::setSelected(this, selected);
    lookChanged();
}

void DesktopLedgerRow::setTone(std::optional<StatusTone> tone) {
    _tone = tone;
    // The left margin depends on whether there is a tone, so the insets are applied again; that
    // call also refreshes the look.
    setInsets(_insets);
}

void DesktopLedgerRow::setMinHeight(int height) { setMinimumHeight(height); }

void DesktopLedgerRow::setInsets(const QMargins& insets) {
    // With insets of 12, 8, 12, 8 the left margin is 12 + 3 = 15 with a tone and 12 + 2 = 14
    // without one; the top is 8 + 1 = 9.
    _insets = insets;
    // Room for the widest edge each side can take, so the cells do not shift when the look changes.
    layout()->setContentsMargins(insets.left() + (_tone ? 3 : 2), insets.top() + 1, insets.right() + 1,
                                 insets.bottom() + 1);
    lookChanged();
}

void DesktopLedgerRow::setBorderRadius(qreal radius) {
    _radius = radius;
    update();
}

void DesktopLedgerRow::setShowDivider(bool show) {
    _showDivider = show;
    update();
}

QColor DesktopLedgerRow::targetBackground() const {
    const AppSemanticColors& c = appColors(this);
    // The first match wins: selection hides the focus tint, and focus hides hover. Hover counts
    // only with an action, so a plain row does not look clickable.
    if (_selected) return color(c.primaryTint);
    if (_focusLook) return withOpacity(c.primarySoft, 0.48);
    if (_hovered && isInteractive()) return color(c.surfaceTint);
    return color(c.surfaceElevated);
}

DesktopLedgerRow::Edges DesktopLedgerRow::edges() const {
    const AppSemanticColors& c = appColors(this);
    Edges e;
    // The tone keeps the left edge even while the row has the focus look, so focus does not hide a
    // status.
    if (_tone) {
        e.left = {3, color(StatusPalette::fromTheme(this, *_tone).border)};
    } else if (_focusLook) {
        e.left = {2, color(c.primary)};
    } else {
        // One device pixel: at a pixel ratio of 2 this is 0.5 logical pixels.
        e.left = {1.0 / devicePixelRatioF(), color(c.stroke)};
    }
    if (_focusLook) {
        e.top = e.right = e.bottom = {1, color(c.primary)};
    } else if (_showDivider) {
        e.bottom = {1, color(c.stroke)};
    }
    return e;
}

void DesktopLedgerRow::activate() {
    if (!_onActivate) return;
    // Listeners hear the signal before the action runs; without an action neither happens.
    emit activated();
    _onActivate();
}

void DesktopLedgerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, _radius > 0);
    const QRectF r = rect();
    QPainterPath clip;
    clip.addRoundedRect(r, _radius, _radius);
    p.setClipPath(clip);
    // Between fades the look of the moment: a theme change that reached no row as a palette change still shows.
    p.fillRect(r, _fade->state() == QAbstractAnimation::Running ? _painted : targetBackground());
    const Edges e = edges();
    if (e.top.width > 0) p.fillRect(QRectF(r.left(), r.top(), r.width(), e.top.width), e.top.color);
    if (e.right.width > 0)
        p.fillRect(QRectF(r.right() + 1 - e.right.width, r.top(), e.right.width, r.height()), e.right.color);
    if (e.bottom.width > 0) {
        p.fillRect(QRectF(r.left(), r.bottom() + 1 - e.bottom.width, r.width(), e.bottom.width), e.bottom.color);
    }
    // Drawn last, so the left stripe covers the corner it shares with the top line.
    if (e.left.width > 0) p.fillRect(QRectF(r.left(), r.top(), e.left.width, r.height()), e.left.color);
}

void DesktopLedgerRow::enterEvent(QEnterEvent* event) {
    _hovered = true;
    lookChanged();
    QWidget::enterEvent(event);
}

void DesktopLedgerRow::leaveEvent(QEvent* event) {
    _hovered = false;
    _pressed = false;
    lookChanged();
    QWidget::leaveEvent(event);
}

void DesktopLedgerRow::focusInEvent(QFocusEvent* event) {
    // The focused look is for keyboard use; a click focuses the row without it.
    _focusLook = isKeyboardFocusReason(event->reason());
    lookChanged();
    QWidget::focusInEvent(event);
}

void DesktopLedgerRow::focusOutEvent(QFocusEvent* event) {
    _focusLook = false;
    lookChanged();
    QWidget::focusOutEvent(event);
}

void DesktopLedgerRow::keyPressEvent(QKeyEvent* event) {
    const bool activationKey =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (activationKey && event->modifiers() == Qt::NoModifier && isInteractive()) {
        activate();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DesktopLedgerRow::mousePressEvent(QMouseEvent* event) {
    // Remembers that the press began here, so a release without such a press does not activate the
    // row.
    _pressed = event->button() == Qt::LeftButton && isInteractive();
    QWidget::mousePressEvent(event);
}

void DesktopLedgerRow::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press even when the pointer has moved off
    // it, so the position is checked; dragging out before letting go cancels the click.
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    if (click) activate();
    QWidget::mouseReleaseEvent(event);
}

void DesktopLedgerRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours come from the theme, so a palette change needs a new target.
    if (event->type() == QEvent::PaletteChange) lookChanged();
}

void DesktopLedgerRow::lookChanged() {
    a11y::setRole(this, isInteractive() ? QAccessible::Button : QAccessible::Grouping);
    const QColor target = targetBackground();
    _fade->stop();
    const int ms = motion::duration(200);
    // A row that is not visible takes its colour at once, so it does not fade when it is shown
    // later.
    if (ms == 0 || !isVisible()) {
        _painted = target;
        update();
        return;
    }
    _fade->setDuration(ms);
    // Starts from the last colour reached, so a change in the middle of a fade carries on from
    // there without a jump.
    _fade->setStartValue(_painted);
    _fade->setEndValue(target);
    _fade->start();
}

}  // namespace pos
