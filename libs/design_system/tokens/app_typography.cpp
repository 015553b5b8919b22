/*
 * Holds the type scale and turns a role into a QFont. The style table supplies size, weight and
 * spacing, and the font functions all end in the four-argument overload, which lets positive
 * arguments replace the table's size and weight. Line height stays in TextStyle, as the fonts
 * built here do not carry it.
 */
#include "design_system/tokens/app_typography.h"

namespace pos {

QStringList AppTypography::families() { return {"Segoe UI", "Arial", "Helvetica", "sans-serif"}; }

TextStyle AppTypography::style(TextRole role) {
    switch (role) {
        case TextRole::headlineLarge:
            return {34, 800, -0.7, 0};
        case TextRole::headlineMedium:
            return {28, 800, -0.5, 0};
        case TextRole::headlineSmall:
            return {22, 800, -0.35, 0};
        case TextRole::titleLarge:
            return {18, 700, -0.2, 0};
        case TextRole::titleMedium:
            return {15, 700, 0, 0};
        case TextRole::titleSmall:
            return {13, 700, 0, 0};
        case TextRole::bodyLarge:
            return {15, 600, 0, 1.35};
        case TextRole::bodyMedium:
            return {14, 600, 0, 1.35};
        case TextRole::bodySmall:
            return {12, 600, 0, 1.3};
        case TextRole::labelLarge:
            return {13, 700, 0, 0};
        case TextRole::labelMedium:
            return {12, 700, 0, 0};
        case TextRole::labelSmall:
            return {11, 700, 0, 0};
    }
    // Reached only by a value outside the enumerators; it yields the defaults of TextStyle, 14
    // pixels at weight 600.
    return {};
}

QFont AppTypography::font(TextRole role, int weight, int pixelSize) {
    return font(role, weight, pixelSize, style(role).letterSpacing);
}

QFont AppTypography::font(TextRole role, int weight, int pixelSize, double letterSpacing) {
    const TextStyle s = style(role);
    QFont f;
    f.setFamilies(families());
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize > 0 ? pixelSize : s.pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : s.weight));
    // The spacing is in pixels added after each character, so -0.7 tightens a large headline; zero
    // leaves the font's own setting untouched.
    if (letterSpacing != 0.0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QFont AppTypography::applicationFont() { return font(TextRole::bodyMedium); }

}  // namespace pos
