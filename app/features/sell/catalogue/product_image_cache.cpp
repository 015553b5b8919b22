/*
 * Turns a product's image URL into a file in the data folder's product_images and decodes it to
 * fit the requested size. Pictures and failures are both remembered by path and size, so repeated
 * paints need not go back to the disk.
 */
#include "features/sell/catalogue/product_image_cache.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace pos {

std::optional<QString> trustedProductImagePath(const std::string& imageUrl, const QString& dataFolder) {
    const QString raw = QString::fromStdString(imageUrl).trimmed();
    if (raw.isEmpty() || dataFolder.trimmed().isEmpty()) return std::nullopt;
    // Neither UNC nor drive-relative forms: a bare absolute local path or a name inside the folder.
    if (raw.startsWith("\\\\") || raw.startsWith("//")) return std::nullopt;
    const QString folder = QDir::cleanPath(QDir(dataFolder).absoluteFilePath("product_images"));
    const QFileInfo info(QDir::fromNativeSeparators(raw));
    const QString name = info.fileName();
    static const QRegularExpression hashed("^[0-9a-f]{64}\\.[A-Za-z0-9]{1,5}$");
    if (!hashed.match(name).hasMatch()) return std::nullopt;
    // An absolute path must lie directly in the folder, and a relative one must be a bare name;
    // "sub/" before the name is refused.
    const QString parent = info.isAbsolute() ? QDir::cleanPath(info.absolutePath()) : folder;
    if (info.isAbsolute() && parent != folder) return std::nullopt;
    if (!info.isAbsolute() && info.path() != ".") return std::nullopt;
    return folder + "/" + name;
}

ProductImageCache::Outcome ProductImageCache::load(const std::string& imageUrl, QSize size, QImage* out) {
    const auto path = trustedProductImagePath(imageUrl, _dataFolder);
    if (!path) return Outcome::none;
    const QString key = *path + QString("@%1x%2").arg(size.width()).arg(size.height());
    if (const QImage* cached = _images.object(key)) {
        *out = *cached;
        return Outcome::image;
    }
    // The stored flag tells an unreadable file (true) from a missing one (false).
    if (const bool* broken = _failures.object(key)) return *broken ? Outcome::broken : Outcome::none;
    if (!QFileInfo::exists(*path)) {
        _failures.insert(key, new bool(false));
        return Outcome::none;
    }
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    // Scales while decoding and keeps the proportions: 800 by 400 asked to fit 144 by 96 becomes
    // 144 by 72.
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
