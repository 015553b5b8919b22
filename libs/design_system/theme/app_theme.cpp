/*
 * Turns a compact colour specification into a complete theme. A theme key is normalised and
 * matched to one specification, build copies that into the semantic tokens and derives the dark
 * flag, and palette and scrim later read only what build stored. Nothing is cached here, so each
 * request for a theme builds a new value.
 */
#include "design_system/theme/app_theme.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <cmath>
#include <optional>
#include <string>

#include "core_domain/text.h"

namespace pos {
namespace {

PaletteSpec lightSpec() {
    // The values follow the field order of PaletteSpec: accent, accentSoft, primary, primarySoft,
    // primaryStrong, canvas, seed, shadow, surface. They share one type, so swapping two still
    // compiles. The top byte is alpha: the shadow's 0x18 is 24 of 255.
    return {0xFFF59A23, 0xFFFFEFD8, 0xFF0B6CF0, 0xFFE4EEFF, 0xFF0756C5, 0xFFF2F3F5, 0xFF0B6CF0, 0x180D1B31, 0xFFFFFFFF};
}

PaletteSpec darkSpec() {
    PaletteSpec s{0xFFFFB34D, 0xFF4A3215, 0xFF5B9DFF, 0xFF17335E, 0xFFB7D3FF,
                  0xFF101827, 0xFF5B9DFF, 0xAA000000, 0xFF162238};
    // Every defaulted field is set from here on, because a field left out would keep its light
    // value, such as ink 0xFF343740 on the canvas 0xFF101827.
    s.surfaceElevated = 0xFF1B2942;
    s.surfaceMuted = 0xFF22324D;
    s.surfaceTint = 0xFF17253C;
    s.stroke = 0xFF33445F;
    s.strokeStrong = 0xFF4B5E7A;
    s.ink = 0xFFF3F6FB;
    s.inkSoft = 0xFFD7DFEA;
    s.inkMuted = 0xFFA5B1C3;
    s.inkInverse = 0xFFFFFFFF;
    s.navBackground = 0xFF091427;
    s.navHeaderBackground = 0xFF071121;
    s.navAccent = 0xFF17335E;
    s.navUnselected = 0xFFA7B6CA;
    s.info = 0xFF6EA7FF;
    s.infoSoft = 0xFF17335E;
    s.success = 0xFF72CF88;
    s.successSoft = 0xFF173A28;
    s.warning = 0xFFFFC45E;
    s.warningSoft = 0xFF493718;
    s.danger = 0xFFFF8E8E;
    s.dangerSoft = 0xFF4C242B;
    return s;
}

PaletteSpec colorfulSpec() {
    PaletteSpec s{0xFFF59E0B, 0xFFFEF3C7, 0xFF2563EB, 0xFFDBEAFE, 0xFF1E3A8A,
                  0xFFF3F7FF, 0xFF2563EB, 0x332563EB, 0xFFFFFEFB};
    // Only the status colours are replaced; surfaces, strokes, inks and navigation keep the
    // defaults of PaletteSpec.
    s.info = 0xFF0891B2;
    s.infoSoft = 0xFFCFFAFE;
    s.success = 0xFF16A34A;
    s.successSoft = 0xFFDCFCE7;
    s.warning = 0xFFD97706;
    s.warningSoft = 0xFFFEF3C7;
    s.danger = 0xFFDC2626;
    s.dangerSoft = 0xFFFEE2E2;
    return s;
}

// Compares exactly, so the key must already be trimmed and in lower case. An empty result means no
// fixed palette has that name, which also holds for "light", "dark" and "system"; forMode handles
// those itself.
std::optional<PaletteSpec> fixedSpec(const std::string& key) {
    if (key == "bright_green") {
        return PaletteSpec{0xFFB08A3A, 0xFFFFE9B8, 0xFF2E8F59, 0xFFDDF2E5, 0xFF1D653D,
                           0xFFF5FAF4, 0xFF2E8F59, 0x221D653D, 0xFFFFFFFF};
    }
    if (key == "colorful") return colorfulSpec();
    if (key == "comfort_blue") {
        return PaletteSpec{0xFFB08A3A, 0xFFFFE9B8, 0xFF3F7F95, 0xFFDCEEF3, 0xFF24566A,
                           0xFFF1F6F7, 0xFF3F7F95, 0x2224566A, 0xFFFFFEFA};
    }
    if (key == "soft_gray") {
        return PaletteSpec{0xFFB08A3A, 0xFFFFE9B8, 0xFF68736A, 0xFFE6EBE5, 0xFF3F4A42,
                           0xFFF3F3EF, 0xFF68736A, 0x223F4A42, 0xFFFFFEFA};
    }
    if (key == "high_contrast") {
        return PaletteSpec{0xFF8A6416, 0xFFFFE2A6, 0xFF124B2A, 0xFFD2E7D8, 0xFF062A17,
                           0xFFF5F7F2, 0xFF124B2A, 0x33062A17, 0xFFFFFFFF};
    }
    if (key == "dark_green") {
        return PaletteSpec{0xFFA98237, 0xFFFFE6B5, 0xFF315F43, 0xFFD8E8DC, 0xFF173B25,
                           0xFFE9EDE6, 0xFF315F43, 0x33173B25, 0xFFFAFAF4};
    }
    return std::nullopt;
}

// Undoes the sRGB gamma of one channel, taking 0..255 to 0.0..1.0. Near black the curve is a
// straight line: 10 becomes 0.0392 and is divided by 12.92, while 11 becomes 0.0431 and takes the
// power branch.
double linearChannel(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

AppTheme AppTheme::light() { return build(lightSpec()); }
AppTheme AppTheme::dark() { return build(darkSpec()); }

AppTheme AppTheme::forMode(std::string_view key, PlatformBrightness platform) {
    const std::string k = text::asciiLower(text::trim(key));
    if (k == "system") return platform == PlatformBrightness::dark ? dark() : light();
    if (k == "dark") return dark();
    if (auto spec = fixedSpec(k)) return build(*spec);
    // "light" has no branch of its own and arrives here together with empty and unknown keys.
    return light();
}

bool AppTheme::isDarkColor(QRgb color) {
    // The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
    const double l = 0.2126 * linearChannel(qRed(color)) + 0.7152 * linearChannel(qGreen(color)) +
                     0.0722 * linearChannel(qBlue(color));
    // The limit lies at a luminance of about 0.337. White gives 1.05 squared, about 1.10, and is
    // light; the dark canvas 0xFF101827 has a luminance near 0.009, gives about 0.0035 and is
    // dark.
    return (l + 0.05) * (l + 0.05) <= 0.15;
}

PlatformBrightness AppTheme::platformBrightness() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // An unknown colour scheme counts as light.
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark ? PlatformBrightness::dark
                                                                                 : PlatformBrightness::light;
#else
    // Before colour schemes were reported, the platform's default palette says it: light text on a dark window.
    const QPalette p = QGuiApplication::palette();
    // Equal lightness counts as light.
    return p.color(QPalette::WindowText).lightness() > p.color(QPalette::Window).lightness()
               ? PlatformBrightness::dark
               : PlatformBrightness::light;
#endif
}

AppTheme AppTheme::build(const PaletteSpec& s) {
    AppTheme t;
    // The canvas decides, not the palette's name: "dark_green" has the pale canvas 0xFFE9EDE6, so
    // its theme reports isDark() as false.
    t._dark = isDarkColor(s.canvas);
    t._seed = s.seed;
    t._shadow = s.shadow;
    AppSemanticColors& c = t._colors;
    c.primary = s.primary;
    c.primaryStrong = s.primaryStrong;
    // Some specification fields feed several tokens: navBackground also sets brandNavy,
    // surfaceTint also primaryTint, accent also accentStrong, and canvas also canvasMuted and
    // background. Changing such a field moves all of its tokens together.
    c.brandNavy = s.navBackground;
    c.primarySoft = s.primarySoft;
    c.primaryTint = s.surfaceTint;
    c.accent = s.accent;
    c.accentStrong = s.accent;
    c.accentSoft = s.accentSoft;
    c.success = s.success;
    c.successSoft = s.successSoft;
    c.warning = s.warning;
    c.warningSoft = s.warningSoft;
    c.danger = s.danger;
    c.dangerSoft = s.dangerSoft;
    c.info = s.info;
    c.infoSoft = s.infoSoft;
    c.stroke = s.stroke;
    c.strokeStrong = s.strokeStrong;
    c.ink = s.ink;
    c.inkSoft = s.inkSoft;
    c.inkMuted = s.inkMuted;
    c.inkInverse = s.inkInverse;
    c.navUnselected = s.navUnselected;
    // Translucent white that lightens whatever lies beneath: alpha 0x1A is about 10 percent, 0x14
    // about 8. The divider below uses slightly more, about 14 and 12 percent, so that it stands
    // out from this surface.
    c.navSurface = t._dark ? 0x1AFFFFFF : 0x14FFFFFF;
    c.navBackground = s.navBackground;
    c.navHeaderBackground = s.navHeaderBackground;
    c.navAccent = s.navAccent;
    c.navDivider = t._dark ? 0x24FFFFFF : 0x1FFFFFFF;
    c.surface = s.surface;
    c.canvas = s.canvas;
    c.canvasMuted = s.canvas;
    c.surfaceCard = s.surface;
    c.surfaceElevated = s.surfaceElevated;
    c.surfaceMuted = s.surfaceMuted;
    c.surfaceTint = s.surfaceTint;
    c.background = s.canvas;
    return t;
}

// rgba() keeps the alpha in the result, where rgb() would return an opaque colour.
QRgb AppTheme::scrim() const { return withOpacity(_shadow, 0.55).rgba(); }

QPalette AppTheme::palette() const {
    const AppSemanticColors& c = _colors;
    QPalette p;
    // Without a colour group, setColor writes the active, inactive and disabled groups alike, so
    // the disabled colours must be set after these.
    p.setColor(QPalette::Window, color(c.canvas));
    p.setColor(QPalette::WindowText, color(c.ink));
    p.setColor(QPalette::Base, color(c.surface));
    p.setColor(QPalette::AlternateBase, color(c.surfaceMuted));
    p.setColor(QPalette::Text, color(c.ink));
    p.setColor(QPalette::PlaceholderText, color(c.inkMuted));
    p.setColor(QPalette::Button, color(c.surface));
    p.setColor(QPalette::ButtonText, color(c.ink));
    p.setColor(QPalette::BrightText, color(c.inkInverse));
    // Selection uses the soft primary, which lets selected text keep the normal ink.
    p.setColor(QPalette::Highlight, color(c.primarySoft));
    p.setColor(QPalette::HighlightedText, color(c.ink));
    p.setColor(QPalette::Link, color(c.primary));
    p.setColor(QPalette::LinkVisited, color(c.primaryStrong));
    p.setColor(QPalette::ToolTipBase, withOpacity(c.ink, 0.94));
    p.setColor(QPalette::ToolTipText, color(c.inkInverse));
    p.setColor(QPalette::Light, color(c.surfaceElevated));
    p.setColor(QPalette::Midlight, color(c.stroke));
    p.setColor(QPalette::Mid, color(c.strokeStrong));
    p.setColor(QPalette::Dark, color(c.inkMuted));
    p.setColor(QPalette::Shadow, color(_shadow));
    // Overrides the ink set above for the disabled group only; moved before those calls, it would
    // be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, color(c.inkMuted));
    }
    p.setColor(QPalette::Disabled, QPalette::Base, color(c.surfaceMuted));
    return p;
}

}  // namespace pos
