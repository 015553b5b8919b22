/*
 * Draws the screens seen before the shell: the splash with its moving bar, and the stop screen
 * shown when the start cannot go on. The splash takes its colours from the theme and lives inside
 * the root window, which feeds it progress texts while the store opens. The stop screen is a
 * window of its own with fixed colours, made by one of two factories that choose title, message
 * and button style. Its Close button ends the event loop that the program entry runs for it.
 */
#include "app/startup_screens.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/motion.h"
#include "design_system/foundation/painting.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/theme/theme_scope.h"
#include "shell/nelbar_branding.h"

namespace pos {

namespace {

// A 220 x 4 bar with a segment running along it: work without a known end.
class IndeterminateBar : public QWidget {
public:
    explicit IndeterminateBar(QWidget* parent) : QWidget(parent) {
        setFixedSize(220, 4);
        a11y::setRole(this, QAccessible::ProgressBar);
        // With motion turned off no animation is made, and the segment rests where _phase starts.
        if (motion::enabled()) {
            auto* run = new QVariantAnimation(this);
            run->setStartValue(0.0);
            run->setEndValue(1.0);
            run->setDuration(1400);
            // A loop count of -1 repeats until the animation is destroyed with the bar, its
            // parent.
            run->setLoopCount(-1);
            connect(run, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                _phase = value.toDouble();
                update();
            });
            run->start();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppSemanticColors& c = appColors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBox(p, rect(), color(c.surfaceMuted), Qt::transparent, 2);
        const qreal segment = width() * 0.35;
        // The segment travels from fully outside the left edge to fully outside the right, so the
        // jump back is not seen. At 220 wide it is 77 long: phase 0 puts its left edge at -77,
        // phase 1 at 220, and the resting 0.3 at about 12.
        const qreal left = -segment + (width() + segment) * _phase;
        p.setClipRect(rect());
        paintBox(p, QRectF(left, 0, segment, height()), color(c.primary), Qt::transparent, 2);
    }

private:
    qreal _phase = 0.3;
};

// The label is made without a parent; the layout it is added to gives it one. An empty colour
// leaves the label's inherited colour in place.
QLabel* plainLabel(const QString& text, int points, bool bold, const QString& colour) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
    if (!colour.isEmpty()) label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return label;
}

}  // namespace

// --- NelbarSplashScreen ---------------------------------------------------------------------------------------------

NelbarSplashScreen::NelbarSplashScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashScreen"));
    a11y::setRole(this, QAccessible::Pane);
    // Assistive technology gets the splash as one element with one name, instead of a logo, two
    // labels and a bar. That is why showProgress has to update the name too.
    a11y::setHidesChildren(this, true);
    setAccessibleName(QStringLiteral("Nelbar POS is preparing the workspace."));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // In a window too small for the content the splash can scroll; otherwise the two stretches
    // keep the column in the middle of the height.
    auto* scroll = plainScrollArea(this, true);
    outer->addWidget(scroll);
    auto* host = new QWidget;
    auto* centre = new QVBoxLayout(host);
    centre->setContentsMargins(20, 20, 20, 20);
    centre->addStretch(1);
    auto* column = new QWidget(host);
    column->setMaximumWidth(520);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(14);
    items->addWidget(new NelbarBrandMark(360, 78, false, column), 0, Qt::AlignHCenter);
    auto* name = new ElidedLabel(QStringLiteral("Nelbar POS"), TextRole::headlineSmall, column);
    name->setRole(TextRole::headlineSmall, 900);
    name->setColorToken(&AppSemanticColors::ink);
    name->setAlignment(Qt::AlignCenter);
    items->addWidget(name);
    _preparing = new ElidedLabel(QStringLiteral("Preparing your workspace\u2026"), TextRole::bodyMedium, column);
    _preparing->setObjectName(QStringLiteral("splashProgress"));
    _preparing->setRole(TextRole::bodyMedium, 700);
    _preparing->setColorToken(&AppSemanticColors::inkMuted);
    _preparing->setAlignment(Qt::AlignCenter);
    items->addWidget(_preparing);
    items->addWidget(new IndeterminateBar(column), 0, Qt::AlignHCenter);
    centre->addWidget(column, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    // The host is handed over once its layout is filled, since a scroll area needs the layout in
    // place before it takes the widget, which it then owns.
    scroll->setWidget(host);
}

void NelbarSplashScreen::showProgress(const QString& text) {
    _preparing->setText(text);
    // The label is hidden from assistive technology, so the new text must also become the splash's
    // own name.
    setAccessibleName(text);
}

// The root window compares this with the next text and skips the repaint when nothing changed,
// which keeps frequent progress steps cheap.
QString NelbarSplashScreen::progressText() const { return _preparing->text(); }

void NelbarSplashScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills the whole widget with the theme's background; the child widgets paint on top of it.
    p.fillRect(rect(), color(appColors(this).background));
}

// --- StartupStopScreen ----------------------------------------------------------------------------------------------

StartupStopScreen::StartupStopScreen(const QString& title, const QString& message, const QString& detail,
                                     bool greenClose)
    : _title(title), _message(message) {
    setWindowTitle(QStringLiteral("Nelbar POS"));
    setAccessibleName(title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("stopCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card, so the white background and rounded corners do not spread to
    // the labels and button inside it.
    card->setStyleSheet(QStringLiteral("#stopCard { background: white; border-radius: 12px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(16);
    column->addWidget(new NelbarBrandMark(320, 72, false, card), 0, Qt::AlignHCenter);
    // The colours are written out because the theme is applied by the root window's constructor,
    // and no root window exists when the program entry shows this screen.
    column->addWidget(plainLabel(title, 20, true, QStringLiteral("#1F2937")));
    column->addWidget(plainLabel(message, 14, false, QStringLiteral("#5F6368")));
    // Without a detail no label is added, so the column has no empty row with its spacing.
    if (!detail.isEmpty()) column->addWidget(plainLabel(detail, 11, false, QStringLiteral("#5F6368")));
    _close = new QPushButton(QStringLiteral("Close"), card);
    _close->setObjectName(QStringLiteral("stopClose"));
    _close->setAccessibleName(QStringLiteral("Close"));
    _close->setMinimumSize(120, 40);
    if (greenClose) {
        // Used for the already-running notice; the configuration screens keep the platform's
        // button style. The focus border is given here because the rule above it removes the
        // normal one.
        _close->setStyleSheet(
            QStringLiteral("QPushButton { background: #1B5E20; color: white; border: none; "
                           "border-radius: 8px; padding: 8px 20px; font-weight: 700; }"
                           "QPushButton:focus { border: 2px solid #A5D6A7; }"));
    }
    // Ends the loop in runStopScreen, so the program returns 0 even though it never reached the
    // shell.
    connect(_close, &QPushButton::clicked, qApp, [] { QApplication::exit(0); });
    column->addWidget(_close, 0, Qt::AlignCenter);
    outer->addWidget(card, 0, Qt::AlignCenter);
    resize(720, 520);
}

StartupStopScreen* StartupStopScreen::alreadyRunning() {
    // Created without a parent, so the caller owns the result; the program entry puts it in a
    // unique_ptr.
    return new StartupStopScreen(QStringLiteral("POS already running"),
                                 QStringLiteral("Another instance of Nelbar POS is already open\non this computer. "
                                                "Close that window first."),
                                 QString(), true);
}

StartupStopScreen* StartupStopScreen::configurationFailure(ConfigurationProblem problem, const QString& detail) {
    // A refused setting has to be corrected by value, while a folder failure is about write
    // access, so the two give different advice. The detail carries the cleaned error text and is
    // shown in small type under the message.
    if (problem == ConfigurationProblem::setting) {
        return new StartupStopScreen(QStringLiteral("Nelbar POS could not use its start-up settings"),
                                     QStringLiteral("Correct the setting named below, then reopen Nelbar POS. No local "
                                                    "data was changed."),
                                     detail, false);
    }
    return new StartupStopScreen(QStringLiteral("Nelbar POS could not open its local workspace"),
                                 QStringLiteral("Check that the application can write to its data folder, then reopen "
                                                "it. No local data was changed."),
                                 detail, false);
}

void StartupStopScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A fixed light grey around the white card, for the same reason as the written-out text
    // colours: it needs no theme.
    p.fillRect(rect(), QColor(0xEE, 0xEF, 0xF1));
}

}  // namespace pos
