#pragma once

#include <QColor>
#include <QRgb>

namespace pos {

// The 36 semantic colour tokens of a theme, as ARGB values. Widgets paint from these, never from literals.
struct AppSemanticColors {
    QRgb primary = 0;
    QRgb primaryStrong = 0;
    QRgb brandNavy = 0;
    QRgb primarySoft = 0;
    QRgb primaryTint = 0;
    QRgb accent = 0;
    QRgb accentStrong = 0;
    QRgb accentSoft = 0;
    QRgb success = 0;
    QRgb successSoft = 0;
    QRgb warning = 0;
    QRgb warningSoft = 0;
    QRgb danger = 0;
    QRgb dangerSoft = 0;
    QRgb info = 0;
    QRgb infoSoft = 0;
    QRgb stroke = 0;
    QRgb strokeStrong = 0;
    QRgb ink = 0;
    QRgb inkSoft = 0;
    QRgb inkMuted = 0;
    QRgb inkInverse = 0;
    QRgb navUnselected = 0;
    QRgb navSurface = 0;
    QRgb navBackground = 0;
    QRgb navHeaderBackground = 0;
    QRgb navAccent = 0;
    QRgb navDivider = 0;
    QRgb surface = 0;
    QRgb canvas = 0;
    QRgb canvasMuted = 0;
    QRgb surfaceCard = 0;
    QRgb surfaceElevated = 0;
    QRgb surfaceMuted = 0;
    QRgb surfaceTint = 0;
    QRgb background = 0;

    static constexpr int kTokenCount = 36;

    // Each token interpolated per channel at t (0 gives this set, 1 gives `other`); used while themes cross-fade.
    AppSemanticColors lerp(const AppSemanticColors& other, double t) const;

    bool operator==(const AppSemanticColors&) const = default;
};

// Per-channel a + (b - a) * t of alpha, red, green and blue, rounded to the nearest integer.
QRgb lerpRgba(QRgb a, QRgb b, double t);
// The colour with its alpha replaced by `opacity` (0..1) of full.
QColor withOpacity(QRgb color, double opacity);
inline QColor color(QRgb argb) { return QColor::fromRgba(argb); }
// The contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// Of `inkInverse`, `ink` and `canvas`, the text colour that reads best on `background`: the palettes differ in which
// of them is dark (white on the dark palette's light primary is barely legible).
QColor readableTextOn(const QColor& background, const AppSemanticColors& colors);
// Text and glyphs on a filled primary control, and on a filled danger control.
inline QColor onPrimary(const AppSemanticColors& colors) { return readableTextOn(color(colors.primary), colors); }
inline QColor onDanger(const AppSemanticColors& colors) { return readableTextOn(color(colors.danger), colors); }

}  // namespace pos
