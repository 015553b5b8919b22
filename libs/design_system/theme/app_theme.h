#pragma once

#include <QPalette>
#include <QString>
#include <memory>
#include <string_view>

#include "design_system/theme/app_semantic_colors.h"

namespace pos {

enum class PlatformBrightness { light, dark };

// The one folder, in the system temp folder, holding the images that the style sheets point at; every run uses it.
QString styleImageFolder();

// Nine base colours and the optional overrides of one palette; the defaults are the light palette's.
struct PaletteSpec {
    QRgb accent, accentSoft, primary, primarySoft, primaryStrong, canvas, seed, shadow, surface;
    QRgb surfaceElevated = 0xFFFFFFFF;
    QRgb surfaceMuted = 0xFFF5F6F8;
    QRgb surfaceTint = 0xFFF8FAFD;
    QRgb stroke = 0xFFE1E4E9;
    QRgb strokeStrong = 0xFFC8CDD5;
    QRgb ink = 0xFF343740;
    QRgb inkSoft = 0xFF555B67;
    QRgb inkMuted = 0xFF9298A3;
    QRgb inkInverse = 0xFFFFFFFF;
    QRgb navBackground = 0xFF0D1B31;
    QRgb navHeaderBackground = 0xFF0B182B;
    QRgb navAccent = 0xFF142D55;
    QRgb navUnselected = 0xFFAAB7CA;
    QRgb info = 0xFF0B6CF0;
    QRgb infoSoft = 0xFFE4EEFF;
    QRgb success = 0xFF35A853;
    QRgb successSoft = 0xFFE5F4E8;
    QRgb warning = 0xFFE08A12;
    QRgb warningSoft = 0xFFFFF0D8;
    QRgb danger = 0xFFD84A4A;
    QRgb dangerSoft = 0xFFFCE7E7;
};

// One palette turned into everything the widgets need: tokens, a QPalette and the style sheet of the standard
// controls. Values are immutable; build one when asked.
class AppTheme {
public:
    static AppTheme light();
    static AppTheme dark();
    // The theme of a stored theme key (trimmed, case-insensitive): "system" follows `platform`, "dark" and the six
    // fixed palettes by name, anything else the light palette.
    static AppTheme forMode(std::string_view key, PlatformBrightness platform);
    static AppTheme build(const PaletteSpec& spec);

    // The operating system's light or dark preference.
    static PlatformBrightness platformBrightness();
    // The toolkit's brightness estimate: dark when (L + 0.05)^2 <= 0.15 for the relative luminance L.
    static bool isDarkColor(QRgb color);

    const AppSemanticColors& colors() const { return _colors; }
    bool isDark() const { return _dark; }
    QRgb seed() const { return _seed; }
    QRgb shadow() const { return _shadow; }
    // The shadow colour at alpha 0.55: behind modal overlays.
    QRgb scrim() const;

    QPalette palette() const;
    // Generated from the tokens: buttons (variants by the "variant" property), inputs, tooltips, scroll bars,
    // menus, tables, tabs.
    QString styleSheet() const;

private:
    AppSemanticColors _colors;
    bool _dark = false;
    QRgb _seed = 0;
    QRgb _shadow = 0;
};

}  // namespace pos
