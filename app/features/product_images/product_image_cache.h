#pragma once

#include <QCache>
#include <QImage>
#include <QString>
#include <string>

namespace pos {

// Photos read through QImageReader at the size they are shown, kept in a small cache; a file that is missing or
// does not decode is remembered as such, so it is not probed again on each paint.
class ProductImageCache {
public:
    explicit ProductImageCache(QString dataFolder) : _dataFolder(std::move(dataFolder)) {}

    enum class Outcome { none, image, broken };
    // `none` when there is no trusted path or no file, `broken` when the file does not decode.
    Outcome load(const std::string& imageUrl, QSize size, QImage* out);

private:
    QString _dataFolder;
    QCache<QString, QImage> _images{400};
    QCache<QString, bool> _failures{2000};
};

}  // namespace pos
