/*
 * Turns an image URL into a decoded picture at the requested size, trying the kept pictures first,
 * then the remembered failures, and the disk last.
 */
#include "features/product_images/product_image_cache.h"

#include <QFileInfo>
#include <QImageReader>

#include "inventory/trusted_product_image_path.h"

namespace pos {

ProductImageCache::Outcome ProductImageCache::load(const std::string& imageUrl, QSize size, QImage* out) {
    const auto path = trustedProductImagePath(imageUrl, _dataFolder);
    if (!path) return Outcome::none;
    // The size is part of the key, so one photo shown at 48x48 and at 200x200 takes two entries.
    const QString key = *path + QString("@%1x%2").arg(size.width()).arg(size.height());
    if (const QImage* cached = _images.object(key)) {
        *out = *cached;
        return Outcome::image;
    }
    // The stored flag tells the failures apart: true for a file that did not decode, false for a
    // missing one.
    if (const bool* broken = _failures.object(key)) return *broken ? Outcome::broken : Outcome::none;
    if (!QFileInfo::exists(*path)) {
        _failures.insert(key, new bool(false));
        return Outcome::none;
    }
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // Set before read(), so a 4000x3000 photo asked for at 200x200 comes out as 200x150.
    if (original.isValid()) reader.setScaledSize(original.scaled(size, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        _failures.insert(key, new bool(true));
        return Outcome::broken;
    }
    *out = image;
    _images.insert(key, new QImage(std::move(image)), 1);
    return Outcome::image;
}

}  // namespace pos
