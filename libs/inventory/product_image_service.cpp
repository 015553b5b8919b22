/*
 * Turns a photo picked for a product, or named in a stock CSV row, into a file in the photo folder
 * named by the SHA-256 of its bytes. prepareNow does the blocking work: it resolves the source,
 * inspects it, writes a temporary copy and publishes that under the final name. The coroutines run
 * such work on a worker thread and rethrow its exception to the awaiting caller. A preparation
 * carries createdFilePath only when its own call made the file, so discardCreatedFile leaves
 * photos that were already stored.
 */
#include "inventory/product_image_service.h"

#include <qcoro/qcorofuture.h>

#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core_domain/crypto.h"
#include "core_domain/text.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPhotoNotFound = "The selected product photo could not be found.";
constexpr std::string_view kPhotoEmpty = "The selected product photo is empty.";
constexpr std::string_view kPhotoTooLarge = "Product photos must be 10 MB or smaller.";
constexpr std::string_view kPhotoNotAPicture = "Choose a valid PNG, JPG, GIF, WebP, or BMP product photo.";
constexpr std::string_view kPhotoGone = "The selected product photo no longer exists. Choose the photo again.";

// Bytes a picture file starts with, and optionally a second mark at a later offset; an empty
// further means the head alone decides.
struct PhotoSignature {
    std::string_view extension;
    std::string_view head;
    std::size_t furtherOffset = 0;
    std::string_view further{};
};

// RIFF also opens other formats such as WAV, so webp needs its second mark at bytes 8 to 11.
const std::array<PhotoSignature, 6> kPhotoSignatures = {{
    {"png", std::string_view("\x89PNG\r\n\x1a\n", 8)},
    {"jpg", "\xFF\xD8\xFF"},
    {"gif", "GIF87a"},
    {"gif", "GIF89a"},
    {"webp", "RIFF", 8, "WEBP"},
    {"bmp", "BM"},
}};

ProductImageException photoMissingBesideCsv(const std::string& selected) {
    return ProductImageException("The product photo \"" + selected +
                                 "\" could not be found beside the stock CSV. Keep its image folder with the CSV "
                                 "and try again.");
}

bool isPhotoFile(const fs::path& path) {
    // Any failure to query the path counts as "not a file", so callers need no separate error
    // branch.
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// Symlinks and ".." resolved as far as the path exists; the rest kept lexically.
fs::path canonicalPhotoPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    if (error) resolved = fs::absolute(path).lexically_normal();
    return resolved;
}

// Compared by whole components, case-sensitive as the file system is.
bool isPhotoPathWithin(const fs::path& path, const fs::path& folder) {
    const fs::path child = canonicalPhotoPath(path);
    const fs::path parent = canonicalPhotoPath(folder);
    // Comparing components keeps "/data/photos2/a.png" out of "/data/photos", which a plain text
    // prefix would let in. A folder counts as within itself.
    auto c = child.begin();
    for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
        if (p->empty() && std::next(p) == parent.end()) break;  // a trailing separator
        if (c == child.end() || *c != *p) return false;
    }
    return true;
}

bool isSamePhotoPath(const std::string& a, const std::string& b) {
    // On Windows the paths are compared as text without regard to ASCII case and with links
    // unresolved; elsewhere links are resolved and case matters.
    if (platform::kWindowsHost) {
        const auto normal = [](const std::string& path) {
            std::string text = fs::absolute(fs::path(path)).lexically_normal().generic_string();
            return text::asciiLower(text);
        };
        return normal(a) == normal(b);
    }
    return canonicalPhotoPath(a) == canonicalPhotoPath(b);
}

std::string photoPathWithForwardSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Reads at most limit bytes; a read failure is a file-system error.
std::string readPhotoBytes(const fs::path& path, std::uintmax_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("Cannot read product photo", path, std::error_code(errno, std::generic_category()));
    std::string bytes(static_cast<std::size_t>(limit), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    // Reaching the end early sets only the fail and eof bits, so a file shorter than the limit is
    // not an error; gcount then cuts the buffer to what was read.
    if (in.bad())
        throw fs::filesystem_error("Cannot read product photo", path, std::make_error_code(std::errc::io_error));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void writePhotoBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream is therefore
    // tested after the close.
    if (out) out.close();
    if (!out) {
        throw fs::filesystem_error("Cannot write product photo", path, std::make_error_code(std::errc::io_error));
    }
}

void removePhotoFileQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Microseconds since the epoch, strictly increasing within the process, so two copies never share a name.
std::int64_t photoTemporaryStamp() {
    static std::atomic<std::int64_t> last{0};
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::int64_t previous = last.load();
    std::int64_t next = 0;
    do {
        // With last at 1000 and a clock set back to 990 the result is 1001. If another thread gets
        // in first, the failed exchange reloads previous and the value is worked out again.
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

// Moves the checked copy into place without replacing a file another preparation stored meanwhile; true when this
// call created the target.
bool publishPhotoCopy(const fs::path& temporary, const fs::path& target) {
    std::error_code linkError;
    // Creating a hard link fails when the target exists, so the file appears under its final name
    // complete and without overwriting. Removing the temporary name afterwards leaves the content
    // in place.
    fs::create_hard_link(temporary, target, linkError);
    if (!linkError) {
        removePhotoFileQuietly(temporary);
        return true;
    }
    // The name is the hash of the content, so a target that is already there stands for the same
    // picture and this copy can go.
    if (isPhotoFile(target)) {
        removePhotoFileQuietly(temporary);
        return false;
    }
    // A file system without hard links: a plain rename, which the check above already raced against.
    std::error_code renameError;
    fs::rename(temporary, target, renameError);
    if (!renameError) return true;
    if (isPhotoFile(target)) {
        removePhotoFileQuietly(temporary);
        return false;
    }
    throw fs::filesystem_error("Cannot store product photo", temporary, target, renameError);
}

// Holds either a value or an exception, as startPhotoWork fills it. The value is moved out, so
// take is meant to be called once.
template <typename Result>
struct PhotoWorkOutcome {
    std::optional<Result> value{};
    std::exception_ptr error{};

    Result take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Starts the synchronous work on a worker thread; its exception travels back inside the outcome. (Not a coroutine:
// the work is copied into the thread's call rather than moved out of a coroutine frame.)
template <typename Result, typename Work>
QFuture<PhotoWorkOutcome<Result>> startPhotoWork(const Work& work) {
    return QtConcurrent::run([work]() -> PhotoWorkOutcome<Result> {
        // Exceptions are caught inside the thread so that the original object, such as a
        // ProductImageException, reaches take unchanged.
        try {
            return PhotoWorkOutcome<Result>{.value = work()};
        } catch (...) {
            return PhotoWorkOutcome<Result>{.error = std::current_exception()};
        }
    });
}

}  // namespace

std::optional<std::string> ProductImageService::extensionForHeader(std::string_view bytes) {
    for (const PhotoSignature& signature : kPhotoSignatures) {
        // On short input substr returns what there is, so a truncated head simply does not match.
        // The second mark needs its length tested first, because substr throws when the offset
        // lies past the end.
        if (bytes.substr(0, signature.head.size()) != signature.head || bytes.size() < signature.head.size()) continue;
        if (!signature.further.empty()) {
            if (bytes.size() < signature.furtherOffset + signature.further.size()) continue;
            if (bytes.substr(signature.furtherOffset, signature.further.size()) != signature.further) continue;
        }
        return std::string(signature.extension);
    }
    return std::nullopt;
}

std::string ProductImageService::inspectImage(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing path gives a status that is not a regular file, so it gets the "could not be
    // found" message without error being examined.
    if (!fs::is_regular_file(status)) throw ProductImageException(std::string(kPhotoNotFound));
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) throw fs::filesystem_error("Cannot read product photo", path, error);
    if (size < 1) throw ProductImageException(std::string(kPhotoEmpty));
    if (size > static_cast<std::uintmax_t>(kMaxBytes)) throw ProductImageException(std::string(kPhotoTooLarge));
    // Sixteen bytes cover the longest signature, webp, which ends at byte 12; a smaller file is
    // read whole.
    const std::optional<std::string> extension =
        extensionForHeader(readPhotoBytes(path, std::min<std::uintmax_t>(size, 16)));
    if (!extension) throw ProductImageException(std::string(kPhotoNotAPicture));
    return *extension;
}

bool ProductImageService::isAbsolutePath(std::string_view rawPath, bool isWindows) {
    const std::string path = text::trim(rawPath);
    if (path.empty()) return false;
    // A leading slash counts as absolute on Windows too.
    if (path.front() == '/') return true;
    if (!isWindows) return false;
    if (text::startsWith(path, "\\\\")) return true;
    // A drive letter needs a separator after the colon: "C:/a.png" is absolute, "C:a.png" is not.
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

bool ProductImageService::isStoredFileName(std::string_view name) {
    // Accepts just the names prepareNow builds: 64 lower-case hex digits, a point and a known
    // extension. A slash can never pass, so joining such a name to the photo folder stays inside
    // it.
    const std::size_t dot = name.find('.');
    if (dot != 64) return false;
    for (const char c : name.substr(0, 64))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    const std::string_view extension = name.substr(65);
    return extension == "png" || extension == "jpg" || extension == "gif" || extension == "webp" || extension == "bmp";
}

std::string ProductImageService::folderFor(const std::string& dataDirectory) {
    return platform::joinPath(dataDirectory, kFolderName);
}

ProductImagePreparation ProductImageService::prepareNow(const std::string& dataDirectory,
                                                        const std::optional<std::string>& currentImagePath,
                                                        const std::optional<std::string>& selectedImagePath,
                                                        const std::optional<std::string>& sourceBaseDirectory) {
    const std::string selected = text::trim(selectedImagePath.value_or(""));
    // No selection means no photo: the empty result has neither a stored nor a created path.
    if (selected.empty()) return {};
    const std::string current = text::trim(currentImagePath.value_or(""));
    const std::string base = text::trim(sourceBaseDirectory.value_or(""));
    const bool besideCsvFile = !base.empty() && !isAbsolutePath(selected);
    const fs::path folder = fs::absolute(fs::path(folderFor(dataDirectory)));

    // The product's own reference, untouched in the editor: kept without reading whatever it names.
    if (!besideCsvFile && !current.empty() && isSamePhotoPath(selected, current)) return {.storedPath = current};

    fs::path source;
    if (besideCsvFile) {
        // Leading slashes must go, because joining a path that starts with one would discard the
        // base folder. A cell "\photos\a.png" becomes "photos/a.png".
        std::string relative = photoPathWithForwardSlashes(selected);
        while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
        const fs::path baseFolder = canonicalPhotoPath(base);
        // Links and ".." are resolved before the folder check, so "../a.png" is judged by where it
        // really leads and refused.
        source = canonicalPhotoPath(baseFolder / fs::path(relative));
        // A row may only name files inside the CSV's own folder.
        if (!isPhotoPathWithin(source, baseFolder)) throw photoMissingBesideCsv(selected);
        // When nothing lies beside the CSV, a cell holding a stored file name is looked up in the
        // photo folder, so photos already stored need no copy next to the file.
        if (!isPhotoFile(source) && isStoredFileName(relative) && isPhotoFile(folder / relative))
            source = folder / relative;
        if (!isPhotoFile(source)) {
            // A missing file that is the product's current photo keeps its reference instead of
            // failing the row.
            if (!current.empty() && isSamePhotoPath(source.string(), current)) return {.storedPath = current};
            throw photoMissingBesideCsv(selected);
        }
    } else {
        source = fs::absolute(fs::path(selected));
        if (!isPhotoFile(source)) throw ProductImageException(std::string(kPhotoGone));
    }

    // Inspected before the folder is created, so a refused photo leaves nothing on disk.
    const std::string extension = inspectImage(source.string());
    fs::create_directories(folder);
    // A file already in the photo folder is used where it is, and createdFilePath stays unset so
    // that discarding cannot delete it.
    if (isPhotoPathWithin(source, folder)) return {.storedPath = source.lexically_normal().string()};

    // The file may have grown since it was inspected. Asking for one byte over the limit shows
    // that without reading the rest.
    const std::string bytes = readPhotoBytes(source, static_cast<std::uintmax_t>(kMaxBytes) + 1);
    if (bytes.size() > static_cast<std::size_t>(kMaxBytes)) throw ProductImageException(std::string(kPhotoTooLarge));
    const fs::path target = folder / (crypto::sha256Hex(bytes) + "." + extension);
    // The same bytes were stored earlier; the file is inspected again so that one with a damaged
    // start is not handed out.
    if (isPhotoFile(target)) {
        inspectImage(target.string());
        return {.storedPath = target.string()};
    }
    // Kept in the target's folder because hard links work only within one file system. The added
    // suffix also makes isStoredFileName refuse it.
    const fs::path temporary = fs::path(target.string() + "." + std::to_string(photoTemporaryStamp()) + ".tmp");
    bool created = false;
    try {
        writePhotoBytes(temporary, bytes);
        // The written copy is checked before it gets its final name, so a bad write is never
        // published.
        inspectImage(temporary.string());
        created = publishPhotoCopy(temporary, target);
    } catch (...) {
        removePhotoFileQuietly(temporary);
        throw;
    }
    // Usually gone by now, and removing a missing file is no error; this catches a copy whose
    // earlier removal failed.
    removePhotoFileQuietly(temporary);
    ProductImagePreparation preparation{.storedPath = target.string()};
    // Left unset when another preparation stored the file first, since that one may still need it.
    if (created) preparation.createdFilePath = target.string();
    return preparation;
}

// The arguments are taken by value so that they live in the coroutine frame, and the lambda copies
// them again for the worker thread.
QCoro::Task<ProductImagePreparation> ProductImageService::prepare(std::string dataDirectory,
                                                                  std::optional<std::string> currentImagePath,
                                                                  std::optional<std::string> selectedImagePath,
                                                                  std::optional<std::string> sourceBaseDirectory) {
    // Nothing to look at: no worker needed.
    if (text::trim(selectedImagePath.value_or("")).empty()) co_return ProductImagePreparation{};
    const auto work = [dataDirectory, currentImagePath, selectedImagePath, sourceBaseDirectory] {
        return prepareNow(dataDirectory, currentImagePath, selectedImagePath, sourceBaseDirectory);
    };
    PhotoWorkOutcome<ProductImagePreparation> outcome = co_await startPhotoWork<ProductImagePreparation>(work);
    co_return outcome.take();
}

QCoro::Task<void> ProductImageService::validateSelectedImage(std::string path) {
    const std::string trimmed = text::trim(path);
    const auto work = [trimmed] {
        inspectImage(trimmed);
        // A value is returned only because the outcome has to hold something; the exception is the
        // real result.
        return true;
    };
    PhotoWorkOutcome<bool> outcome = co_await startPhotoWork<bool>(work);
    outcome.take();
}

QCoro::Task<void> ProductImagePreparation::discardCreatedFile() const {
    // Copied before the first suspension, so the worker does not depend on this object staying
    // alive. Removal is quiet: a file that is already gone or cannot be deleted raises nothing.
    const std::string path = createdFilePath.value_or("");
    if (path.empty()) co_return;
    const auto work = [path] {
        removePhotoFileQuietly(path);
        return true;
    };
    PhotoWorkOutcome<bool> outcome = co_await startPhotoWork<bool>(work);
    outcome.take();
}

}  // namespace pos
