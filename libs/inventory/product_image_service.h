#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/path_join.h"

namespace pos {

// A photo the operator cannot use; the message is the whole sentence the screens show.
class ProductImageException : public std::runtime_error {
public:
    explicit ProductImageException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// What prepare() decided: the path for the product's imageUrl (none: no photo) and the file this very call
// created in the photo folder (none when the content was stored already, or nothing was copied).
struct ProductImagePreparation {
    std::optional<std::string> storedPath{};
    std::optional<std::string> createdFilePath{};

    // Deletes the created file when there is one; a file-system error is swallowed. Call it only when the
    // caller's batch did not commit: a reused file may belong to other products.
    QCoro::Task<void> discardCreatedFile() const;

    bool operator==(const ProductImagePreparation&) const = default;
};

// The product photo store: <data folder>/product_images/<sha256 of the bytes>.<png|jpg|gif|webp|bmp>, one file per
// content, the bytes unchanged. Stateless; the file work runs on a worker thread and is awaited.
class ProductImageService {
public:
    static constexpr std::int64_t kMaxBytes = 10'485'760;
    static constexpr std::string_view kFolderName = "product_images";

    // Throws ProductImageException for a file that is missing, empty, too large or not a known picture.
    static QCoro::Task<void> validateSelectedImage(std::string path);

    // Stores the selected photo (copied once per content) and returns the path the product should hold. A path
    // equal to the current one is kept as it is and never read; a photo already inside the folder stays where it
    // is. With sourceBaseDirectory (the stock CSV's folder) a relative path is read from that folder and may not
    // leave it; a bare stored name ("<sha256>.png", as the stock export writes it) missing there is taken from
    // the photo folder. Throws ProductImageException for a refused photo; other file-system errors pass.
    static QCoro::Task<ProductImagePreparation> prepare(std::string dataDirectory,
                                                        std::optional<std::string> currentImagePath,
                                                        std::optional<std::string> selectedImagePath,
                                                        std::optional<std::string> sourceBaseDirectory = std::nullopt);

    // --- The synchronous rules, for the worker and for tests ----------------------------------------------------
    static ProductImagePreparation prepareNow(const std::string& dataDirectory,
                                              const std::optional<std::string>& currentImagePath,
                                              const std::optional<std::string>& selectedImagePath,
                                              const std::optional<std::string>& sourceBaseDirectory = std::nullopt);
    // The extension of a checked photo file.
    static std::string inspectImage(const std::string& path);
    // The first signature the leading bytes match, or none.
    static std::optional<std::string> extensionForHeader(std::string_view bytes);
    // "/x" (and on Windows "\\server", "C:\" or "C:/") is absolute; blank is not.
    static bool isAbsolutePath(std::string_view path, bool isWindows = platform::kWindowsHost);
    // True for a bare "<64 lower-case hex>.<png|jpg|gif|webp|bmp>" name, the form the store writes.
    static bool isStoredFileName(std::string_view name);
    static std::string folderFor(const std::string& dataDirectory);
};

}  // namespace pos
