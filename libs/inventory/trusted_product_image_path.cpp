/*
 * Turns the photo path of a product record into a path in the data folder's photo folder, or gives
 * nothing. The text is checked first for its form, then its file name, then its folder, and the
 * result is put together from the folder and the name.
 */
#include "inventory/trusted_product_image_path.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "inventory/product_image_service.h"

namespace pos {

std::optional<QString> trustedProductImagePath(const std::string& imageUrl, const QString& dataFolder) {
    const QString raw = QString::fromStdString(imageUrl).trimmed();
    if (raw.isEmpty() || dataFolder.trimmed().isEmpty()) return std::nullopt;
    // Neither UNC nor drive-relative forms: a bare absolute local path or a name inside the folder.
    if (raw.startsWith("\\\\") || raw.startsWith("//")) return std::nullopt;
    const QString folderName = QString::fromUtf8(ProductImageService::kFolderName.data(),
                                                 static_cast<qsizetype>(ProductImageService::kFolderName.size()));
    const QString folder = QDir::cleanPath(QDir(dataFolder).absoluteFilePath(folderName));
    const QFileInfo info(QDir::fromNativeSeparators(raw));
    const QString name = info.fileName();
    static const QRegularExpression hashed("^[0-9a-f]{64}\\.[A-Za-z0-9]{1,5}$");
    if (!hashed.match(name).hasMatch()) return std::nullopt;
    const QString parent = info.isAbsolute() ? QDir::cleanPath(info.absolutePath()) : folder;
    // Cleaning has already resolved "..", so a parent of /data/pos/product_images/.. compares as
    // /data/pos and is refused.
    if (info.isAbsolute() && parent != folder) return std::nullopt;
    // path() is "." for a bare name; "sub/x.png" gives "sub" and is refused.
    if (!info.isAbsolute() && info.path() != ".") return std::nullopt;
    return folder + "/" + name;
}

}  // namespace pos
