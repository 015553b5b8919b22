/*
 * Builds a centred card of tile, title, message and optional action, and keeps its spoken name in
 * step with its text. The constructor lays out empty labels and then fills them through setContent
 * and setBusy, the same calls that later change the view. setContent ends in refreshAnnouncement,
 * which renames the widget for assistive technology and, for a live region, can also send an
 * event. Tone and options are stored first, because the tile's colours and the announcement read
 * them.
 */
#include "design_system/components/operational_state_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design_system/foundation/accessibility.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

OperationalStateView::OperationalStateView(AppIcon icon, const QString& title, const QString& message, StatusTone tone,
                                           QWidget* parent)
    : OperationalStateView(icon, title, message, tone, Options{}, parent) {}

OperationalStateView::OperationalStateView(AppIcon icon, const QString& title, const QString& message, StatusTone tone,
                                           const Options& options, QWidget* parent)
    : QWidget(parent), _tone(tone), _options(options) {
    const bool compact = options.compact;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The flag is copied into the function, which may outlive the options reference; the colours
    // are looked up at each call, not stored.
    _card = new SurfaceBox(
        [framed = options.framed](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            if (!framed) return BoxStyle{};
            return BoxStyle{color(c.surfaceElevated), color(c.stroke), 7, {}, 0, 0};
        },
        this);
    // The cap makes a long message wrap: when compact, 340 less a margin of 12 on each side leaves
    // the text at most 316.
    _card->setMaximumWidth(compact ? 340 : 430);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(compact ? 12 : 20, compact ? 14 : 24, compact ? 12 : 20, compact ? 14 : 24);
    column->setSpacing(0);

    _tile = new IconTile(
        icon, compact ? 36 : 44, 7, compact ? 18 : 22,
        [this](const QWidget* self) {
            const StatusPalette p = StatusPalette::fromTheme(self, _tone);
            return IconTile::Look{color(p.background), withOpacity(p.border, 0.45), color(p.foreground)};
        },
        _card);
    _title = new ElidedLabel(compact ? TextRole::titleSmall : TextRole::titleMedium, _card);
    _title->setRole(compact ? TextRole::titleSmall : TextRole::titleMedium, 800);
    _title->setMaxLines(3);
    _title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _message = new ElidedLabel(TextRole::bodySmall, _card);
    _message->setTextFont(AppTypography::font(TextRole::bodySmall), 1.35);
    _message->setColorToken(&AppSemanticColors::inkMuted);
    _message->setMaxLines(8);
    _message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    column->addWidget(_tile, 0, Qt::AlignHCenter);
    column->addSpacing(compact ? 10 : 14);
    column->addWidget(_title);
    column->addSpacing(4);
    column->addWidget(_message);
    // Adding the action to the column makes it a child of the card. The gap above it comes only
    // with an action, so a card without one keeps even margins.
    if (options.action) {
        column->addSpacing(compact ? 12 : 16);
        column->addWidget(options.action, 0, Qt::AlignHCenter);
    }
    // Centred between stretches rather than by alignment: an aligned item is asked its height for the whole width,
    // so a message that wraps within the card's narrower width would be cut to one line.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(_card);
    row->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    // The role goes first: setContent can already send the name event, and a live region should be
    // an alert by then.
    a11y::setRole(this, options.liveRegion ? QAccessible::AlertMessage : QAccessible::Grouping);
    setContent(icon, title, message);
    setBusy(options.busy);
}

void OperationalStateView::setContent(AppIcon icon, const QString& title, const QString& message) {
    _tile->setIcon(icon);
    _title->setText(title);
    _message->setText(message);
    refreshAnnouncement();
}

void OperationalStateView::setBusy(bool busy) {
    _options.busy = busy;
    _tile->setBusy(busy, _options.compact ? 18 : 22);
}

bool OperationalStateView::isBusy() const { return _tile->isBusy(); }

QString OperationalStateView::announcement() const {
    // A semantic label replaces the text entirely, so a later setContent changes what is seen but
    // not the spoken name.
    if (!_options.semanticLabel.isEmpty()) return _options.semanticLabel;
    return _title->text() + QStringLiteral(". ") + _message->text();
}

void OperationalStateView::refreshAnnouncement() {
    setAccessibleName(announcement());
    // Without an active assistive client no event is built; the name set above is still there to
    // be read later.
    if (_options.liveRegion && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

namespace {
// The base class takes its options before the derived constructor's body runs, so they are filled
// in by a function.
OperationalStateView::Options emptyOptions(bool compact) {
    OperationalStateView::Options o;
    o.compact = compact;
    return o;
}
}  // namespace

EmptyStateView::EmptyStateView(AppIcon icon, const QString& title, const QString& message, bool compact,
                               QWidget* parent)
    : OperationalStateView(icon, title, message, StatusTone::info, emptyOptions(compact), parent) {}

}  // namespace pos
