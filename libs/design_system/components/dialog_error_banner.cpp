#include "design_system/components/dialog_error_banner.h"

#include <QHBoxLayout>

#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/theme/app_semantic_colors.h"

namespace pos {
namespace {

QColor warningInk(const QWidget* self) { return color(StatusPalette::fromTheme(self, StatusTone::warning).foreground); }

}  // namespace

DialogErrorBanner::DialogErrorBanner(const QString& accessibleName, QWidget* parent)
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
    row->addWidget(new IconTile(AppIcon::info, 20, 0, 18,
                                [](const QWidget* self) {
                                    return IconTile::Look{Qt::transparent, Qt::transparent, warningInk(self)};
                                }),
                   0, Qt::AlignTop);
    _label = new ElidedLabel(TextRole::bodyMedium);
    _label->setMaxLines(3);
    _label->setColorSource(warningInk);
    row->addWidget(_label, 1);
    hide();
}

void DialogErrorBanner::setMessage(const QString& message) {
    _label->setText(message);
    setAccessibleDescription(message);
    setVisible(!message.isEmpty());
}

QString DialogErrorBanner::message() const { return _label->text(); }

}  // namespace pos
