/*
 * Serves snapshot upload, list and download from one map keyed by snapshot id. An upload is split
 * into a 4-byte length, JSON metadata and the backup's bytes, and is stored only when size and
 * checksum agree with the metadata. List and download read the same map, so snapshots a test puts
 * there directly are served as well. The upload route also tells the streaming reader where the
 * backup begins, so that a hash taken on arrival can replace a second pass over the bytes.
 */
#include <QtEndian>

#include "core_domain/json_text.h"
#include "platform/file_digest.h"
#include "test_support/fake_cloud/fake_cloud.h"

// Online backup snapshots: the framed binary upload, the list and the binary download with its verification
// headers. Device routes want a bearer token.
namespace pos::test {

namespace {

const QString kPrefix = QStringLiteral("/api/domain/backup-snapshots/");

FakeAnswer refuse(int status, const std::string& message) {
    return FakeAnswer::json(status, JsonMap{{"message", message}});
}

// On the processor's SHA instructions: the benchmarks send snapshots of hundreds of megabytes.
std::string sha256Hex(const QByteArray& bytes) {
    platform::Sha256Stream digest;
    digest.add(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return digest.hexDigest();
}

// A snapshot stored without a checksum is hashed again on each call, since the result is not
// written back.
std::string checksumOf(const FakeCloud::StoredBackup& stored) {
    return stored.checksumSha256.empty() ? sha256Hex(stored.bytes) : stored.checksumSha256;
}

// The bytes from `at` on, sharing the received body's memory: a copy of a backup of hundreds of megabytes cost
// the fake more than receiving it. Changing either one detaches it, as for any shared QByteArray.
QByteArray sharedTail(const QByteArray& whole, qsizetype at) {
    // Only the start and the size move; the end stays, so the array's closing null byte still
    // follows the data. With 10 bytes and `at` 6, the result is the last 4. `at` must not pass the
    // end, which the length check in _uploadBackup ensures.
    QByteArray shared = whole;
    QByteArray::DataPointer pointer = shared.data_ptr();
    pointer.ptr += at;
    pointer.size -= at;
    return QByteArray(std::move(pointer));
}

// Matches the scheme and its space exactly; the token after it is not looked at.
bool hasBearer(const FakeRequest& request) { return request.header("authorization").startsWith("Bearer "); }

}  // namespace

FakeAnswer FakeCloud::_uploadBackup(const FakeRequest& request) {
    if (!hasBearer(request)) return refuse(401, "Device token required.");
    if (request.header("content-type") != "application/vnd.nelbar.backup-framed") {
        return refuse(415, "Framed backup body expected.");
    }
    const QByteArray& body = request.body;
    // Must come before the length is read, which takes four bytes.
    if (body.size() < 4) return refuse(400, "Framed body too short.");
    // Bytes 00 00 01 2C mean 300: the metadata fills offsets 4 to 303 and the backup starts at
    // 304.
    const quint32 length = qFromBigEndian<quint32>(body.constData());
    // The upper bound also keeps the 32-bit sum 4 + length below from wrapping. A body that ends
    // right after its metadata passes here and counts as a backup of zero bytes.
    if (length < 1 || length > 524'288 || body.size() < 4 + static_cast<qsizetype>(length)) {
        return refuse(400, "Framed metadata length is invalid.");
    }
    JsonMap metadata;
    try {
        metadata = json::parse(body.mid(4, length).toStdString());
    } catch (const std::exception&) {
        return refuse(400, "Framed metadata is not JSON.");
    }
    StoredBackup stored{.fileName = metadata.value("fileName", std::string()),
                        .manifest = json::compact(metadata.value("manifest", JsonMap::object())),
                        .bytes = sharedTail(body, 4 + length)};
    // Hashed as it arrived when it came streamed; the HTTP server hands over only the whole body.
    stored.checksumSha256 = _arrivalDigest && _arrivalDigest->from == 4 + static_cast<qint64>(length)
                                ? _arrivalDigest->sha256Hex
                                : sha256Hex(stored.bytes);
    const std::string& checksum = stored.checksumSha256;
    // The defaults make missing fields fail: no size equals -1, and no digest is an empty text.
    if (metadata.value("sizeBytes", std::int64_t(-1)) != stored.bytes.size() ||
        metadata.value("checksumSha256", std::string()) != checksum) {
        return refuse(400, "Backup bytes do not match their metadata.");
    }
    const std::string id = metadata.value("backupSnapshotId", std::string());
    // An upload with a known id replaces the earlier snapshot. The bytes share the request's
    // memory, so the whole received body, metadata included, stays allocated as long as they do.
    _backups[id] = stored;
    JsonMap answer = JsonMap::object();
    answer["status"] = "stored";
    answer["backupSnapshotId"] = id;
    answer["storageKey"] = "backups/" + id + ".db";
    answer["checksumSha256"] = checksum;
    answer["sizeBytes"] = stored.bytes.size();
    answer["uploadedAt"] = "2026-03-03T12:00:00Z";
    return FakeAnswer::json(200, answer);
}

FakeAnswer FakeCloud::backupDownloadAnswer(const std::string& backupSnapshotId) const {
    // Looks up without adding, so asking for an unknown id leaves the list unchanged.
    const auto found = _backups.find(backupSnapshotId);
    if (found == _backups.end()) return refuse(404, "Backup snapshot not found.");
    const StoredBackup& stored = found->second;
    return FakeAnswer{
        .status = 200,
        .headers = std::vector<std::pair<QByteArray, QByteArray>>{{"content-type", "application/octet-stream"},
                    {"x-corvanstel-backup-snapshot-id", QByteArray::fromStdString(backupSnapshotId)},
                    {"x-corvanstel-backup-file-name",
                     QByteArray::fromStdString(stored.fileName)},
                    {"x-corvanstel-backup-checksum-sha256",
                     QByteArray::fromStdString(checksumOf(stored))},
                    {"x-corvanstel-backup-size-bytes", QByteArray::number(stored.bytes.size())}},
        .body = stored.bytes};
}

void FakeCloud::_installBackupRoutes() {
    route("POST", kPrefix + "device-upload-binary", [this](const FakeRequest& request) { return _uploadBackup(request); });
    // This offset must follow the same framing as _uploadBackup, which uses the arrival hash only
    // if it began where the backup does and otherwise hashes the bytes itself. The length's range
    // is not judged here; the handler refuses a bad one once the body is in.
    _streamBodiesOf(kPrefix + "device-upload-binary", [](const QByteArray& start) -> std::optional<qint64> {
        if (start.size() < 4) return std::nullopt;
        return 4 + static_cast<qint64>(qFromBigEndian<quint32>(start.constData()));
    });
    route("POST", kPrefix + "device-list", [this](const FakeRequest& request) {
        if (!hasBearer(request)) return refuse(401, "Device token required.");
        JsonMap backups = JsonMap::array();
        for (const auto& [id, stored] : _backups) {
            JsonMap item = JsonMap::object();
            item["backupSnapshotId"] = id;
            item["storageKey"] = "backups/" + id + ".db";
            item["checksumSha256"] = checksumOf(stored);
            item["sizeBytes"] = stored.bytes.size();
            item["uploadedAt"] = "2026-03-03T12:00:00Z";
            // The manifest is kept as text and parsed for each listing, so a snapshot stored by a
            // test needs valid JSON here. An upload without a manifest has an empty object.
            item["manifest"] = json::parse(stored.manifest);
            backups.push_back(item);
        }
        return FakeAnswer::json(200, JsonMap{{"backups", backups}});
    });
    route("POST", kPrefix + "device-download-binary", [this](const FakeRequest& request) {
        if (!hasBearer(request)) return refuse(401, "Device token required.");
        return backupDownloadAnswer(request.json().value("backupSnapshotId", std::string()));
    });
}

}  // namespace pos::test
