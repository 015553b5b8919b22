#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>

namespace pos {

// The framed upload body read straight from disk: the 4-byte big-endian metadata length, the metadata, then the
// backup file. Only the metadata is held in memory; the file is read in pieces as the upload asks.
class FramedBackupBody : public QIODevice {
public:
    static constexpr qint64 kMaxMetadataBytes = 524'288;

    // Throws FormatException "Cloud backup metadata exceeds the framed transport limit." for an empty or too long
    // metadata text. The file is opened by open().
    FramedBackupBody(const QByteArray& metadata, const QString& filePath, QObject* parent = nullptr);

    // Opens the file read-only and takes its length now, as the Content-Length promises.
    bool open(OpenMode mode) override;
    void close() override;
    qint64 size() const override { return totalSize(); }
    bool seek(qint64 pos) override;
    qint64 totalSize() const { return _prefix.size() + _fileSize; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _prefix;
    QFile _file;
    qint64 _fileSize = 0;
};

}  // namespace pos
