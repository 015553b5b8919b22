/*
 * Shows one warning message in a box, with an optional info mark beside it. setMessage() sets the
 * text, the accessible description and the visibility together, so the three agree. Colours are
 * passed as functions of a widget rather than as values, so they are looked up in that widget's
 * theme.
 */
#include "design_system/components/dialog_error_banner.h"

#include <QHBoxLayout>

#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

QColor bannerWarningInk(const QWidget* self) {
    return color(StatusPalette::fromTheme(self, StatusTone::warning).foreground);
}

}  // namespace

DialogErrorBanner::DialogErrorBanner(const QString& accessibleName, bool withInfoMark, QWidget* parent)
    : SurfaceBox(
          [](const QWidget* self) {
              const auto palette = StatusPalette::fromTheme(self, StatusTone::warning);
              return BoxStyle{.fill = color(palette.background), .border = color(palette.border), .radius = 10};
          },
          parent) {
    setAccessibleName(accessibleName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    if (withInfoMark) {
        auto* mark = new IconTile(AppIcon::info, 20, 0, 18, [](const QWidget* self) {
            return IconTile::Look{.fill = Qt::transparent, .border = Qt::transparent, .glyph = bannerWarningInk(self)};
        });
        // Top alignment keeps the mark level with the first line when the message runs to three.
        row->addWidget(mark, 0, Qt::AlignTop);
    }
    // Made without a parent: the row belongs to the banner, so adding the label makes the banner
    // its parent.
    _label = new ElidedLabel(TextRole::bodyMedium);
    _label->setMaxLines(3);
    _label->setColorSource(bannerWarningInk);
    row->addWidget(_label, 1);
    hide();
}

QString DialogErrorBanner::message() const { return _label->text(); }

void DialogErrorBanner::setMessage(const QString& message) {
    _label->setText(message);
    setAccessibleDescription(message);
    // Qt opens a shown widget that has no parent as its own window, so place the banner in its
    // dialog first.
    setVisible(!message.isEmpty());
}

}  // namespace pos
