/*
 * Draws the brand logo from an image read once at construction, or a short text when that read
 * fails. Whether the stored pixmap is null is the one switch: the size hint and the painting both
 * test it, so the box and its content follow the same case.
 */
#include "shell/nelbar_branding.h"

#include <QImageReader>
#include <QPainter>

#include "design_system/foundation/accessibility.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"

namespace pos {

NelbarBrandMark::NelbarBrandMark(std::optional<int> width, std::optional<int> height, bool emblem, QWidget* parent)
    : NelbarBrandMark(width, height, emblem, QString::fromLatin1(emblem ? kEmblemAsset : kWordmarkAsset), parent) {}

NelbarBrandMark::NelbarBrandMark(std::optional<int> width, std::optional<int> height, bool emblem,
                                 const QString& assetPath, QWidget* parent)
    : QWidget(parent), _width(width), _height(height), _emblem(emblem) {
    QImageReader reader(assetPath);
    const QImage image = reader.read();
    // A failed read leaves the pixmap null, which selects the text fallback.
    if (!image.isNull()) _image = QPixmap::fromImage(image);
    a11y::setRole(this, QAccessible::Graphic);
    setAccessibleName(QStringLiteral("NELBAR logo"));
    // With only one side given the size stays flexible, and layouts work from sizeHint() instead.
    if (_width && _height) setFixedSize(*_width, *_height);
}

QString NelbarBrandMark::fallbackText() const { return _emblem ? QStringLiteral("NBR") : QStringLiteral("NELBAR"); }

QSize NelbarBrandMark::sizeHint() const {
    if (!_image.isNull()) {
        // Half the pixel size is the default: a 320x80 image asks for 160x40. A given width or
        // height replaces its own side only; the other is not rescaled to match.
        const QSize natural = _image.size() / 2;
        return QSize(_width.value_or(natural.width()), _height.value_or(natural.height()));
    }
    return QSize(_width.value_or(_emblem ? 48 : 160), _height.value_or(_emblem ? 48 : 40));
}

void NelbarBrandMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_image.isNull()) {
        // The largest size of the image's proportions that fits, then centred: a 400x100 image in
        // a 160x60 box becomes 160x40, drawn 10 down from the top.
        const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0, fitted.width(),
                            fitted.height());
        p.drawPixmap(target, _image, QRectF(_image.rect()));
        return;
    }
    QFont font = _emblem ? AppTypography::font(TextRole::titleMedium, 900, 0, 0.6)
                         : AppTypography::font(TextRole::headlineMedium, 900, 0, 1.4);
    p.setFont(font);
    p.setPen(color(appColors(this).primary));
    // Measured with the font set above, so a box too narrow for the text ends it in an ellipsis.
    const QString text = QFontMetrics(font).elidedText(fallbackText(), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignCenter, text);
}

}  // namespace pos
