/*
 * Shows a notice whose colours come from callbacks that read the current tone, so a tone change
 * needs a repaint but no rebuilding. setContent() stores the tone and texts and composes the
 * spoken name. relayout() switches measurements, text roles and visibility between the two forms,
 * then calls setContent() again because the spoken name depends on the form.
 */
#include "design_system/components/sync_banner.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/theme/theme_scope.h"

namespace pos {

SyncBanner::SyncBanner(const QString& title, const QString& message, StatusTone tone, AppIcon icon, bool compact,
                       QWidget* parent)
    : SurfaceBox(
          [this](const QWidget* self) {
              // The callback reads _tone, which is initialised after the base class, so it must
              // not be called while the base is being constructed.
              const StatusPalette p = StatusPalette::fromTheme(self, _tone);
              return BoxStyle{color(p.background), withOpacity(p.border, 0.3), 7, {}, 0, 0};
          },
          parent),
      _tone(tone),
      _compact(compact) {
    auto* row = new QHBoxLayout(this);
    _tile = new IconTile(icon, 34, 5, 18, [this](const QWidget* self) {
        const StatusPalette p = StatusPalette::fromTheme(self, _tone);
        // The full form sits the icon on an emphasis tile; the compact form shows the bare glyph.
        return IconTile::Look{_compact ? QColor(Qt::transparent) : color(p.emphasis), QColor(Qt::transparent),
                              color(p.foreground)};
    });
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _title = new ElidedLabel(TextRole::labelLarge, texts);
    _title->setColorSource(
        [this](const QWidget* self) { return color(StatusPalette::fromTheme(self, _tone).foreground); });
    // The gap is a widget of its own so that relayout() can hide it together with the message.
    _messageGap = new QWidget(texts);
    _messageGap->setFixedHeight(4);
    _message = new ElidedLabel(TextRole::bodySmall, texts);
    _message->setMaxLines(6);
    column->addWidget(_title);
    column->addWidget(_messageGap);
    column->addWidget(_message);
    row->addWidget(_tile, 0, Qt::AlignTop);
    row->addWidget(texts, 1);
    setContent(title, message, tone, icon);
    relayout();
}

void SyncBanner::setContent(const QString& title, const QString& message, StatusTone tone, AppIcon icon) {
    _tone = tone;
    _tile->setIcon(icon);
    _title->setText(title);
    _message->setText(message);
    // "Saved" with "All done" is spoken as "Saved. All done" in the full form and as "Saved" in
    // the compact one. A message of spaces is left out as well.
    setAccessibleName(_compact || message.trimmed().isEmpty() ? title : title + QStringLiteral(". ") + message);
    update();
}

void SyncBanner::setCompact(bool compact) {
    _compact = compact;
    relayout();
}

void SyncBanner::relayout() {
    // The cast relies on the constructor having installed a QHBoxLayout; another layout type there
    // must be changed here too.
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (_compact) {
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        _tile->setGeometrySpec(14, 0, 14);
        _title->setRole(TextRole::labelSmall, 600);
        _title->setMaxLines(1);
        // A single line is centred on its icon; the full form keeps the icon at the top beside
        // several lines.
        row->setAlignment(_tile, Qt::AlignVCenter);
    } else {
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        _tile->setGeometrySpec(34, 5, 18);
        _title->setRole(TextRole::labelLarge);
        _title->setMaxLines(2);
        row->setAlignment(_tile, Qt::AlignTop);
    }
    _message->setVisible(!_compact);
    _messageGap->setVisible(!_compact);
    // Passes the current values back in, to recompute the accessible name for the new form.
    setContent(_title->text(), _message->text(), _tone, _tile->icon());
    updateGeometry();
}

}  // namespace pos
