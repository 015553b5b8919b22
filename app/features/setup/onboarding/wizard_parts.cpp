/*
 * Builds and paints the widgets of the register's first-run screen: a greeting panel, a tile for a
 * way to set up, a row of numbered steps and a banner for errors. Their owner pushes display state
 * in through setters, and a chosen tile is reported by the clicked signal of its button base. The
 * tile keeps one blocker text that drives its enabled state, wording, colours and height together.
 * The stepper turns a list of labels and a current index into states for its pills and connectors.
 * Colours are looked up in paint code or callbacks instead of being stored.
 */
#include "features/setup/onboarding/wizard_parts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design_system/components/status_badge.h"
#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/painting.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/setup/onboarding/onboarding_rules.h"
#include "features/setup/settings_widgets.h"

namespace pos {

namespace {

BoxStyle panelStyle(const QWidget* self) {
    const AppSemanticColors& c = appColors(self);
    return BoxStyle{color(c.surfaceElevated), color(c.stroke), 10, {}, 0, 0};
}

// The tone is captured by value because the returned callback outlives this call; the palette is
// looked up from the theme each time the callback runs.
IconTile::LookSource toneTile(StatusTone tone) {
    return [tone](const QWidget* self) {
        const StatusPalette p = StatusPalette::fromTheme(self, tone);
        return IconTile::Look{color(p.background), withOpacity(p.border, 0.5), color(p.foreground)};
    };
}

// The brand mark centred in a 56 px circle.
class BrandCircle : public QWidget {
public:
    // The 10 px margins leave 56 - 2 * 10 = 36 px, exactly the size forced on the mark. The circle
    // becomes the mark's parent and so deletes it; a null mark leaves an empty circle.
    BrandCircle(QWidget* mark, QWidget* parent) : QWidget(parent) {
        setFixedSize(56, 56);
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(10, 10, 10, 10);
        if (mark) {
            mark->setParent(this);
            mark->setFixedSize(36, 36);
            box->addWidget(mark, 0, Qt::AlignCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppSemanticColors& c = appColors(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color(c.stroke), 1));
        p.setBrush(color(c.primaryTint));
        // A 1 px pen is centred on its path, so the half-pixel inset puts the outline's outer edge
        // on the widget's edge. Without it half of the stroke would be clipped.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

// --- Welcome panel ---------------------------------------------------------------------------------------------------

OnboardingWelcomePanel::OnboardingWelcomePanel(QWidget* brandMark, QWidget* parent) : SurfaceBox(panelStyle, parent) {
    setObjectName(QStringLiteral("onboardingWelcome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(6);
    column->addWidget(new BrandCircle(brandMark, this), 0, Qt::AlignHCenter);
    auto* title = new ElidedLabel(QStringLiteral("Welcome to Nelbar POS"), TextRole::headlineSmall, this);
    title->setRole(TextRole::headlineSmall, 800);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    title->setMaxLines(2);
    a11y::setRole(title, QAccessible::Heading);
    auto* line =
        new ElidedLabel(QStringLiteral("Set up this register in a few short steps."), TextRole::bodyMedium, this);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    line->setColorToken(&AppSemanticColors::inkSoft);
    line->setMaxLines(2);
    _badges = new BadgeRow(this);
    _note = new ElidedLabel(TextRole::bodySmall, this);
    _note->setColorToken(&AppSemanticColors::inkMuted);
    _note->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    _note->setMaxLines(2);
    column->addWidget(title);
    column->addWidget(line);
    column->addSpacing(4);
    column->addWidget(_badges, 0, Qt::AlignHCenter);
    column->addSpacing(2);
    column->addWidget(_note);
}

void OnboardingWelcomePanel::setStatus(const QString& provisioningLabel, const QString& webAndMobileNote) {
    _badges->setBadges({{QStringLiteral("Works offline"), StatusTone::success, AppIcon::cloudOff},
                        {provisioningLabel, StatusTone::info, AppIcon::cloud}});
    _note->setText(webAndMobileNote);
}

// --- Flow tile
// ---------------------------------------------------------------------------------------------------------

OnboardingFlowTile::OnboardingFlowTile(const Spec& spec, QWidget* parent) : QAbstractButton(parent), _spec(spec) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(spec.title);
    setText(spec.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* icon = new IconTile(spec.icon, 38, 9, 20, toneTile(spec.tone), this);
    auto* texts = new QWidget(this);
    // The button itself has to receive the presses and hover, so the text block and both icons let
    // the mouse through to it.
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    _title = new ElidedLabel(spec.title, TextRole::titleSmall, texts);
    _title->setRole(TextRole::titleSmall, 800);
    _badge = new StatusBadge(spec.badge, spec.tone, AppIcon::none, texts);
    heading->addWidget(_title, 0);
    heading->addWidget(_badge, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    _text = new ElidedLabel(spec.description, TextRole::bodySmall, texts);
    _text->setMaxLines(2);
    // The callback reads the blocker when the colour is asked for, so setBlocker() can switch
    // between muted and danger ink without installing a new source.
    _text->setColorSource([this](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return color(_blocker.isEmpty() ? c.inkMuted : c.danger);
    });
    column->addLayout(heading);
    column->addWidget(_text);
    auto* chevron = new IconTile(AppIcon::chevronRight, 20, 0, 18, [](const QWidget* self) {
        return IconTile::Look{Qt::transparent, Qt::transparent, color(appColors(self).inkMuted)};
    });
    chevron->setParent(this);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(texts, 1);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // Assistive technology gets the tile as one button: its name is the title and its description
    // is the text shown, so the labels inside would only repeat them.
    a11y::setHidesChildren(this, true);
    // The effect is installed once, owned by the tile, and then only switched on and off. While
    // disabled it draws the tile at full opacity.
    _dim = new QGraphicsOpacityEffect(this);
    _dim->setOpacity(kDisabledOpacity);
    _dim->setEnabled(false);
    setGraphicsEffect(_dim);
    setAccessibleDescription(spec.description);
}

void OnboardingFlowTile::setBlocker(const QString& blocker) {
    // Compares the enabled state as well as the text, so a tile whose state no longer matches its
    // blocker is still put right. A new tile given an empty blocker returns here, since the
    // constructor has already shown the description.
    if (blocker == _blocker && isEnabled() == blocker.isEmpty()) return;
    _blocker = blocker;
    setEnabled(blocker.isEmpty());
    _dim->setEnabled(!blocker.isEmpty());
    _text->setText(shownText());
    setAccessibleDescription(shownText());
    setCursor(blocker.isEmpty() ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    // New text can wrap to a different number of lines without the width changing, so no resize
    // event can be relied on to measure it.
    fitHeight();
    update();
}

void OnboardingFlowTile::keyPressEvent(QKeyEvent* event) {
    // Enter chooses the focused tile, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (isEnabled()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// A new width can change the wrapping. Raising the minimum height may cause another resize, but at
// the same width that pass finds the height already set and stops.
void OnboardingFlowTile::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    fitHeight();
}

void OnboardingFlowTile::fitHeight() {
    // The cards above do not pass height-for-width down, so the tile asks for its wrapped height itself.
    const int needed = layout()->totalHeightForWidth(width());
    // Testing for a difference, not just for growth, lets the tile shrink again when a two-line
    // blocker gives way to a one-line description. A result of zero or less is no usable height
    // and leaves the minimum alone.
    if (needed > 0 && needed != minimumHeight()) setMinimumHeight(needed);
}

QString OnboardingFlowTile::shownText() const { return _blocker.isEmpty() ? _spec.description : _blocker; }

QSize OnboardingFlowTile::sizeHint() const { return layout()->sizeHint(); }
QSize OnboardingFlowTile::minimumSizeHint() const { return layout()->minimumSize(); }

void OnboardingFlowTile::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool blocked = !_blocker.isEmpty();
    QColor fill = color(c.surface);
    if (!blocked && (isDown() || underMouse())) fill = color(c.surfaceMuted);
    QColor border = blocked ? withOpacity(c.danger, 0.36) : color(c.stroke);
    paintBox(p, QRectF(rect()), fill, border, 10);
    // The focus ring is drawn last over the finished tile with a transparent fill. It sits 1 px
    // further in, so its radius is 10 - 1 = 9 to keep the corners parallel to the border.
    if (hasFocus()) paintBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), Qt::transparent, color(c.primary), 9, 2);
}

// --- Stepper
// -------------------------------------------------------------------------------------------------------------

OnboardingStepPill::OnboardingStepPill(const QString& label, int number, QWidget* parent)
    : QWidget(parent), _label(label), _number(number) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    a11y::setRole(this, QAccessible::StaticText);
}

// Done wins over current in the spoken text, and paintEvent() likewise draws the check for any
// done pill. setSteps() never passes both as true.
void OnboardingStepPill::setState(bool current, bool done) {
    _current = current;
    _done = done;
    setAccessibleDescription(done      ? QStringLiteral("Step %1, done").arg(_number)
                             : current ? QStringLiteral("Step %1, current").arg(_number)
                                       : QStringLiteral("Step %1").arg(_number));
    update();
}

QSize OnboardingStepPill::sizeHint() const {
    // Measured at weight 800, the heavier of the two that paintEvent() uses, so the hint stays the
    // same when the step becomes current. The hint is the label's width plus 48, and painting
    // takes 28 + 8 + 10 = 46 of that, which leaves the label 2 px to spare.
    const QFont f = AppTypography::font(TextRole::labelMedium, 800);
    return {34 + QFontMetrics(f).horizontalAdvance(_label) + 14, 32};
}

// At 60 px the label has only 60 - 46 = 14 px left and is elided; this lets a narrow row squeeze
// the pills below their hints.
QSize OnboardingStepPill::minimumSizeHint() const { return {60, 32}; }

void OnboardingStepPill::paintEvent(QPaintEvent*) {
    const AppSemanticColors& c = appColors(this);
    const StatusPalette tone = StatusPalette::fromColors(c, StatusTone::success);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool reached = _current || _done;
    const QColor fill = reached ? color(tone.background) : color(c.surfaceElevated);
    const QColor border = reached ? color(tone.border) : color(c.stroke);
    // Half the height as radius gives fully round ends: a 32 px pill has a 31 px box and a radius
    // of 15.5.
    paintBox(p, box, fill, border, box.height() / 2);
    const QRectF circle(6, (height() - 22) / 2.0, 22, 22);
    p.setPen(QPen(reached ? color(tone.border) : color(c.stroke), 1));
    p.setBrush(reached ? color(tone.emphasis) : color(c.surface));
    p.drawEllipse(circle);
    // A done pill keeps the coloured box and circle but its label goes back to muted ink, so only
    // the current step's label stands out.
    const QColor ink = _current ? color(tone.foreground) : color(c.inkMuted);
    if (_done) {
        paintIcon(p, circle.adjusted(3, 3, -3, -3), AppIcon::checkCircle, color(tone.foreground));
    } else {
        p.setFont(AppTypography::font(TextRole::labelSmall, _current ? 800 : 600));
        p.setPen(ink);
        p.drawText(circle, Qt::AlignCenter, QString::number(_number));
    }
    const QFont f = AppTypography::font(TextRole::labelMedium, _current ? 800 : 600);
    p.setFont(f);
    p.setPen(ink);
    const QRectF text(circle.right() + 8, 0, width() - circle.right() - 8 - 10, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(_label, Qt::ElideRight, static_cast<int>(text.width())));
}

namespace {

// The 22 x 2 line between two pills.
class StepConnector : public QWidget {
public:
    explicit StepConnector(QWidget* parent) : QWidget(parent) { setFixedSize(22, 2); }
    void setPassed(bool passed) {
        _passed = passed;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppSemanticColors& c = appColors(this);
        QPainter(this).fillRect(rect(), color(_passed ? c.primary : c.stroke));
    }

private:
    bool _passed = false;
};

}  // namespace

OnboardingStepper::OnboardingStepper(QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              const AppSemanticColors& c = appColors(self);
              return BoxStyle{color(c.surface), color(c.stroke), 10, {}, 0, 0};
          },
          parent) {
    setObjectName(QStringLiteral("onboardingStepper"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    a11y::setRole(this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("Setup steps"));
}

void OnboardingStepper::setSteps(const std::vector<QString>& labels, int current) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Moving between steps of the same flow keeps the pills and only updates their states below;
    // different labels rebuild the whole row.
    if (labels != _labels) {
        // takeAt() hands over the layout item but leaves its widget a child of the stepper, so
        // both need deleting. The widgets go later, from the event loop, and the vectors are
        // cleared at once so that the state loop can't reach a pill waiting for deletion.
        while (QLayoutItem* item = row->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        _pills.clear();
        _connectors.clear();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) {
                auto* connector = new StepConnector(this);
                row->addWidget(connector, 0, Qt::AlignVCenter);
                _connectors.push_back(connector);
            }
            auto* pill = new OnboardingStepPill(labels[i], static_cast<int>(i) + 1, this);
            // Pills share the spare width through stretch 1, while the connectors keep their fixed
            // 22 px.
            row->addWidget(pill, 1);
            _pills.push_back(pill);
        }
        _labels = labels;
    }
    _current = current;
    for (std::size_t i = 0; i < _pills.size(); ++i) {
        const int index = static_cast<int>(i);
        _pills[i]->setState(index == current, index < current);
        // Connector i - 1 joins pills i - 1 and i and is coloured once the pill before it is done.
        // With three steps and current = 1, pill 0 is done, pill 1 is current, the first connector
        // is passed (0 < 1) and the second is not (1 < 1 fails). The cast holds because only
        // StepConnector objects are put in this vector.
        if (i > 0) static_cast<StepConnector*>(_connectors[i - 1])->setPassed(index - 1 < current);
    }
}

// --- Error banner
// ---------------------------------------------------------------------------------------------------------

OnboardingErrorBanner::OnboardingErrorBanner(QWidget* parent)
    : SyncBanner(QStringLiteral("Setup needs attention"), {}, StatusTone::danger, AppIcon::error, false, parent) {
    setObjectName(QStringLiteral("onboardingErrorBanner"));
    hide();
}

void OnboardingErrorBanner::setError(const QString& errorText) {
    const QString shown = onboarding::safeMessage(errorText);
    setContent(QStringLiteral("Setup needs attention"), shown, StatusTone::danger, AppIcon::error);
    setAccessibleName(QStringLiteral("Setup needs attention"));
    setAccessibleDescription(shown);
    // Visibility follows the raw text, not the rewritten one, so an empty error hides the banner
    // whatever safeMessage() makes of it.
    setVisible(!errorText.isEmpty());
}

}  // namespace pos
