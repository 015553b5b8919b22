/*
 * Gives a tone chip the fixed look of a toolbar count; Options varies only the icon, padding,
 * minimum size and spoken label.
 */
#include "design_system/components/desktop_toolbar_count.h"

namespace pos {
namespace {

// A free function, because the look is an argument to the base constructor and is needed before
// the object is built.
ToneChip::Look countLook(const DesktopToolbarCount::Options& o) {
    ToneChip::Look look;
    look.padding = o.insets;
    look.radius = 7;
    look.borderOpacity = 0.58;
    look.iconSize = 15;
    look.iconGap = 5;
    look.font = AppTypography::font(TextRole::labelMedium, 800);
    look.minimum = o.minimum;
    return look;
}

}  // namespace

DesktopToolbarCount::DesktopToolbarCount(const QString& label, StatusTone tone, QWidget* parent)
    : DesktopToolbarCount(label, tone, Options{}, parent) {}

DesktopToolbarCount::DesktopToolbarCount(const QString& label, StatusTone tone, const Options& options, QWidget* parent)
    : ToneChip(label, tone, options.icon, countLook(options), parent) {
    setSemanticLabel(options.semanticLabel);
}

}  // namespace pos
