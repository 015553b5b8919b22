#include "design_system/components/app_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

constexpr int kWindowInset = 32;
constexpr int kFloor = 280;

// X11 without a compositor paints translucent pixels black; there the dialog stays square and opaque.
bool translucentWindowsWork() { return QGuiApplication::platformName() != QLatin1String("xcb"); }

QMargins shadowMargins(bool translucent) { return translucent ? QMargins(18, 10, 18, 26) : QMargins(); }

}  // namespace

DialogBounds dialogBounds(QSize window, int maxWidth, std::optional<int> maxHeight, QMargins safeArea,
                          QMargins keyboard) {
    const int w = std::max(window.width() - safeArea.left() - safeArea.right() - kWindowInset, kFloor);
    const int h = std::max(
        window.height() - safeArea.top() - safeArea.bottom() - keyboard.top() - keyboard.bottom() - kWindowInset,
        kFloor);
    DialogBounds b;
    b.widest = std::min(maxWidth, w);
    b.narrowest = std::min(b.widest, kFloor);
    b.tallest = maxHeight ? std::min(*maxHeight, h) : h;
    return b;
}

QSize hostWindowSize(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    if (window && window->isWindow() && window->parentWidget()) return window->parentWidget()->window()->size();
    // A shown window given as the parent (the till's main window) is what the dialog opens over; a panel not yet
    // placed in a dialog is a window of its own too, with no size of its own yet.
    if (window && (window != widget || window->isVisible()) && !qobject_cast<const QDialog*>(window)) {
        return window->size();
    }
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize(1024, 768);
}

DialogSizeKeeper::DialogSizeKeeper(QWidget* panel, int maxWidth, std::optional<int> maxHeight)
    : QObject(panel), _panel(panel), _maxWidth(maxWidth), _maxHeight(maxHeight) {
    panel->installEventFilter(this);
}

void DialogSizeKeeper::setLimits(int maxWidth, std::optional<int> maxHeight) {
    _maxWidth = maxWidth;
    _maxHeight = maxHeight;
    apply();
}

DialogBounds DialogSizeKeeper::bounds() const { return dialogBounds(hostWindowSize(_panel), _maxWidth, _maxHeight); }

void DialogSizeKeeper::apply() {
    const DialogBounds b = bounds();
    _panel->setMinimumWidth(b.narrowest);
    _panel->setMaximumWidth(b.widest);
    _panel->setMaximumHeight(b.tallest);
    if (QWidget* window = _panel->window(); window != _panel && window->isVisible()) window->adjustSize();
}

void DialogSizeKeeper::watchHost() {
    QWidget* window = _panel->window();
    QWidget* host = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (host == _host) return;
    if (_host) _host->removeEventFilter(this);
    _host = host;
    if (host) host->installEventFilter(this);
}

bool DialogSizeKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _panel && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
        watchHost();
        apply();
    } else if (watched == _host && event->type() == QEvent::Resize) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}

AppDialog::AppDialog(QWidget* parent) : QDialog(parent), _translucent(translucentWindowsWork()) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    if (_translucent) setAttribute(Qt::WA_TranslucentBackground);
    // An opaque window keeps the dialogs' fill behind the panel's rounded corners, not undefined pixels.
    setProperty("posTranslucent", _translucent);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(shadowMargins(_translucent));
    box->setSizeConstraint(QLayout::SetFixedSize);
    if (parent) applyTheme(this, *themeOf(parent));
}

void AppDialog::setBody(QWidget* body) {
    if (_body) _body->deleteLater();
    _body = body;
    if (body) layout()->addWidget(body);
}

void AppDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        event->accept();  // only a keyboard scope may close on Escape
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (mods == Qt::NoModifier && button && button->isEnabled()) button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppDialog::closeEvent(QCloseEvent* event) {
    if (!_closable) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void AppDialog::paintEvent(QPaintEvent* event) {
    if (!_translucent || !_body) return;
    // The panel's opaque fill covers the shadow inside it, clear of the rounded corners: a redraw in there (a
    // field, a growing list) leaves out the shadow's rings, most of such a redraw.
    constexpr int kCorner = 12;
    const QRect covered = _body->geometry().adjusted(kCorner, kCorner, -kCorner, -kCorner);
    if (covered.contains(event->region().boundingRect())) return;
    QPainter p(this);
    paintSoftShadow(p, _body->geometry(), 12, QColor::fromRgba(0x1A0D1B31), 8, 18, covered);
}

void AppDialog::showEvent(QShowEvent* event) {
    // Buttons answer Enter only while focused; a default button would let any Enter submit.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    const bool placed = event->spontaneous() || testAttribute(Qt::WA_Moved);
    QDialog::showEvent(event);
    if (!placed) centreOverParent();
}

// QDialog moves a dialog up and left by the frame it expects a window to have (10 by 40 px on X11 when it finds
// none); these dialogs have no frame, so they were off centre.
void AppDialog::centreOverParent() {
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host || !host->isVisible()) return;
    QRect placed(QPoint(), size());
    placed.moveCenter(host->geometry().center());
    if (const QScreen* screen = host->screen()) {
        const QRect room = screen->availableGeometry();
        placed.moveLeft(
            std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width() + 1)));
        placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height() + 1)));
    }
    move(placed.topLeft());
    setAttribute(Qt::WA_Moved, false);  // placed for this showing only, as QDialog does
}

}  // namespace pos
