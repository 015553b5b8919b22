#pragma once

#include <QFont>
#include <QStringList>

namespace pos {

// The text roles of the type scale. Display roles use the platform's default sizes.
enum class TextRole {
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

struct TextStyle {
    int pixelSize = 14;
    int weight = 600;            // 100..900
    double letterSpacing = 0.0;  // logical pixels
    double lineHeight = 0.0;     // multiple of the size; 0 keeps the font's own line spacing
};

class AppTypography {
public:
    // "Segoe UI" first; where it is missing the fallbacks resolve through the platform's font aliases.
    static QStringList families();
    static TextStyle style(TextRole role);
    // The role's font; `weight` and `pixelSize` override the role's when given (> 0).
    static QFont font(TextRole role, int weight = 0, int pixelSize = 0);
    // Letter spacing given separately from the role's (the page header's eyebrow and title).
    static QFont font(TextRole role, int weight, int pixelSize, double letterSpacing);
    // The application-wide default: body medium.
    static QFont applicationFont();
};

}  // namespace pos
