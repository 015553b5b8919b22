/*
 * Defines the badge purely as a set of measurements handed to ToneChip, which does the work;
 * look() is static, so it can run before the base exists.
 */
#include "design_system/components/status_badge.h"

namespace pos {

ToneChip::Look StatusBadge::look() {
    ToneChip::Look look;
    look.padding = QMargins(10, 5, 10, 5);
    look.radius = -1;
    look.borderOpacity = 0.28;
    look.iconSize = 16;
    look.iconGap = 4;
    look.font = AppTypography::font(TextRole::labelMedium);
    look.maxLabelWidth = StatusBadge::kMaxLabelWidth;
    return look;
}

StatusBadge::StatusBadge(const QString& label, StatusTone tone, AppIcon icon, QWidget* parent)
    : ToneChip(label, tone, icon, look(), parent) {}

}  // namespace pos
