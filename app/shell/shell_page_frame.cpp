/*
 * Stacks a header bar over one workspace page, cross-fades when the page is exchanged and lays a
 * dim cover over both while the register is busy. setPage puts the new page into the layout, takes
 * the old one out and leaves it floating on top until its fade ends and it is deleted. setBusy
 * makes or reuses the cover, whose showOver and hideAgain work as a pair: the first records the
 * focus and installs an event filter on the application, the second undoes both. The cover lies
 * outside the layout, so setHeader, setPage and resizeEvent keep it on top and at full size by
 * hand.
 */
#include "shell/shell_page_frame.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include "design_system/components/app_header_bar.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/motion.h"
#include "design_system/foundation/retire_widget.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

namespace {

// When motion::duration gives 0, nothing is animated and `done` runs before this returns, so
// callers must cope with a callback that comes at once. Otherwise `done` runs from the animation's
// finished signal; the widget is the context of that connection, so a widget destroyed in mid-fade
// means `done` is not called.
void fade(QWidget* widget, qreal from, qreal to, QEasingCurve::Type curve, std::function<void()> done) {
    const int ms = motion::duration(ShellPageFrame::kFadeMs);
    if (ms == 0) {
        if (done) done();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    // The widget takes ownership of the effect and deletes the one it had, so it carries one
    // opacity effect at a time.
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(ms);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, done = std::move(done)] {
        // Opacity effects cost a repaint of the whole page on every frame; drop it once the fade is over.
        widget->setGraphicsEffect(nullptr);
        if (done) done();
    });
    // A page that has faded in lives on, so without this each fade would leave a finished
    // animation among its children.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// --- BusyScrim ------------------------------------------------------------------------------------------------------

BusyScrim::BusyScrim(const QString& title, const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyScrim"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    _view =
        new OperationalStateView(AppIcon::sync, title, message, StatusTone::info,
                                 OperationalStateView::Options{.compact = true,
                                                               .framed = true,
                                                               .busy = true,
                                                               .liveRegion = true,
                                                               .semanticLabel = title + QStringLiteral(". ") + message},
                                 this);
    layout->addStretch(1);
    layout->addWidget(_view, 0, Qt::AlignCenter);
    layout->addStretch(1);
    // Hidden explicitly, so that showing the frame does not bring the cover up with it; that takes
    // showOver.
    hide();
}

void BusyScrim::showOver() {
    setGeometry(parentWidget()->rect());
    // A repeated call just refreshes the geometry. Going on would record the focus again, and by
    // then it is usually the cover itself that holds it.
    if (isVisible()) return;
    QWidget* focus = QApplication::focusWidget();
    // Focus outside the frame, say in the sidebar, is not recorded, so hideAgain has nothing to
    // give back there.
    _focusBefore = focus && parentWidget()->isAncestorOf(focus) ? focus : nullptr;
    show();
    raise();
    if (window()->isActiveWindow() || _focusBefore) setFocus(Qt::OtherFocusReason);
    // Shortcuts of the page must not fire under the cover either; dialogs opening and closing move the notice.
    qApp->installEventFilter(this);
    placeNotice();
}

// Asks isHidden and not isVisible, so the answer is what placeNotice last chose, even while the
// cover itself is not on screen.
bool BusyScrim::showsNotice() const { return !_view->isHidden(); }

// The notice gives way to a visible modal window other than the cover's own. A frame that itself
// sits in the modal window keeps its notice.
void BusyScrim::placeNotice() {
    const QWidget* modal = QApplication::activeModalWidget();
    _view->setVisible(!(modal && modal != window() && modal->isVisible()));
}

void BusyScrim::hideAgain() {
    if (!isVisible()) return;
    qApp->removeEventFilter(this);
    // Read before hide(), because hiding a widget takes its focus away and the answer would then
    // be false.
    const bool hadFocus = hasFocus();
    hide();
    // Focus goes back only if the cover still had it, so a widget that took it meanwhile keeps it.
    // The QPointer is null if the remembered widget was deleted while the command ran.
    if (hadFocus && _focusBefore && _focusBefore->isVisible()) _focusBefore->setFocus(Qt::OtherFocusReason);
    _focusBefore = nullptr;
}

void BusyScrim::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor scrim = QColor::fromRgba(themeOf(this)->scrim());
    // Replaces the alpha of the theme's colour, so the page shows through a 16 % layer in any
    // theme.
    scrim.setAlphaF(0.16);
    p.fillRect(rect(), scrim);
}

// Returning true without QWidget::event also stops Tab: Qt moves the focus from there on a key
// press, so Tab cannot carry it off the cover to a page control. Accepting the event keeps it from
// passing on to the parent.
bool BusyScrim::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
    }
}

// Installed on the application, this sees the events of all its objects and has to pick.
// isAncestorOf does not reach across window borders, so the first test matches widgets of this
// frame and leaves alone a dialog opened from one of its pages.
bool BusyScrim::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && parentWidget()->isAncestorOf(widget)) return true;
    }
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Asked again once the event is through: the window's modal state follows the show or hide.
        if (widget && widget->isWindow() && widget != window()) {
            QTimer::singleShot(0, this, [self = QPointer<BusyScrim>(this)] {
                if (self && self->isVisible()) self->placeNotice();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- ShellPageFrame -------------------------------------------------------------------------------------------------

ShellPageFrame::ShellPageFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shellPageFrame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _pageHost = new QWidget(this);
    _pageHost->setObjectName(QStringLiteral("shellPageHost"));
    // The page takes the room the frame has and never sets the window's height: a page just built answers heights
    // for widths it is not shown at, and those grew the window past the bottom of a 600 high screen.
    _pageHost->setMinimumHeight(1);
    auto* pageLayout = new QVBoxLayout(_pageHost);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_pageHost, 1);
}

void ShellPageFrame::setHeader(QWidget* header, QWidget* statusBar, bool compact) {
    // The same two widgets again: passing on the compact flag is enough, and the bar with its
    // controls stays as it is.
    if (_headerBar && header == _header && statusBar == _statusBar) {
        _headerBar->setCompact(compact);
        return;
    }
    if (_headerBar) {
        // The status bar lives on; only the header bar around it is replaced.
        if (_statusBar) _statusBar->setParent(nullptr);
        if (_header && _header != header) {
            _header->hide();
            _header->deleteLater();
        }
        // A page change may be asked for from inside the old bar's own controls.
        retireWidget(_headerBar);
    }
    _header = header;
    _statusBar = statusBar;
    _headerBar = new AppHeaderBar(header, statusBar, nullptr, compact, this);
    // Position 0 keeps the bar above the page host, which the constructor has already put into the
    // column.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, _headerBar);
    // A newly made child is stacked above its siblings, so a cover that is up would otherwise end
    // up behind the new bar.
    if (_scrim) _scrim->raise();
}

void ShellPageFrame::setPage(int pageIndex, QWidget* page) {
    // Compared by widget and not by index: a page rebuilt for the same destination is exchanged
    // and faded like any other.
    if (page == _page) return;
    QWidget* previous = _page;
    _page = page;
    _pageIndex = pageIndex;
    // Adding the page to this layout makes the host its parent, which is how the frame comes to
    // own it.
    _pageHost->layout()->addWidget(page);
    if (previous) {
        // Out of the layout, the old page keeps its last geometry and the new one gets the whole
        // area; left in, the two would share the height during the fade.
        _pageHost->layout()->removeWidget(previous);
        fadeOut(previous);
    }
    page->show();
    // The first page appears at once, as there is nothing to fade from.
    if (previous) fade(page, 0.0, 1.0, QEasingCurve::OutCubic, nullptr);
    if (_scrim) _scrim->raise();
}

void ShellPageFrame::fadeOut(QWidget* page) {
    // The old page stays on top of the new one until it has faded, then goes; it takes no input meanwhile.
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The attribute above stops just the mouse; disabling the page stops keys as well.
    page->setEnabled(false);
    page->raise();
    QPointer<QWidget> guard(page);
    fade(page, 1.0, 0.0, QEasingCurve::InCubic, [guard] {
        if (guard) guard->deleteLater();
    });
    // With no animation the callback has already run and the page merely waits for its deletion.
    // It was raised at full opacity, so until then it would hide the new page.
    if (guard && motion::duration(kFadeMs) == 0) guard->hide();
}

void ShellPageFrame::setBusy(bool busy, const QString& title, const QString& message) {
    if (!busy) {
        if (_scrim) _scrim->hideAgain();
        return;
    }
    // The cover gets its texts when it is constructed, so other words need a new one. With the
    // same words the existing cover stays, together with the focus it has recorded.
    if (!_scrim || _scrim->view()->titleLabel()->text() != title || _scrim->view()->messageLabel()->text() != message) {
        delete _scrim;
        _scrim = new BusyScrim(title, message, this);
    }
    _scrim->setAccessibleName(title + QStringLiteral(". ") + message);
    _scrim->showOver();
}

// isVisible also depends on the parents, so this is false while the frame itself is not shown.
bool ShellPageFrame::isBusy() const { return _scrim && _scrim->isVisible(); }

void ShellPageFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color(appColors(this).background));
}

void ShellPageFrame::resizeEvent(QResizeEvent* event) {
    // No layout manages the cover, so without this a window enlarged during a command would leave
    // a strip of the page uncovered.
    if (_scrim) _scrim->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace pos
