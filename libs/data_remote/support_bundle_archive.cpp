/*
 * Turns a support bundle path into a file name and the bytes to send. A regular file is read whole
 * and passed on unchanged; a folder is walked, its files are sorted and read into memory, and
 * libzip packs them into a ZIP held in a memory buffer. Nothing is written to disk. Failures to
 * find or open a file are FileSystemException, while failures to build the ZIP are
 * FormatException.
 */
#include "data_remote/support_bundle_archive.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core_domain/errors.h"
#include "data_remote/file_system_exception.h"

namespace pos {

namespace {

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemException("Support bundle file cannot be read.", path.toStdString());
    }
    return file.readAll();
}

// Splits on both slash kinds and skips empty parts, so "/tmp/case7/" gives "case7". A path of
// separators alone gives an empty string, which readSupportBundle replaces with a default name.
std::string lastSegment(const QString& path) {
    QStringList segments = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return segments.isEmpty() ? std::string() : segments.last().toStdString();
}

// The end record alone: what an archive without entries is.
QByteArray emptyZip() {
    QByteArray bytes("PK\x05\x06", 4);
    bytes.append(18, '\0');
    return bytes;
}

struct ZipFailure {
    [[noreturn]] static void raise(const char* what, zip_error_t* error) {
        // The text is copied first because the string from zip_error_strerror belongs to the error
        // object and dies with zip_error_fini.
        const std::string message = std::string(what) + ": " + zip_error_strerror(error);
        zip_error_fini(error);
        throw FormatException("Support bundle archive could not be built (" + message + ").");
    }
};

QByteArray zipEntries(const std::vector<std::pair<std::string, QByteArray>>& entries) {
    // libzip leaves no archive behind when it closes one without entries, so the empty case is
    // built by hand.
    if (entries.empty()) return emptyZip();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) ZipFailure::raise("buffer", &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed open does not take over the source, so it is still ours to free.
        zip_source_free(target);
        ZipFailure::raise("open", &error);
    }
    zip_source_keep(target);  // read back after the archive is closed
    // The archive owns one reference to the target and gives it up on close or discard. This
    // second one keeps the buffer alive for reading back and is released on every way out,
    // exceptions included.
    const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(target, &zip_source_free);
    // One time stamp serves all entries. Packing the same folder later can therefore give
    // different bytes and a different checksum.
    const std::time_t now = std::time(nullptr);
    for (const auto& [name, bytes] : entries) {
        // The entry bytes outlive the archive's close, which is when libzip reads them.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds.
            if (source) zip_source_free(source);
            zip_discard(archive);
            throw FormatException("Support bundle archive could not add " + name + ".");
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0);
        // The upper 16 bits of the external attributes hold the Unix mode: 0100644 is a regular
        // file with rw-r--r--.
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(0100644) << 16);
        zip_file_set_mtime(archive, at, now, 0);
    }
    if (zip_close(archive) < 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        throw FormatException("Support bundle archive could not be written.");
    }
    zip_stat_t stat;
    if (zip_source_stat(target, &stat) < 0 || zip_source_open(target) < 0) {
        throw FormatException("Support bundle archive could not be read back.");
    }
    QByteArray archiveBytes(static_cast<qsizetype>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(target, archiveBytes.data(), stat.size);
    zip_source_close(target);
    // Catches both a short read and the -1 of a failed one.
    if (read != static_cast<zip_int64_t>(stat.size)) throw FormatException("Support bundle archive could not be read back.");
    return archiveBytes;
}

}  // namespace

SupportBundleArchive readSupportBundle(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) {
        const std::string name = lastSegment(path);
        return {.fileName = name.empty() ? "support-bundle.zip" : name, .bytes = readWhole(path)};
    }
    if (!info.isDir()) {
        throw FileSystemException("Support bundle file or directory does not exist.", path.toStdString());
    }
    std::vector<QString> files;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        // The System filter also lists sockets, pipes and devices on Unix; isFile drops them.
        if (file.isFile() && !file.isSymLink()) files.push_back(file.filePath());
    }
    // Directory order is unspecified. Comparing UTF-8 bytes gives the same entry order whatever
    // the locale.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.toStdString() < b.toStdString(); });
    std::vector<std::pair<std::string, QByteArray>> entries;
    for (const QString& file : files) {
        // Makes the name relative to the bundle: for "/tmp/case7", "/tmp/case7/logs/a.txt" becomes
        // "/logs/a.txt" and then "logs/a.txt". An entry name must not start with a slash.
        QString name = file.mid(path.size());
        while (name.startsWith('/') || name.startsWith('\\')) name.remove(0, 1);
        name.replace('\\', '/');
        if (name.isEmpty()) continue;
        entries.emplace_back(name.toStdString(), readWhole(file));
    }
    const std::string folder = lastSegment(path);
    return {.fileName = folder.empty() ? "support-bundle.zip" : folder + ".zip", .bytes = zipEntries(entries)};
}

}  // namespace pos
