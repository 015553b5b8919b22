#include "design_system/foundation/app_icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace pos {
namespace {

// What `paint` draws on a transparent 24 x 24 pixmap of the device pixel ratio.
QImage drawn(qreal dpr, const std::function<void(QPainter&)>& paint) {
    QPixmap pm(QSize(24, 24) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return pm.toImage();
}

// The largest difference of one channel of one pixel.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

bool anyInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

TEST(AppIconsTest, EachColourDrawsTheSamePixelsAsTheArtworkParsedInIt) {
    // Strokes only, filled dots, a filled shape, parts that overlap, thicker strokes; whole and half pixels.
    const AppIcon icons[] = {AppIcon::search, AppIcon::list, AppIcon::play, AppIcon::lockClock, AppIcon::calculator};
    const QColor colors[] = {QColor(0xFF0B6CF0), QColor(0xFFFFFFFF), QColor(0xFF0D1B31), QColor(0x80E53935)};
    const QRectF rects[] = {QRectF(0, 0, 24, 24), QRectF(3, 2, 18, 18), QRectF(2.5, 4.5, 15, 15)};
    for (const qreal dpr : {1.0, 2.0}) {
        for (const QRectF& rect : rects) {
            for (const AppIcon icon : icons) {
                // Each colour after the first is a tint of the artwork already drawn for the first: a tint, size or
                // placement that leaked from one icon to another would show here.
                for (const QColor& color : colors) {
                    // The artwork parsed in that colour and drawn straight onto the pixmap, as icons were drawn.
                    const QImage expected =
                        drawn(dpr, [&](QPainter& p) { QSvgRenderer(iconSvg(icon, color)).render(&p, rect); });
                    const QImage painted = drawn(dpr, [&](QPainter& p) { paintIcon(p, rect, icon, color); });
                    ASSERT_TRUE(anyInk(painted));
                    const auto where = [&] {
                        return "icon " + std::to_string(static_cast<int>(icon)) + " colour " +
                               color.name(QColor::HexArgb).toStdString() + " dpr " + std::to_string(dpr) + " at " +
                               std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " size " +
                               std::to_string(rect.width());
                    };
                    // The tint and the blend of a coverage round a colour channel apart by at most one.
                    EXPECT_LE(largestDifference(painted, expected), 1) << where();
                    if (rect == QRectF(0, 0, 24, 24)) {
                        EXPECT_EQ(iconPixmap(icon, color, 24, dpr).toImage(), painted) << where();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace pos
