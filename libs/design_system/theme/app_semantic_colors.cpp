/*
 * Does the arithmetic on theme colours: blending, opacity, contrast and the choice of legible
 * text. A table of member pointers lets a whole token set be blended in one loop, and the choice
 * of text colour rests on the contrast ratio. The functions keep no state.
 */
#include "design_system/theme/app_semantic_colors.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pos {
namespace {

using Token = QRgb AppSemanticColors::*;
// Each token must be listed once. The order is free, since a pointer reads and writes the same
// member in each set.
constexpr Token kTokens[] = {
    &AppSemanticColors::primary,
    &AppSemanticColors::primaryStrong,
    &AppSemanticColors::brandNavy,
    &AppSemanticColors::primarySoft,
    &AppSemanticColors::primaryTint,
    &AppSemanticColors::accent,
    &AppSemanticColors::accentStrong,
    &AppSemanticColors::accentSoft,
    &AppSemanticColors::success,
    &AppSemanticColors::successSoft,
    &AppSemanticColors::warning,
    &AppSemanticColors::warningSoft,
    &AppSemanticColors::danger,
    &AppSemanticColors::dangerSoft,
    &AppSemanticColors::info,
    &AppSemanticColors::infoSoft,
    &AppSemanticColors::stroke,
    &AppSemanticColors::strokeStrong,
    &AppSemanticColors::ink,
    &AppSemanticColors::inkSoft,
    &AppSemanticColors::inkMuted,
    &AppSemanticColors::inkInverse,
    &AppSemanticColors::navUnselected,
    &AppSemanticColors::navSurface,
    &AppSemanticColors::navBackground,
    &AppSemanticColors::navHeaderBackground,
    &AppSemanticColors::navAccent,
    &AppSemanticColors::navDivider,
    &AppSemanticColors::surface,
    &AppSemanticColors::canvas,
    &AppSemanticColors::canvasMuted,
    &AppSemanticColors::surfaceCard,
    &AppSemanticColors::surfaceElevated,
    &AppSemanticColors::surfaceMuted,
    &AppSemanticColors::surfaceTint,
    &AppSemanticColors::background,
};
static_assert(std::size(kTokens) == AppSemanticColors::kTokenCount);
// Fails when a field is added to the struct but not to the count; the check above then ties the
// count to the table.
static_assert(sizeof(AppSemanticColors) == AppSemanticColors::kTokenCount * sizeof(QRgb), "a token is missing");

// Expects t from 0 to 1 and does not clamp it. From 16 to 41 at 0.5 gives 28.5, rounded to 29.
int lerpChannel(int a, int b, double t) { return static_cast<int>(std::lround(a + (b - a) * t)); }

}  // namespace

QRgb lerpRgba(QRgb a, QRgb b, double t) {
    return qRgba(lerpChannel(qRed(a), qRed(b), t), lerpChannel(qGreen(a), qGreen(b), t),
                 lerpChannel(qBlue(a), qBlue(b), t), lerpChannel(qAlpha(a), qAlpha(b), t));
}

QColor withOpacity(QRgb c, double opacity) {
    QColor out = QColor::fromRgba(c);
    // An opacity of 0.36 gives 91.8, stored as 92.
    out.setAlpha(static_cast<int>(std::lround(opacity * 255.0)));
    return out;
}

double contrastRatio(const QColor& a, const QColor& b) {
    // Undoes the sRGB curve, since luminance is a weighted sum of linear light. Alpha plays no
    // part.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const auto luminance = [&](const QColor& c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The larger value goes on top, so argument order does not matter. White on black gives 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextOn(const QColor& background, const AppSemanticColors& colors) {
    QColor best = color(colors.inkInverse);
    for (const QRgb candidate : {colors.ink, colors.canvas}) {
        // The strict comparison lets the earlier colour win a tie, starting with inkInverse.
        if (contrastRatio(color(candidate), background) > contrastRatio(best, background)) best = color(candidate);
    }
    return best;
}

AppSemanticColors AppSemanticColors::lerp(const AppSemanticColors& other, double t) const {
    AppSemanticColors out;
    for (Token token : kTokens) out.*token = lerpRgba(this->*token, other.*token, t);
    return out;
}

}  // namespace pos
