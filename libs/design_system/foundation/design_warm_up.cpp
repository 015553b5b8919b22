#include "design_system/foundation/design_warm_up.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <array>
#include <memory>

#include "design_system/components/form_sample.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/tokens/app_typography.h"

namespace pos {
namespace {

constexpr std::array kRoles = {TextRole::headlineLarge, TextRole::headlineMedium, TextRole::headlineSmall,
                               TextRole::titleLarge,    TextRole::titleMedium,    TextRole::titleSmall,
                               TextRole::bodyLarge,     TextRole::bodyMedium,     TextRole::bodySmall,
                               TextRole::labelLarge,    TextRole::labelMedium,    TextRole::labelSmall};
// The weights the pages draw the roles in; each is a font of its own to Qt.
constexpr std::array kWeights = {400, 500, 600, 700, 800, 900};
constexpr int kLastIcon = static_cast<int>(AppIcon::tune);

// Letters, figures and signs of a shop's texts, shaped and drawn once so that their glyphs are cached.
const QString& sampleText() {
    static const QString text =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;-+/()%#&\u2026\u00b7");
    return text;
}

void drawText(const QFont& font) {
    // Wide enough to take the whole line: glyphs outside a painter's clip may be skipped.
    QImage scratch(1200, 48, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter p(&scratch);
    p.setFont(font);
    p.drawText(QPointF(0, 40), sampleText());
}

// The artwork parsed, and drawn once at the size a button's icon has on this screen. Not every size at every
// pixel ratio: that would keep megabytes of drawn icons that no page may ask for.
void drawIcon(AppIcon icon) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    QImage scratch(QSize(24, 24) * dpr, QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(dpr);
    QPainter p(&scratch);
    paintIcon(p, QRectF(0, 0, 24, 24), icon, Qt::black);
}

}  // namespace

DesignWarmUp::DesignWarmUp(QObject* parent) : QObject(parent), _turn(this) {
    for (const TextRole role : kRoles)
        for (const int weight : kWeights)
            _steps.emplace_back([role, weight] { drawText(AppTypography::font(role, weight)); });
    for (int icon = 1; icon <= kLastIcon; ++icon) _steps.emplace_back([icon] { drawIcon(static_cast<AppIcon>(icon)); });
    // Last: it draws with the fonts and icons warmed above. Kept by the steps, so it goes with the warm-up.
    const auto sample = std::make_shared<FormSample>();
    _steps.emplace_back([sample] { sample->make(); });
    _steps.emplace_back([sample] { sample->draw(); });
    _steps.emplace_back([sample] { sample->drop(); });
    // A zero interval times out once the events waiting are handled: input and paints go first.
    _turn.setInterval(0);
    connect(&_turn, &QTimer::timeout, this, &DesignWarmUp::runStep);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { _turn.stop(); });
}

void DesignWarmUp::start() {
    if (_turn.isActive() || isFinished()) return;
    _turn.start();
}

void DesignWarmUp::startAfterFirstPaint(QWidget* widget) { widget->installEventFilter(this); }

bool DesignWarmUp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The first turn comes after the whole paint that this event is part of.
        start();
    }
    return false;
}

void DesignWarmUp::runStep() {
    _steps[_done++]();
    if (!isFinished()) return;
    _turn.stop();
    emit finished();
}

}  // namespace pos
