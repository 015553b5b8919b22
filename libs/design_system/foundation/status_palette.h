#pragma once

#include <QRgb>
#include <string>

class QWidget;

namespace pos {

struct AppSemanticColors;

enum class StatusTone { neutral, info, success, warning, danger };

std::string name(StatusTone tone);
// "StatusTone.neutral"
std::string toString(StatusTone tone);

// The four colours of one tone.
struct StatusPalette {
    QRgb background = 0;
    QRgb foreground = 0;
    QRgb border = 0;
    QRgb emphasis = 0;

    static StatusPalette fromColors(const AppSemanticColors& colors, StatusTone tone);
    // The tone in the theme of `widget` (see themeOf).
    static StatusPalette fromTheme(const QWidget* widget, StatusTone tone);

    bool operator==(const StatusPalette&) const = default;
};

}  // namespace pos
