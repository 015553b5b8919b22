#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "platform/file_digest.h"

namespace pos {

class CloudHttpClient;
class StreamedExchange;

// Writes one backup download to its destination as the chunks arrive, hashing them on the way, and holds the
// answer to what the verified service list promised. Any failure ends the exchange and deletes the file, so no
// partial backup is ever left for a restore to pick up.
class BackupDownloadWriter : public QObject {
    Q_OBJECT

public:
    static constexpr std::int64_t kMaxBytes = 524'288'000;

    struct Expected {
        std::string backupSnapshotId{};
        std::string checksumSha256{};
        std::int64_t sizeBytes = 0;
    };
    struct Written {
        std::string fileName{};
        std::string checksumSha256{};
        std::int64_t byteCount = 0;
    };

    // Hooked to an exchange that streams its answer, before it starts.
    BackupDownloadWriter(StreamedExchange& exchange, const CloudHttpClient& client, QUrl url, Expected expected,
                         QString destinationPath, std::chrono::milliseconds chunkTimeout);
    ~BackupDownloadWriter() override;

    bool isSettled() const { return _settled; }
    // After settled(): what was written, or the failure rethrown.
    Written result() const;

signals:
    void settled();

private:
    void _onHead();
    void _onPiece(const char* data, qint64 size);
    void _onFinished();
    void _acceptHead();
    void _write(const char* data, qint64 size);
    void _fail(std::exception_ptr failure);
    void _settle();

    StreamedExchange& _exchange;
    const CloudHttpClient& _client;
    QUrl _url;
    Expected _expected;
    QString _destinationPath;
    QTimer _chunkTimer;
    QFile _file;
    bool _created = false;
    bool _headAccepted = false;
    bool _settled = false;
    std::int64_t _count = 0;
    platform::Sha256Stream _hash;
    std::string _fileName{};
    std::string _headerChecksum{};
    std::exception_ptr _failure{};
};

}  // namespace pos
