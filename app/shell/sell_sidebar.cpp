/*
 * Hides a navigation panel behind the left edge of a host widget and unfolds it over the page. The
 * handle paints itself and turns pointer, key and focus events into signals; the auto-hide object
 * takes those together with the edge and overlay events caught by its event filter. These inputs
 * set the hover and focus flags and start or cancel two one-shot timers, one for opening and one
 * for closing. What is visible depends on _active and _revealed alone, and a change to either
 * reaches the screen through render().
 */
#include "shell/sell_sidebar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/motion.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

// --- SellSidebarRevealHandle ----------------------------------------------------------------------------------------

SellSidebarRevealHandle::SellSidebarRevealHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sellSidebarRevealHandle"));
    setFixedSize(18, 32);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Navigation"));
    a11y::setRole(this, QAccessible::Button);
    setAccessibleName(QStringLiteral("Open navigation"));
    setAccessibleDescription(QStringLiteral("Reveal the POS navigation sidebar"));
}

void SellSidebarRevealHandle::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tab;
    // QRectF::right() is x plus width, here 18 and not the 17 of an integer QRect, so the path
    // reaches the full widget edge. The left corners stay square against the host's edge; the
    // right ones curve over 8 px, the top line stopping at x = 10 and bending to (18, 8).
    const QRectF r(rect());
    tab.moveTo(r.topLeft());
    tab.lineTo(r.right() - 8, r.top());
    tab.quadTo(r.right(), r.top(), r.right(), r.top() + 8);
    tab.lineTo(r.right(), r.bottom() - 8);
    tab.quadTo(r.right(), r.bottom(), r.right() - 8, r.bottom());
    tab.lineTo(r.bottomLeft());
    tab.closeSubpath();
    p.fillPath(tab, color(c.navBackground));
    paintIcon(p, QRectF(1, 8, 16, 16), AppIcon::chevronRight, color(c.navUnselected));
}

void SellSidebarRevealHandle::enterEvent(QEnterEvent* event) {
    emit entered();
    QWidget::enterEvent(event);
}

void SellSidebarRevealHandle::leaveEvent(QEvent* event) {
    emit left();
    QWidget::leaveEvent(event);
}

void SellSidebarRevealHandle::mouseReleaseEvent(QMouseEvent* event) {
    emit activated();
    QWidget::mouseReleaseEvent(event);
}

// The handled keys return before the base class, whose handler would ignore the event and let it
// travel on to the parent.
void SellSidebarRevealHandle::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Strong focus includes clicks, so a press already emits activated() here and the release can emit
// it again. The repeat does no harm: reveal(true) finds the overlay open and just queues the focus
// move once more.
void SellSidebarRevealHandle::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    emit activated();
}

// --- SellSidebarAutoHide --------------------------------------------------------------------------------------------

SellSidebarAutoHide::SellSidebarAutoHide(QWidget* host, QWidget* overlaySidebar, Hooks hooks)
    : QObject(host), _host(host), _hooks(std::move(hooks)) {
    _edge = new QWidget(host);
    _edge->setObjectName(QStringLiteral("sellSidebarEdge"));
    // Tracking delivers moves with no button held; the event filter needs them to retry an edge
    // entry that was refused while blocked.
    _edge->setMouseTracking(true);
    _edge->installEventFilter(this);
    _handle = new SellSidebarRevealHandle(host);
    connect(_handle, &SellSidebarRevealHandle::entered, this, &SellSidebarAutoHide::handleEntered);
    connect(_handle, &SellSidebarRevealHandle::left, this, &SellSidebarAutoHide::handleLeft);
    connect(_handle, &SellSidebarRevealHandle::activated, this, [this] {
        if (!blocked()) reveal(true);
    });
    _overlay = new QWidget(host);
    _overlay->setObjectName(QStringLiteral("sellSidebarOverlay"));
    _overlay->setFocusPolicy(Qt::ClickFocus);
    _overlay->installEventFilter(this);
    // Reparenting makes the overlay own the sidebar. place() looks it up again as the overlay's
    // first direct child widget, so another child must not be put before it.
    overlaySidebar->setParent(_overlay);
    overlaySidebar->move(0, 0);
    host->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &SellSidebarAutoHide::focusChanged);
    render();
}

SellSidebarAutoHide::~SellSidebarAutoHide() {
    if (qApp) qApp->removeEventFilter(this);
}

// Switching off hides all three parts but leaves _revealed and the timers as they are;
// scheduleInactiveReset() clears them by way of close().
void SellSidebarAutoHide::setActive(bool active) {
    if (_active == active) return;
    _active = active;
    render();
}

bool SellSidebarAutoHide::hasPendingState() const {
    return _revealed || _hovered || _edgeHovered || _focused || _revealTimer.isPending() || _closeTimer.isPending();
}

void SellSidebarAutoHide::place() {
    if (!_host) return;
    const int height = _host->height();
    _edge->setGeometry(0, 0, kEdgeWidth, height);
    _handle->move(0, 5);
    // A finished animation is kept and its current value stays at 224, so a later resize still
    // gets the full width.
    const int width = _unfold ? _unfold->currentValue().toInt() : kOverlayWidth;
    _overlay->setGeometry(0, 0, width, height);
    if (QWidget* sidebar = _overlay->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The sidebar keeps its full 224 px while the overlay around it grows, so it is uncovered
        // by clipping and not laid out anew at each step.
        sidebar->setGeometry(0, 0, kOverlayWidth, height);
    }
}

void SellSidebarAutoHide::render() {
    place();
    _edge->setVisible(_active);
    _handle->setVisible(_active && !_revealed);
    _overlay->setVisible(_active && _revealed);
    if (_active) {
        // The order of the raises matters: the overlay comes last and so covers both the edge zone
        // and the handle.
        _edge->raise();
        _handle->raise();
        _overlay->raise();
    }
    // While open, taps and Escape anywhere in the window are watched; closed, nothing is.
    qApp->removeEventFilter(this);
    if (_active && _revealed) qApp->installEventFilter(this);
}

// A refused entry leaves _edgeHovered false, so the next pointer move in the zone calls this again
// and the delay can start once the block is gone. After an accepted entry, moves do not restart
// the delay: entered at 0 ms and moved at 40 and 80, the overlay still opens at 90.
void SellSidebarAutoHide::edgeEntered() {
    if (_revealed) return;
    if (blocked()) {
        _edgeHovered = false;
        cancelReveal();
        return;
    }
    _edgeHovered = true;
    cancelClose();
    scheduleReveal();
}

void SellSidebarAutoHide::edgeLeft() {
    _edgeHovered = false;
    if (!_revealed) cancelReveal();
}

void SellSidebarAutoHide::handleEntered() {
    if (blocked()) return;
    _hovered = true;
    _edgeHovered = false;
    cancelReveal();
    cancelClose();
    reveal();
}

void SellSidebarAutoHide::handleLeft() {
    // Opening hides the handle, which can itself cause a leave event. By then _hovered speaks for
    // the overlay and must not be cleared from here.
    if (_revealed) return;
    _hovered = false;
    cancelReveal();
}

void SellSidebarAutoHide::overlayEntered() {
    _hovered = true;
    _edgeHovered = false;
    cancelReveal();
    cancelClose();
}

void SellSidebarAutoHide::overlayLeft() {
    _hovered = false;
    scheduleClose();
}

void SellSidebarAutoHide::scheduleReveal() {
    cancelReveal();
    if (_revealed || blocked()) return;
    _revealTimer.start(kRevealDelayMs, [this] {
        // Everything is tested again because the page may have become blocked, or the pointer may
        // have left, during the delay.
        if (!_host || _revealed || blocked() || !_edgeHovered) return;
        reveal();
    });
}

void SellSidebarAutoHide::reveal(bool focusOverlay) {
    cancelReveal();
    cancelClose();
    if (blocked()) return;
    _edgeHovered = false;
    if (!_revealed) {
        _revealed = true;
        delete _unfold;
        _unfold = nullptr;
        const int ms = motion::duration(kUnfoldMs);
        // With a duration of 0 no animation exists and place() uses the full width at once.
        // Otherwise it starts before render(), so the overlay first appears at its narrow start
        // width and does not flash at 224.
        if (ms > 0) {
            _unfold = new QVariantAnimation(this);
            _unfold->setDuration(ms);
            _unfold->setStartValue(8);
            _unfold->setEndValue(kOverlayWidth);
            _unfold->setEasingCurve(QEasingCurve::OutCubic);
            connect(_unfold, &QVariantAnimation::valueChanged, this, [this] { place(); });
            _unfold->start();
        }
        render();
    }
    if (focusOverlay) {
        // Deferred to the event loop so that the overlay is already shown, and the focus or mouse
        // event that led here is finished, before focus moves.
        QTimer::singleShot(0, this, [this] {
            if (_host && _revealed) _overlay->setFocus(Qt::OtherFocusReason);
        });
    }
}

void SellSidebarAutoHide::scheduleClose() {
    cancelReveal();
    cancelClose();
    if (!_revealed) return;
    _closeTimer.start(kCloseDelayMs, [this] {
        // Focus can hold the overlay open after the pointer has gone. Nothing is re-armed here,
        // since focusChanged() schedules a new close when the focus leaves as well.
        if (!_host || _hovered || _focused) return;
        _edgeHovered = false;
        _revealed = false;
        render();
    });
}

void SellSidebarAutoHide::close(bool refocusScan) {
    cancelReveal();
    cancelClose();
    // The flags are cleared before the focus is: clearFocus() triggers focusChanged(), which would
    // start the close timer again if _focused were still set.
    _hovered = false;
    _edgeHovered = false;
    _focused = false;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == _overlay || _overlay->isAncestorOf(focus))) focus->clearFocus();
    if (_revealed) {
        _revealed = false;
        render();
    }
    if (refocusScan) {
        QTimer::singleShot(0, this, [this] {
            if (_host && _hooks.refocusScan) _hooks.refocusScan();
        });
    }
}

// Calls made before the queued check runs are merged into one, and the refocusScan value of the
// first one counts. The mode is read when the check runs, so a layout that has returned to
// auto-hide by then keeps its overlay.
void SellSidebarAutoHide::scheduleInactiveReset(bool refocusScan) {
    if (_resetScheduled) return;
    _resetScheduled = true;
    QTimer::singleShot(0, this, [this, refocusScan] {
        _resetScheduled = false;
        if (!_host) return;
        if (_hooks.autoHideActive && _hooks.autoHideActive()) return;
        close(refocusScan);
    });
}

void SellSidebarAutoHide::resetForNavigation() {
    cancelReveal();
    cancelClose();
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == _overlay || _overlay->isAncestorOf(focus))) focus->clearFocus();
    _revealed = false;
    _hovered = false;
    _edgeHovered = false;
    _focused = false;
    render();
}

void SellSidebarAutoHide::focusChanged(QWidget*, QWidget* now) {
    const bool inside = now && (now == _overlay || _overlay->isAncestorOf(now));
    if (inside && !_focused) {
        _focused = true;
        cancelClose();
    } else if (!inside && _focused) {
        _focused = false;
        if (!_hovered) scheduleClose();
    }
}

// While the overlay is open this filter sits on the application as well as on the single widgets,
// so an overlay event can arrive twice. The handlers allow for that: entering repeats the same
// assignments, and leaving just restarts the close timer.
bool SellSidebarAutoHide::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == _host && type == QEvent::Resize) place();
    if (watched == _edge) {
        if (type == QEvent::Enter) edgeEntered();
        if (type == QEvent::MouseMove && !_edgeHovered && !_revealed) edgeEntered();
        if (type == QEvent::Leave) edgeLeft();
        return false;
    }
    if (watched == _overlay && type == QEvent::Enter) overlayEntered();
    if (watched == _overlay && type == QEvent::Leave) overlayLeft();
    // The application filter sees events for objects of every kind, so the widget test must come
    // before the cast.
    if (!_revealed || !_active || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const bool inOverlay = widget == _overlay || _overlay->isAncestorOf(widget);
    if (type == QEvent::KeyPress && inOverlay && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close(true);
        return true;
    }
    // A tap elsewhere in the window closes the overlay and still reaches what was tapped.
    if (type == QEvent::MouseButtonPress && !inOverlay && _host && widget->window() == _host->window()) {
        // Presses in another window, such as a dialog or a menu, do not get here because their
        // window differs from the host's.
        close(true);
    }
    return false;
}

}  // namespace pos
