/*
 * Puts a message bar directly into the anchor's window and removes it by timer. show() clears
 * older bars, builds the new one, then assigns its background and duration before making it
 * visible. place() derives the geometry from the window's size and runs again from the event
 * filter whenever the window is resized. The colour is worked out by fill() on demand, so a
 * background assigned after construction still counts.
 */
#include "design_system/components/snack_bar.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"

namespace pos {
namespace {

constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr int kWindowMargin = 24;
// A message longer than this many lines is a fault of its sender; the bar still never covers the window.
constexpr int kMaxLines = 6;

}  // namespace

SnackBar::SnackBar(QWidget* window, const QString& message) : QWidget(window), _message(message) {
    setObjectName(QStringLiteral("snackBar"));
    // Clicks pass through to the controls under the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(message);
    _text = new ElidedLabel(message, TextRole::bodyMedium, this);
    _text->setMaxLines(kMaxLines);
    _text->setAlignment(Qt::AlignCenter);
    // The background is still unset here; reading fill() at call time picks up what show() assigns
    // later.
    _text->setColorSource([this](const QWidget*) { return readableTextOn(fill(), appColors(this)); });
    window->installEventFilter(this);
    place();
}

SnackBar* SnackBar::show(QWidget* anchor, const QString& message, int durationMs, std::optional<QRgb> background) {
    if (!anchor) return nullptr;
    clearAll(anchor);
    auto* bar = new SnackBar(anchor->window(), message);
    bar->_background = background;
    bar->_durationMs = durationMs;
    // The static show() hides the inherited one, so the base class is named.
    bar->QWidget::show();
    bar->raise();
    // With the bar as context object, the timer is dropped if the bar is deleted earlier.
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
    return bar;
}

QList<SnackBar*> SnackBar::visibleIn(QWidget* anchor) {
    return anchor ? anchor->window()->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly) : QList<SnackBar*>{};
}

// A null anchor gives an empty list, so nothing happens.
void SnackBar::clearAll(QWidget* anchor) {
    for (SnackBar* bar : visibleIn(anchor)) {
        bar->hide();
        bar->deleteLater();
    }
}

QStringList SnackBar::shownLines() const { return _text->linesForWidth(_text->width()); }

QColor SnackBar::fill() const { return color(_background.value_or(appColors(this).primaryStrong)); }

void SnackBar::place() {
    QWidget* window = parentWidget();
    // The text is measured in the font it is drawn in, and wraps rather than losing the end of the message.
    const int maxText = std::max(80, window->width() - 2 * kWindowMargin - 2 * kPaddingX);
    // In a window 400 wide the text may take 400 - 48 - 32 = 320. A natural width of 500 wraps at
    // 320, and the bar is 352 wide at x = 24.
    const int textWidth = std::min(_text->naturalWidth(), maxText);
    const int textHeight = _text->heightForWidth(textWidth);
    const QSize size(textWidth + 2 * kPaddingX, textHeight + 2 * kPaddingY);
    setGeometry((window->width() - size.width()) / 2, window->height() - size.height() - kWindowMargin, size.width(),
                size.height());
    _text->setGeometry(kPaddingX, kPaddingY, textWidth, textHeight);
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBox(p, rect(), fill(), Qt::transparent, 7);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace pos
