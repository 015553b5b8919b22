/*
 * Presents a length prefix, the metadata and a file on disk as one continuous readable device.
 * Reads go from the prefix in memory into the file, and seek keeps both positions in step, because
 * readData reads from wherever _file stands.
 */
#include "data_remote/framed_backup_body.h"

#include <QtEndian>

#include <cstring>

#include "core_domain/errors.h"

namespace pos {

FramedBackupBody::FramedBackupBody(const QByteArray& metadata, const QString& filePath, QObject* parent)
    : QIODevice(parent), _file(filePath) {
    if (metadata.isEmpty() || metadata.size() > kMaxMetadataBytes) {
        throw FormatException("Cloud backup metadata exceeds the framed transport limit.");
    }
    // For 300 bytes of metadata the prefix is 00 00 01 2C plus the text, 304 bytes.
    _prefix.resize(4);
    qToBigEndian(static_cast<quint32>(metadata.size()), _prefix.data());
    _prefix.append(metadata);
}

bool FramedBackupBody::open(OpenMode mode) {
    if ((mode & WriteOnly) || !_file.open(QIODevice::ReadOnly)) return false;
    _fileSize = _file.size();
    // Unbuffered stops QIODevice reading ahead, so pos() in readData is the true offset.
    return QIODevice::open(mode | Unbuffered);
}

void FramedBackupBody::close() {
    _file.close();
    QIODevice::close();
}

bool FramedBackupBody::seek(qint64 pos) {
    if (pos < 0 || pos > totalSize()) return false;
    if (!_file.seek(std::max<qint64>(0, pos - _prefix.size()))) return false;
    return QIODevice::seek(pos);
}

qint64 FramedBackupBody::readData(char* data, qint64 maxSize) {
    const qint64 at = pos();
    qint64 done = 0;
    // One read can span both parts: at 300 of a 304-byte prefix, asking for 100 copies 4, then
    // wants up to 96 from the file.
    if (at < _prefix.size()) {
        done = std::min(maxSize, _prefix.size() - at);
        std::memcpy(data, _prefix.constData() + at, static_cast<std::size_t>(done));
    }
    // Never past the length taken at open(): a file that grew would break the declared Content-Length.
    const qint64 fileAt = std::max<qint64>(0, at + done - _prefix.size());
    const qint64 want = std::min(maxSize - done, _fileSize - fileAt);
    if (want > 0) {
        const qint64 got = _file.read(data + done, want);
        if (got <= 0) {
            // Unreadable, or shrunk since its length was sent: the body cannot be completed.
            setErrorString(got < 0 ? _file.errorString() : QStringLiteral("Backup file changed while it was uploaded."));
            return done > 0 ? done : -1;
        }
        done += got;
    }
    if (done == 0 && at >= totalSize()) return -1;
    return done;
}

}  // namespace pos
