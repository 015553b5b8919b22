/*
 * Turns an icon and a colour into SVG text, painted output, a pixmap or a QIcon. The SVG is
 * assembled from a fixed body per icon and parsed by a cached renderer. Painting then splits:
 * raster painters without rotation or shear get a black mask that is tinted and blitted pixel for
 * pixel, while other painters have the SVG rendered straight onto them. The pixmap and icon
 * functions sit on the same tinted images. The renderers, masks and tinted images live in
 * function-local static maps that take no lock, so calls have to come from one thread at a time.
 */
#include "design_system/foundation/app_icons.h"

#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <compare>
#include <cstddef>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace pos {
namespace {

// Bodies of the 24 x 24 artwork; "C" stands for the colour. Strokes are 2 wide with round ends.
const char* body(AppIcon icon) {
    // The bodies inherit the root element's settings from iconSvg: no fill, a stroke in the
    // colour, width 2, round caps and joins. A shape that needs something else has to say so
    // itself, as the dots do with a fill and no stroke. The switch has no default, which lets a
    // compiler warn when an enumerator has no case.
    switch (icon) {
        case AppIcon::none:
            return "";
        case AppIcon::search:
            return R"(<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5L20 20"/>)";
        case AppIcon::close:
            return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
        case AppIcon::list:
            // The colour placeholder must be the whole attribute value, quotes included, because
            // iconSvg replaces only that exact quoted form.
            return R"(<path d="M9 6h11M9 12h11M9 18h11"/><circle cx="4.5" cy="6" r="1.3" fill="C" stroke="none"/>)"
                   R"(<circle cx="4.5" cy="12" r="1.3" fill="C" stroke="none"/>)"
                   R"(<circle cx="4.5" cy="18" r="1.3" fill="C" stroke="none"/>)";
        case AppIcon::lock:
            return R"(<rect x="5" y="10" width="14" height="10" rx="2"/><path d="M8 10V7a4 4 0 0 1 8 0v3"/>)";
        // Same body and left side as the closed lock, but the arc ends at (15.6, 5.2) and has no
        // line back down to the body, which leaves the shackle open.
        case AppIcon::lockOpen:
            return R"(<rect x="5" y="10" width="14" height="10" rx="2"/><path d="M8 10V7a4 4 0 0 1 7.6-1.8"/>)";
        case AppIcon::warning:
            return R"(<path d="M12 3.5L21.5 20h-19z"/><path d="M12 10v4.5"/>)"
                   R"(<circle cx="12" cy="17.2" r="1.1" fill="C" stroke="none"/>)";
        case AppIcon::deleteOutline:
            return R"(<path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10.5 11v5.5M13.5 11v5.5"/>)";
        // The bars set their own stroke width of 1.6, overriding the inherited 2, so that the four
        // of them stay apart at small sizes.
        case AppIcon::barcodeScanner:
            return R"(<path d="M3 8V5h3M18 5h3v3M21 16v3h-3M6 19H3v-3"/>)"
                   R"(<path d="M7 8v8M10 8v8M13.5 8v8M17 8v8" stroke-width="1.6"/>)";
        case AppIcon::info:
            return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v6"/>)"
                   R"(<circle cx="12" cy="7.6" r="1.1" fill="C" stroke="none"/>)";
        case AppIcon::checkCircle:
            return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.5l2.7 2.7L16.2 9.6"/>)";
        case AppIcon::error:
            return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v6.5"/>)"
                   R"(<circle cx="12" cy="16.6" r="1.1" fill="C" stroke="none"/>)";
        case AppIcon::sync:
            return R"(<path d="M4.5 12a7.5 7.5 0 0 1 13.2-4.9M18.5 3.5v4h-4M19.5 12a7.5 7.5 0 0 1-13.2 4.9M5.5 20.5v-4h4"/>)";
        case AppIcon::cloud:
            return R"(<path d="M7 18.5h10.5a4 4 0 0 0 .4-8A6 6 0 0 0 6.3 12 3.3 3.3 0 0 0 7 18.5z"/>)";
        case AppIcon::cloudUpload:
            return R"(<path d="M8 18.5H7a3.3 3.3 0 0 1-.7-6.5 6 6 0 0 1 11.6-1.5 4 4 0 0 1-.4 8H16"/>)"
                   R"(<path d="M12 20v-7M9.3 15.5L12 12.8l2.7 2.7"/>)";
        case AppIcon::cart:
            return R"(<path d="M3 4h2.2l2.4 11h10.6L20.8 8H6.4"/><circle cx="9" cy="19.2" r="1.5"/>)"
                   R"(<circle cx="17" cy="19.2" r="1.5"/>)";
        case AppIcon::inventory:
            return R"(<path d="M3.5 7.5L12 3.5l8.5 4v9L12 20.5l-8.5-4z M3.5 7.5l8.5 4 8.5-4M12 11.5v9"/>)";
        case AppIcon::catalog:
            return R"(<rect x="4" y="4" width="6.5" height="6.5" rx="1.5"/><rect x="13.5" y="4" width="6.5" height="6.5" rx="1.5"/>)"
                   R"(<rect x="4" y="13.5" width="6.5" height="6.5" rx="1.5"/><rect x="13.5" y="13.5" width="6.5" height="6.5" rx="1.5"/>)";
        case AppIcon::receipt:
            return R"(<path d="M6 3h12v18l-2-1.4-2 1.4-2-1.4-2 1.4-2-1.4L6 21z"/><path d="M9 8h6M9 12h6M9 16h3.5"/>)";
        case AppIcon::people:
            return R"(<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/>)"
                   R"(<path d="M15.5 4.8a3.3 3.3 0 0 1 0 6.4M17.5 14a5.5 5.5 0 0 1 4 6"/>)";
        case AppIcon::person:
            return R"(<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>)";
        case AppIcon::truck:
            return R"(<path d="M2.5 6h11.5v10H2.5zM14 10h4l3.5 3.5V16H14"/><circle cx="6.5" cy="18" r="2"/>)"
                   R"(<circle cx="17.5" cy="18" r="2"/>)";
        case AppIcon::chart:
            return R"(<path d="M4 20h16M7.5 16.5v-5M12 16.5v-10M16.5 16.5v-7"/>)";
        case AppIcon::settings:
            return R"(<path d="M4 7h8M17 7h3M4 17h3M12 17h8"/><circle cx="14.5" cy="7" r="2.5"/>)"
                   R"(<circle cx="9.5" cy="17" r="2.5"/>)";
        case AppIcon::dashboard:
            return R"(<rect x="4" y="4" width="7" height="9" rx="1.5"/><rect x="13" y="4" width="7" height="5" rx="1.5"/>)"
                   R"(<rect x="13" y="11" width="7" height="9" rx="1.5"/><rect x="4" y="15" width="7" height="5" rx="1.5"/>)";
        case AppIcon::hotel:
            return R"(<path d="M3 19V6M3 15h18v4M21 15v-3a3 3 0 0 0-3-3h-7v6"/><circle cx="7" cy="11.5" r="1.8"/>)";
        case AppIcon::shield:
            return R"(<path d="M12 3l8 3v6c0 4.5-3.4 8.2-8 9-4.6-.8-8-4.5-8-9V6z"/><path d="M8.8 12l2.2 2.2 4.2-4.4"/>)";
        case AppIcon::add:
            return R"(<path d="M12 5v14M5 12h14"/>)";
        case AppIcon::remove:
            return R"(<path d="M5 12h14"/>)";
        case AppIcon::addCircle:
            return R"(<circle cx="12" cy="12" r="9"/><path d="M12 8v8M8 12h8"/>)";
        case AppIcon::removeCircle:
            return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12h8"/>)";
        case AppIcon::tune:
            return R"(<path d="M4 7h9M17 7h3M4 17h3M11 17h9"/><circle cx="15" cy="7" r="2"/><circle cx="9" cy="17" r="2"/>)";
        case AppIcon::edit:
            return R"(<path d="M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4"/>)";
        case AppIcon::print:
            return R"(<path d="M7 9V4h10v5M7 17H4v-8h16v8h-3"/><rect x="7" y="14" width="10" height="6"/>)";
        // The keys are strokes only 0.01 long; their round caps turn each into a dot as wide as
        // the stroke, here 2.4. With butt caps on the root element they would all but vanish.
        case AppIcon::calculator:
            return R"(<rect x="5" y="3" width="14" height="18" rx="2"/><path d="M8.5 7.5h7"/>)"
                   R"(<path d="M8.5 12h.01M12 12h.01M15.5 12h.01M8.5 16h.01M12 16h.01M15.5 16h.01" stroke-width="2.4"/>)";
        case AppIcon::chevronLeft:
            return R"(<path d="M15 5l-7 7 7 7"/>)";
        case AppIcon::chevronRight:
            return R"(<path d="M9 5l7 7-7 7"/>)";
        case AppIcon::menu:
            return R"(<path d="M4 6h16M4 12h16M4 18h16"/>)";
        case AppIcon::refresh:
            return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v5h-5"/>)";
        case AppIcon::store:
            return R"(<path d="M4.5 10.5V20h15v-9.5M3 10.5L5 4h14l2 6.5zM9.5 20v-5.5h5V20"/>)";
        case AppIcon::palette:
            return R"(<path d="M12 3a9 9 0 0 0 0 18c1.4 0 2-1 1.5-2.2-.6-1.3.3-2.8 1.8-2.8H17a4 4 0 0 0 4-4c0-4.9-4-9-9-9z"/>)"
                   R"(<circle cx="7.5" cy="11" r="1.2" fill="C" stroke="none"/><circle cx="10" cy="7" r="1.2" fill="C" stroke="none"/>)"
                   R"(<circle cx="14.5" cy="7" r="1.2" fill="C" stroke="none"/>)";
        case AppIcon::heartMonitor:
            return R"(<rect x="3" y="4" width="18" height="14" rx="2"/><path d="M6 11h3l1.5-3 3 6 1.5-3h3M9 21h6"/>)";
        case AppIcon::systemUpdate:
            return R"(<rect x="6" y="2.5" width="12" height="19" rx="2"/><path d="M12 7.5v7M9.2 11.8L12 14.6l2.8-2.8"/>)";
        case AppIcon::download:
            return R"(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14"/>)";
        // The arc's sweep flag is 0, so it runs anticlockwise, the opposite way to the refresh
        // icon, whose flag is 1.
        case AppIcon::restart:
            return R"(<path d="M5 12a7 7 0 1 0 2.1-5M5 4v4.5h4.5"/>)";
        case AppIcon::supportAgent:
            return R"(<path d="M5 13v-1a7 7 0 0 1 14 0v1"/><rect x="3.5" y="12.5" width="3.5" height="5" rx="1.5"/>)"
                   R"(<rect x="17" y="12.5" width="3.5" height="5" rx="1.5"/><path d="M19 17.5c0 2-2 3-5 3h-1.5"/>)";
        case AppIcon::backspace:
            return R"(<path d="M8.5 5H20a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H8.5L2.5 12z"/><path d="M11 9.5l5 5M16 9.5l-5 5"/>)";
        case AppIcon::usb:
            return R"(<path d="M12 21V4M9.5 6.5L12 4l2.5 2.5M12 17l-4.5-3v-3M12 14.5l4.5-3V9"/>)"
                   R"(<circle cx="12" cy="20" r="1.4" fill="C" stroke="none"/><rect x="15.3" y="6.8" width="2.4" height="2.4"/>)"
                   R"(<circle cx="7.5" cy="10" r="1.2"/>)";
        case AppIcon::visibility:
            return R"(<path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>)";
        // The two literals join inside one path attribute, so neither is valid markup alone. The
        // path also holds a bare capital C as a curve command, which is why the colour replacement
        // has to match the quotes too.
        case AppIcon::visibilityOff:
            return R"(<path d="M4 4l16 16M9.9 5.8A9.6 9.6 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a17 17 0 0 1-2.6 3.4)"
                   R"(M6.6 6.9C4 8.6 2.5 12 2.5 12S6 18.5 12 18.5c1.6 0 3-.4 4.2-1M9.9 9.9a3 3 0 0 0 4.2 4.2"/>)";
        case AppIcon::fileOpen:
            return R"(<path d="M3.5 19V6a1 1 0 0 1 1-1h5l2 2h8a1 1 0 0 1 1 1v2.5"/><path d="M3.5 19l2.8-7.5h15.2L18.7 19z"/>)";
        case AppIcon::hourglass:
            return R"(<path d="M6.5 3h11M6.5 21h11M7.5 3c0 5 9 6 9 9s-9 4-9 9M16.5 3c0 5-9 6-9 9s9 4 9 9"/>)";
        case AppIcon::cloudDone:
            return R"(<path d="M7 18.5h10.5a4 4 0 0 0 .4-8A6 6 0 0 0 6.3 12 3.3 3.3 0 0 0 7 18.5z"/>)"
                   R"(<path d="M9.3 13.8l1.9 1.9 3.6-3.7"/>)";
        case AppIcon::cloudOff:
            return R"(<path d="M3.5 3.5l17 17M9 6.5a6 6 0 0 1 8.9 4 4 4 0 0 1 1.9 6.9M16.5 18.5H7a3.3 3.3 0 0 1-.7-6.5 6 6 0 0 1 .6-2.4"/>)";
        case AppIcon::cloudQueue:
            return R"(<path d="M7 18.5h10.5a4 4 0 0 0 .4-8A6 6 0 0 0 6.3 12 3.3 3.3 0 0 0 7 18.5z"/>)"
                   R"(<path d="M12 11.5v2.7l1.8 1.1"/>)";
        case AppIcon::desktop:
            return R"(<rect x="3" y="4" width="18" height="12.5" rx="1.5"/><path d="M12 16.5V20M8 20h8"/>)";
        case AppIcon::pause:
            return R"(<path d="M9 5.5v13M15 5.5v13" stroke-width="2.6"/>)";
        // Filled and still stroked, unlike the dots elsewhere: the stroke adds 1 unit all round
        // and rounds the triangle's corners.
        case AppIcon::play:
            return R"(<path d="M8 5.5v13l10.5-6.5z" fill="C"/>)";
        case AppIcon::swapHorizontal:
            return R"(<path d="M4 8.5h15M15.5 5l3.5 3.5-3.5 3.5M20 15.5H5M8.5 12L5 15.5 8.5 19"/>)";
        case AppIcon::lockClock:
            return R"(<rect x="4" y="10" width="11" height="9" rx="2"/><path d="M6.5 10V7.5a3 3 0 0 1 6 0V10"/>)"
                   R"(<circle cx="17.5" cy="16.5" r="4"/><path d="M17.5 14.6v2l1.3.9"/>)";
        case AppIcon::personAdd:
            return R"(<circle cx="10" cy="8" r="4"/><path d="M2.5 21a7.5 7.5 0 0 1 13.5-4.5M19 13v7M15.5 16.5h7"/>)";
        case AppIcon::personSearch:
            return R"(<circle cx="10" cy="8" r="4"/><path d="M2.5 21a7.5 7.5 0 0 1 10-7"/>)"
                   R"(<circle cx="17" cy="16.5" r="3"/><path d="M19.2 18.7l2.3 2.3"/>)";
        case AppIcon::manageAccounts:
            return R"(<circle cx="10" cy="8" r="4"/><path d="M2.5 21a7.5 7.5 0 0 1 10-7"/>)"
                   R"(<circle cx="17.5" cy="17.5" r="2"/><path d="M17.5 13v1.5M17.5 20.5V22M13 17.5h1.5M20.5 17.5H22"/>)";
        case AppIcon::save:
            return R"(<path d="M5 3.5h11.5L20.5 7.5V19a1.5 1.5 0 0 1-1.5 1.5H5A1.5 1.5 0 0 1 3.5 19V5A1.5 1.5 0 0 1 5 3.5z"/>)"
                   R"(<path d="M7.5 3.5v5h8v-5M7.5 20.5v-6h9v6"/>)";
        case AppIcon::shieldCross:
            return R"(<path d="M12 3l8 3v6c0 4.5-3.4 8.2-8 9-4.6-.8-8-4.5-8-9V6z"/><path d="M9.2 9.2l5.6 5.6M14.8 9.2l-5.6 5.6"/>)";
        case AppIcon::logout:
            return R"(<path d="M10 4.5H6A1.5 1.5 0 0 0 4.5 6v12A1.5 1.5 0 0 0 6 19.5h4"/><path d="M10 12h10M16.5 8l4 4-4 4"/>)";
    }
    // Reached only for a value that no case names; it then gives the same empty body as none.
    return "";
}

}  // namespace

// The result is a complete document even when the body is empty, so none yields an SVG without
// shapes. Alpha travels apart from the colour, as opacity on the root element.
QByteArray iconSvg(AppIcon icon, const QColor& color) {
    // HexRgb leaves the alpha out and gives the form #rrggbb, which suits both the stroke and the
    // fill attributes.
    const QByteArray c = color.name(QColor::HexRgb).toLatin1();
    QByteArray b(body(icon));
    // The quotes are part of the search text, so path commands such as C4 in the artwork are left
    // alone.
    b.replace("\"C\"", "\"" + c + "\"");
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"" + c +
                     "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    // An alpha of 128 gives 128 / 255, written as opacity 0.502. An opaque colour gets no
    // attribute.
    if (color.alpha() < 255) svg += " opacity=\"" + QByteArray::number(color.alphaF(), 'f', 3) + "\"";
    return svg + ">" + b + "</svg>";
}

namespace {

// An icon's artwork in a colour, parsed once. A vector painter (a PDF, a picture) or a turned or sheared one draws
// it in the colour itself; the raster path draws it once in opaque black: every icon is one colour, so its coverage
// (the alpha) is the same in every colour and only the tint differs.
QSvgRenderer& rendererFor(AppIcon icon, const QColor& color) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
    // The key is the icon's number followed by #aarrggbb, for example 1#ff000000 for search in
    // opaque black. The # keeps the number from running into the colour digits, and the alpha is
    // included because it changes the SVG.
    const QString key = QString::number(static_cast<int>(icon)) + color.name(QColor::HexArgb);
    // Indexing inserts an empty slot on first use, which the next line fills. The renderer is held
    // by pointer and the map never drops entries, so the returned reference stays valid.
    auto& slot = cache[key];
    if (!slot) slot = std::make_unique<QSvgRenderer>(iconSvg(icon, color));
    return *slot;
}

// Where an icon lands in device pixels: its size, and the fraction of a pixel its corner sits past a pixel's edge
// (in 1/64ths), which the mask is drawn at so that it covers the same pixels the artwork would.
struct Placement {
    AppIcon icon;
    // Kept as exact device pixels, not rounded, so widths of 24 and 24.5 get separate masks.
    QSizeF size;
    // Runs from 0 to 64 inclusive: a corner 0.995 past the edge gives 63.68, which rounds to 64, a
    // whole pixel of offset that maskFor allows for in the mask's size.
    int fractionX;
    int fractionY;
    auto operator<=>(const Placement& other) const {
        // QSizeF has no ordering of its own, so width and height are compared as separate numbers.
        // The caches find their keys through this ordering, so a new field that affects the
        // drawing must be added here as well.
        return std::tuple(icon, size.width(), size.height(), fractionX, fractionY) <=>
               std::tuple(other.icon, other.size.width(), other.size.height(), other.fractionX, other.fractionY);
    }
    bool operator==(const Placement&) const = default;
};

// An icon drawn at ever new sizes or in ever new colours (an animation) must not grow the caches without end.
constexpr std::size_t kMostKept = 1024;

// Returns the icon's coverage as a black image on transparent ground, drawn at the given offset.
// The returned QImage shares its pixels with the cache entry until one of them is changed.
QImage maskFor(const Placement& at) {
    static std::map<Placement, QImage> cache;
    auto found = cache.find(at);
    if (found != cache.end()) return found->second;
    // Checked only on a miss and before the insertion, so the map never exceeds the limit.
    // Everything is dropped at once; images already handed out stay valid, as QImage counts its
    // references.
    if (cache.size() >= kMostKept) cache.clear();
    const QPointF offset(at.fractionX / 64.0, at.fractionY / 64.0);
    // Rounding up after adding the offset leaves room for the shifted artwork: a 24 pixel icon at
    // fraction 32 needs 0.5 + 24 = 24.5, so the mask is 25 wide.
    QImage mask(std::ceil(offset.x() + at.size.width()), std::ceil(offset.y() + at.size.height()),
                QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and any leftover alpha would show up as coverage.
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    rendererFor(at.icon, Qt::black).render(&p, QRectF(offset, at.size));
    p.end();
    return cache.emplace(at, mask).first->second;
}

// Colours a copy of the mask and keeps the result per placement and colour. A repeated paint
// therefore costs one lookup and no SVG rendering.
QImage tinted(const Placement& at, const QColor& color) {
    // Few placements and colours exist per theme; a list repaints the same ones on every row.
    static std::map<std::pair<Placement, QRgb>, QImage> cache;
    const auto key = std::pair(at, color.rgba());
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    if (cache.size() >= kMostKept) cache.clear();
    QImage out = maskFor(at);
    // The copy still shares pixels with the cached mask. Giving it its own keeps the tint out of
    // the mask that other colours start from.
    out.detach();
    QPainter p(&out);
    // SourceIn keeps the fill colour but multiplies it by the alpha already there. Transparent
    // pixels stay transparent, and a colour of alpha 128 on half coverage ends at about alpha 64.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    return cache.emplace(key, out).first->second;
}

}  // namespace

// Maps the rectangle to device pixels, splits its corner into a whole pixel and a fraction, and
// draws the cached image for that fraction at the whole pixel.
void paintIcon(QPainter& painter, const QRectF& rect, AppIcon icon, const QColor& color) {
    if (icon == AppIcon::none) return;
    const QTransform toDevice = painter.deviceTransform();
    // The transform types are ordered, with rotation, shear and projection above scale, so only
    // plain, moved or scaled painters go on to the mask. A missing or non-raster engine also takes
    // the direct route, which keeps vector output as vectors.
    if (toDevice.type() > QTransform::TxScale || !painter.paintEngine() ||
        painter.paintEngine()->type() != QPaintEngine::Raster) {
        rendererFor(icon, color).render(&painter, rect);
        return;
    }
    const QRectF device = toDevice.mapRect(rect);
    // Floor, not truncation, keeps the fraction from going negative: a corner at -0.25 becomes
    // pixel -1 with 0.75 left over, stored as 48.
    const QPointF corner(std::floor(device.x()), std::floor(device.y()));
    const Placement at{icon, device.size(), qRound((device.x() - corner.x()) * 64),
                       qRound((device.y() - corner.y()) * 64)};
    // A zero or negative extent has no pixels to draw. Returning here also rules out a scale of
    // zero, which the inversion below could not undo.
    if (at.size.isEmpty()) return;
    // Drawn one image pixel to one device pixel, so the artwork is not resampled.
    painter.save();
    // Qt applies the left factor first. The inverse of the device transform followed by the world
    // transform cancels whatever the painter adds after its world transform, such as the window
    // mapping or the pixel ratio. What remains in device terms is the move to the corner alone.
    painter.setTransform(QTransform::fromTranslate(corner.x(), corner.y()) * toDevice.inverted() *
                         painter.worldTransform());
    painter.drawImage(QPointF(0, 0), tinted(at, color));
    painter.restore();
}

// Takes the cached tinted image directly when the side is a whole number of device pixels, and
// otherwise paints into a fresh pixmap.
QPixmap iconPixmap(AppIcon icon, const QColor& color, int size, qreal dpr) {
    const qreal pixels = size * dpr;
    // 24 at a ratio of 1.5 is 36 pixels and takes this path; 25 at 1.5 is 37.5 and does not. For
    // none the code below returns a transparent pixmap, since paintIcon draws nothing.
    if (icon != AppIcon::none && pixels > 0 && pixels == std::floor(pixels)) {
        // The tinted artwork is already the pixmap a paint onto a transparent one would give.
        QPixmap pm = QPixmap::fromImage(tinted(Placement{icon, QSizeF(pixels, pixels), 0, 0}, color));
        // Marks the 36 pixels of the example as 24 logical units, so the pixmap is laid out at the
        // requested size.
        pm.setDevicePixelRatio(dpr);
        return pm;
    }
    // QSize rounds when scaled, so 37.5 becomes a 38 pixel side, while the icon is still drawn at
    // its logical size within it.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(0, 0, size, size), icon, color);
    return pm;
}

// Holds two drawings, for size 24 one of 24 and one of 48 pixels, so that a screen with a ratio of
// 2 need not enlarge the smaller one. Both sides are whole numbers, so for a positive size they
// come straight from the tinted cache.
QIcon appIcon(AppIcon icon, const QColor& color, int size) {
    QIcon out;
    out.addPixmap(iconPixmap(icon, color, size, 1.0));
    out.addPixmap(iconPixmap(icon, color, size, 2.0));
    return out;
}

}  // namespace pos
