/*
 * Receives a streamed backup answer, checks its headers against the expected snapshot, writes the
 * body to a newly created file and verifies size and checksum at the end. The exchange's signals
 * drive it: the head opens the file, the pieces are written and hashed, and the finish settles the
 * result. Exceptions thrown in these steps are caught and turned into one stored failure, which
 * result() rethrows. The settled flag makes the first ending final, so later signals are ignored.
 */
#include "data_remote/backup_download_writer.h"

#include <QDir>
#include <QFileInfo>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_remote/api_endpoint.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/file_system_exception.h"
#include "data_remote/streamed_exchange.h"
#include "data_remote/sync_response_readers.h"

namespace pos {

namespace {

std::string headerText(const StreamedExchange& exchange, const char* name) {
    return text::trim(exchange.headerField(name).toStdString());
}

}  // namespace

BackupDownloadWriter::BackupDownloadWriter(StreamedExchange& exchange, const CloudHttpClient& client, QUrl url,
                                           Expected expected, QString destinationPath,
                                           std::chrono::milliseconds chunkTimeout)
    : _exchange(exchange),
      _client(client),
      _url(std::move(url)),
      _expected(std::move(expected)),
      _destinationPath(std::move(destinationPath)),
      _file(_destinationPath) {
    // The timer is restarted by the head and by each piece, so it limits the silence between them
    // and not the length of the whole download. It first runs from construction, which also covers
    // the wait for the head.
    _chunkTimer.setSingleShot(true);
    _chunkTimer.setInterval(chunkTimeout);
    connect(&_chunkTimer, &QTimer::timeout, this, [this] {
        _fail(std::make_exception_ptr(RemoteTransportException("Cloud backup binary download timed out",
                                                               uriForFailureText(_url), true)));
    });
    _exchange.streamAnswer();
    connect(&_exchange, &StreamedExchange::answerHead, this, &BackupDownloadWriter::_onHead);
    connect(&_exchange, &StreamedExchange::bodyPiece, this, &BackupDownloadWriter::_onPiece);
    connect(&_exchange, &StreamedExchange::settled, this, &BackupDownloadWriter::_onFinished);
    _chunkTimer.start();
}

BackupDownloadWriter::~BackupDownloadWriter() {
    // Never leave a partial file behind, whatever ended the download.
    if (!_settled) {
        // Unhook first, so that the exchange cannot call into a writer that is being destroyed.
        // The exchange must still be alive here, as the writer only holds a reference to it.
        _exchange.disconnect(this);
        _file.close();
        if (_created) QFile::remove(_destinationPath);
    }
}

BackupDownloadWriter::Written BackupDownloadWriter::result() const {
    // Meaningful only once settled; before that there may be no failure yet and the count is still
    // growing.
    if (_failure) std::rethrow_exception(_failure);
    return Written{.fileName = _fileName, .checksumSha256 = _headerChecksum, .byteCount = _count};
}

void BackupDownloadWriter::_acceptHead() {
    // Parameters and letter case do not matter: "Application/Octet-Stream; x=1" is compared as
    // "application/octet-stream".
    const QString mediaType =
        QString::fromUtf8(_exchange.headerField("content-type")).section(';', 0, 0).trimmed().toLower();
    if (mediaType != "application/octet-stream") {
        throw FormatException("Cloud backup binary download returned an unexpected media type.");
    }
    const std::string snapshotId = headerText(_exchange, "x-corvanstel-backup-snapshot-id");
    _fileName = headerText(_exchange, "x-corvanstel-backup-file-name");
    _headerChecksum = text::asciiLower(headerText(_exchange, "x-corvanstel-backup-checksum-sha256"));
    bool sizeOk = false;
    const qint64 size = QString::fromStdString(headerText(_exchange, "x-corvanstel-backup-size-bytes")).toLongLong(&sizeOk);
    // The three headers must agree with the listed snapshot before a file is created. A missing or
    // non-numeric size leaves sizeOk false and is refused, and the size must lie between 1 and
    // kMaxBytes even when both sides agree on it.
    if (snapshotId != _expected.backupSnapshotId || _headerChecksum != text::asciiLower(_expected.checksumSha256) ||
        !sizeOk || size != _expected.sizeBytes || size < 1 || size > kMaxBytes) {
        throw FormatException("Cloud backup binary metadata did not match the verified service list.");
    }
    const QByteArray declared = _exchange.headerField("content-length");
    // The length header is optional, but one that is present must agree. Text that is not a number
    // parses as 0, which cannot equal a size already known to be at least 1.
    if (!declared.isEmpty() && declared.trimmed().toLongLong() != size) {
        throw FormatException("Cloud backup binary content length did not match the verified size.");
    }
    if (_destinationPath.trimmed().isEmpty()) throw FormatException("Cloud backup destination path is required.");
    const std::string path = _destinationPath.toStdString();
    if (QFileInfo::exists(_destinationPath)) throw FileSystemException("Cloud backup destination already exists.", path);
    const QString parent = QFileInfo(_destinationPath).absolutePath();
    if (!QDir().mkpath(parent)) throw FileSystemException("Cloud backup destination folder cannot be created.", path);
    // Exclusive: a file that appeared meanwhile is never overwritten.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        // The file can appear between the earlier check and this open, so existence is tested
        // again, only to choose the right message.
        throw FileSystemException(QFileInfo::exists(_destinationPath) ? "Cloud backup destination already exists."
                                                                       : "Cloud backup destination cannot be created.",
                                  path);
    }
    // Set only after the exclusive open has succeeded. Cleanup deletes the path only when this is
    // true, so a file that was there before is left alone.
    _created = true;
    _headAccepted = true;
}

void BackupDownloadWriter::_write(const char* data, qint64 size) {
    // Counted before writing, so the piece that goes over the limit never reaches the disk: with
    // 10 bytes expected and 8 written, a piece of 3 makes 11 and throws.
    _count += size;
    if (_count > _expected.sizeBytes || _count > kMaxBytes) {
        throw FormatException("Cloud backup binary download exceeded the verified size.");
    }
    // A short write, as on a full disk, is a failure too; going on would leave a gap in the file.
    if (_file.write(data, size) != size) {
        throw FileSystemException("Cloud backup destination cannot be written.", _destinationPath.toStdString());
    }
    _hash.add(data, static_cast<std::size_t>(size));
}

void BackupDownloadWriter::_onHead() {
    if (_settled) return;
    // Nothing may be thrown out of a slot into Qt's signal delivery, so failures are caught here
    // and kept for result().
    try {
        _chunkTimer.start();
        _acceptHead();
    } catch (...) {
        _fail(std::current_exception());
    }
}

void BackupDownloadWriter::_onPiece(const char* data, qint64 size) {
    if (_settled) return;
    try {
        _chunkTimer.start();
        _write(data, size);
    } catch (...) {
        _fail(std::current_exception());
    }
}

void BackupDownloadWriter::_onFinished() {
    if (_settled) return;
    try {
        const StreamedExchange::Outcome& outcome = _exchange.outcome();
        // Status 0 stands for no HTTP answer at all, so the transport error is reported and the
        // body is not looked at.
        if (outcome.status == 0) {
            throw cloud_json::transportFailure(_client, outcome.error, outcome.timedOut, _url);
        }
        // A head that was delivered and refused has already settled the writer, so getting here
        // means that no head was handed over and the body was collected in the outcome instead.
        if (!_headAccepted) {
            // A refusal (a redirect included: none is followed), read whole.
            const cloud_json::Answer answer = cloud_json::answerOf(_client, outcome.status, outcome.body, _url);
            const std::optional<JsonMap> body = sync_wire::decodeResponseObject(answer.body);
            // The server's own message is preferred; a body without a text message falls back to
            // the status number.
            const bool hasMessage = body && body->contains("message") && (*body)["message"].is_string();
            throw HttpFailure(hasMessage ? (*body)["message"].get<std::string>()
                                         : "Cloud backup binary download failed with HTTP " +
                                               std::to_string(answer.status) + ".",
                              answer.uri);
        }
        if (!_file.flush()) {
            throw FileSystemException("Cloud backup destination cannot be written.", _destinationPath.toStdString());
        }
        _file.close();
        // The size is checked before the checksum so that a truncated download is reported as such
        // and not as a mismatch. Too many bytes were already refused in _write.
        if (_count != _expected.sizeBytes) {
            throw FormatException("Cloud backup binary download ended before the verified size was received.");
        }
        // The comparison is exact and the header value was lower-cased, so the digest has to be
        // lower-case hex as well.
        if (_hash.hexDigest() != _headerChecksum) {
            throw FormatException("Downloaded cloud backup checksum did not match.");
        }
        _settle();
    } catch (...) {
        _fail(std::current_exception());
    }
}

void BackupDownloadWriter::_fail(std::exception_ptr failure) {
    if (_settled) return;
    _failure = std::move(failure);
    // Disconnect before cancelling, or the exchange's own ending could come back through
    // _onFinished and be taken for a second result. The file is closed before removal because some
    // platforms refuse to delete an open one.
    _exchange.disconnect(this);
    if (!_exchange.isSettled()) _exchange.cancel(QStringLiteral("The download was given up."));
    _file.close();
    if (_created) QFile::remove(_destinationPath);
    _settle();
}

void BackupDownloadWriter::_settle() {
    // The flag is set before the signal goes out, so listeners find the writer settled with its
    // final result, and any signal arriving meanwhile is ignored.
    _settled = true;
    _chunkTimer.stop();
    emit settled();
}

}  // namespace pos
