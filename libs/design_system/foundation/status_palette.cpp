/*
 * Turns a status tone into its name and into four colours taken from the theme's semantic tokens.
 * fromTheme looks up the tokens for a widget and hands them to fromColors. The coloured tones
 * share one recipe built on a soft and a strong token, while neutral has four tokens of its own.
 */
#include "design_system/foundation/status_palette.h"

#include "design_system/theme/theme_scope.h"

namespace pos {
namespace {

// The emphasis of a coloured tone: 22 % of the way from its soft colour to its strong one.
StatusPalette coloured(QRgb soft, QRgb strong) { return {soft, strong, strong, lerpRgba(soft, strong, 0.22)}; }

}  // namespace

std::string name(StatusTone tone) {
    switch (tone) {
        case StatusTone::neutral:
            return "neutral";
        case StatusTone::info:
            return "info";
        case StatusTone::success:
            return "success";
        case StatusTone::warning:
            return "warning";
        case StatusTone::danger:
            return "danger";
    }
    // Reached only by a value outside the enumerators, which fromColors treats as neutral too.
    return "neutral";
}

std::string toString(StatusTone tone) { return "StatusTone." + name(tone); }

StatusPalette StatusPalette::fromColors(const AppSemanticColors& c, StatusTone tone) {
    switch (tone) {
        case StatusTone::info:
            return coloured(c.infoSoft, c.info);
        case StatusTone::success:
            return coloured(c.successSoft, c.success);
        case StatusTone::warning:
            return coloured(c.warningSoft, c.warning);
        case StatusTone::danger:
            return coloured(c.dangerSoft, c.danger);
        case StatusTone::neutral:
            break;
    }
    // The order is background, foreground, border, emphasis: inkSoft is the text colour here and
    // strokeStrong the border.
    return {c.surfaceMuted, c.inkSoft, c.strokeStrong, c.surfaceTint};
}

StatusPalette StatusPalette::fromTheme(const QWidget* widget, StatusTone tone) {
    return fromColors(appColors(widget), tone);
}

}  // namespace pos
