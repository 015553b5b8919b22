#include "design_system/components/snack_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include "design_system/foundation/painting.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"

namespace pos {

SnackBar::SnackBar(QWidget* window, const QString& message) : QWidget(window), _message(message) {
    setObjectName(QStringLiteral("snackBar"));
    setFont(AppTypography::font(TextRole::bodyMedium));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(message);
    window->installEventFilter(this);
    place();
}

SnackBar* SnackBar::show(QWidget* anchor, const QString& message, int durationMs, std::optional<QRgb> background) {
    if (!anchor) return nullptr;
    clearAll(anchor);
    auto* bar = new SnackBar(anchor->window(), message);
    bar->_background = background;
    bar->QWidget::show();
    bar->raise();
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
    return bar;
}

QList<SnackBar*> SnackBar::visibleIn(QWidget* anchor) {
    return anchor ? anchor->window()->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly) : QList<SnackBar*>{};
}

void SnackBar::clearAll(QWidget* anchor) {
    for (SnackBar* bar : visibleIn(anchor)) {
        bar->hide();
        bar->deleteLater();
    }
}

void SnackBar::place() {
    QWidget* window = parentWidget();
    const QFontMetrics fm(font());
    const int maxWidth = std::max(120, window->width() - 48);
    const int textWidth = std::min(fm.horizontalAdvance(_message), maxWidth - 32);
    const QSize size(textWidth + 32, fm.height() + 28);
    setGeometry((window->width() - size.width()) / 2, window->height() - size.height() - 24, size.width(),
                size.height());
}

void SnackBar::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    paintBox(p, rect(), color(_background.value_or(c.primaryStrong)), Qt::transparent, 7);
    p.setPen(color(c.inkInverse));
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter,
               QFontMetrics(font()).elidedText(_message, Qt::ElideRight, width() - 32));
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace pos
