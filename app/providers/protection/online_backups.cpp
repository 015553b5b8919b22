/*
 * Sends a verified local database backup to the cloud port as a snapshot, and turns a chosen
 * online snapshot back into a verified local file. On the way up, the on-demand command takes the
 * busy flag, reuses the last backup or runs a new one, and hands its path to a second step that
 * checks the file, builds the id and manifest and awaits the port. On the way down, the port
 * writes to a staged name, and the pair of database and sidecar replaces the target only after the
 * shop, checksum, size and content checks. The last backup path and the alive flag belong to
 * Protection, and the on-demand command tests that flag after its awaits before it touches
 * anything else.
 */
#include "providers/protection/online_backups.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "config/app_config.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/record_fields.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "platform/bounded_file_name.h"
#include "platform/file_digest.h"
#include "platform/path_join.h"
#include "providers/audit_trail.h"
#include "providers/controller_context.h"
#include "providers/protection/backup_snapshot_candidate.h"
#include "providers/protection/protection.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// The manifest and the audit entry of an upload both take the scope from here, so the two agree.
constexpr std::string_view kContentScope = "database_only";

// The ranges are ASCII and do not depend on the locale. The bytes of a multi-byte UTF-8 character
// fall outside them, so such a character is replaced as a whole.
bool isSafeNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// Runs of other characters become one "_", then leading dots go.
std::string safeName(const std::string& text) {
    // "..my shop//a.db" first becomes "..my_shop_a.db", the two slashes giving one "_", and then
    // "my_shop_a.db".
    std::string safe;
    bool inRun = false;
    for (char c : text) {
        if (isSafeNameCharacter(c)) {
            safe += c;
            inRun = false;
        } else if (!inRun) {
            safe += '_';
            inRun = true;
        }
    }
    // For a text of dots alone the search returns npos. The min() brings that down to the size, so
    // "..." gives an empty string where substr would otherwise throw.
    return safe.substr(std::min(safe.size(), safe.find_first_not_of('.')));
}

// "2024-05-06T07:08:09" gives "20240506070809".
std::string digitsOf(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// An existing key keeps its place; a new one goes last (the ordered map does both).
void put(JsonMap& map, const char* key, JsonMap value) { map[key] = std::move(value); }

// A field stays empty when the stores table is missing, when it has no row, or when the column is
// NULL.
struct DatabaseIds {
    std::optional<std::string> tenantId, storeId, branchId, deviceId;
};

// The connection is read-only, so looking up the ids cannot write to the backup whose checksum
// goes into the manifest.
DatabaseIds databaseIds(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    DatabaseIds ids;
    if (!SqliteLocalStore::_tableExists(db, "stores")) return ids;
    // With several store rows the lowest id wins, so the same file gives the same ids each time.
    SQLite::Statement row(db, "SELECT tenant_id, id, branch_id, device_id FROM stores ORDER BY id ASC LIMIT 1");
    if (!row.executeStep()) return ids;
    // NULL has to be told apart here, because getString() alone would return an empty string for
    // it.
    const auto text = [&row](int column) -> std::optional<std::string> {
        return row.getColumn(column).isNull() ? std::nullopt : std::optional<std::string>(row.getColumn(column).getString());
    };
    return {text(0), text(1), text(2), text(3)};
}

// Starts from the sidecar's own map or, without a sidecar, from what the file and the preview
// tell. The database ids, the scope and the recovery counts are then set on both paths and
// overwrite entries of the same name.
JsonMap uploadManifest(const fs::path& path, const BackupRestorePreview& preview,
                       const std::optional<DesktopRecoveryAssetsSummary>& recovery) {
    JsonMap manifest;
    if (const auto sidecar = SqliteLocalStore::readBackupManifest(path)) {
        manifest = sidecar->toMap();
    } else {
        manifest = JsonMap::object();
        const std::string name = path.filename().string();
        put(manifest, "backupFileName", name.empty() ? "corvanstel-backup.db" : name);
        // Without a sidecar no export time is recorded, so the file's modification time takes its
        // place.
        put(manifest, "exportedAt", backup_files::modifiedTimeOrEpoch(path).toIso8601());
        put(manifest, "fileSizeBytes", static_cast<std::int64_t>(fs::file_size(path)));
        put(manifest, "sha256", platform::sha256FileHex(path));
        put(manifest, "tenantId", fields::nullable(preview.tenantId));
        put(manifest, "storeId", fields::nullable(preview.storeId));
        put(manifest, "branchId", fields::nullable(preview.branchId));
        put(manifest, "deviceId", fields::nullable(preview.deviceId));
        put(manifest, "databaseSchemaVersion", preview.databaseSchemaVersion);
        put(manifest, "saleCount", preview.saleCount());
        put(manifest, "productCount", preview.productCount());
        put(manifest, "customerCount", preview.customerCount());
        put(manifest, "syncTaskCount", preview.tableCount("sync_tasks").value_or(0));
    }
    // The ids the database itself holds: the preview fills what the database lacks (a sanitised copy has no
    // device) from the sidecar, and a download is checked against the database alone.
    const DatabaseIds own = databaseIds(path);
    put(manifest, "databaseTenantId", fields::nullable(own.tenantId));
    put(manifest, "databaseStoreId", fields::nullable(own.storeId));
    put(manifest, "databaseBranchId", fields::nullable(own.branchId));
    put(manifest, "databaseDeviceId", fields::nullable(own.deviceId));
    put(manifest, "cloudContentScope", std::string(kContentScope));
    // These describe what stays on this terminal, not what is uploaded. No recovery summary gives
    // false and two zeros.
    put(manifest, "localRecoveryAssetsAvailable", recovery.has_value());
    put(manifest, "localProductImageCount", recovery ? recovery->productImageCount : 0);
    put(manifest, "localReceiptFileCount", recovery ? recovery->receiptFileCount : 0);
    return manifest;
}

// A missing key, a key holding null and a manifest that is not an object all give JSON null, so
// callers need only one test.
JsonMap manifestValue(const JsonMap& manifest, const char* key) {
    const auto member = manifest.find(key);
    return member == manifest.end() ? JsonMap(nullptr) : *member;
}

}  // namespace

// Hashes exactly the view's length, so a zero byte inside the text counts like any other.
std::string OnlineBackups::_sha256ForBytes(std::string_view bytes) {
    platform::Sha256Stream digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hexDigest();
}

// Used for file names only. Path separators do not survive: "../a" becomes ".._a" and then "_a".
// Each part is held to half the stem limit because a restored file's name joins two of them, this
// one and the backup's own name.
std::string OnlineBackups::safeSnapshotName(const std::string& id) {
    const std::string safe = safeName(id);
    // The id is the cloud's: it may be longer than a file name can be.
    return safe.empty() ? "snapshot" : platform::boundedFileStem(safe, platform::kMaxFileStemBytes / 2);
}

// The time is UTC and cut to whole seconds, so the same file sent twice by one device within a
// second gets the same id. A sidecar's checksum saves hashing the whole file again.
std::string OnlineBackups::_backupSnapshotIdFor(const fs::path& path) const {
    const BackupAccess& access = _protection.access();
    // The separator keeps neighbouring ids apart: "ab" with "c" and "a" with "bc" would otherwise
    // hash alike.
    const std::string scope = access._backupCloudTenantId() + "|" + access._backupCloudStoreId() + "|" +
                              access._backupCloudBranchId() + "|" + access._backupCloudDeviceId();
    const auto sidecar = SqliteLocalStore::readBackupManifest(path);
    const std::string checksum = sidecar ? sidecar->sha256 : platform::sha256FileHex(path);
    return "backup_" + digitsOf(_context.clock.nowUtc().toIso8601()).substr(0, 14) + "_" +
           _sha256ForBytes(scope).substr(0, 12) + "_" + checksum.substr(0, 12);
}

// The strings are taken by value because the coroutine suspends: its frame owns them, whatever the
// caller does with its own. The credential, file and port checks come first, so a terminal that is
// not set up is told so before the database is read.
QCoro::Task<CloudBackupSnapshotUploadResult> OnlineBackups::_uploadBackupPathToCloud(std::string path,
                                                                                      std::string backupType,
                                                                                      std::string notes) {
    BackupAccess& access = _protection.access();
    if (!access._hasCloudBackupDeviceAccess()) throw StateError("Online backup credentials are not configured.");
    // With the error code, a path that cannot be examined counts as missing and gives the message
    // below instead of a filesystem exception.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw StateError("The local database backup no longer exists.");
    if (_port == nullptr) throw StateError("Online backup is not configured on this terminal.");
    // The integrity check comes before the file is inspected, described or sent, so a failure here
    // leaves the port uncalled.
    SqliteLocalStore::verifyBackupIntegrity(path, std::nullopt, false);
    const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(path);
    const auto recovery = DesktopRecoveryAssetsService(_context.clock).inspectForBackup(path);
    CloudBackupSnapshotUploadRequest request{.tenantId = access._backupCloudTenantId(),
                                             .storeId = access._backupCloudStoreId(),
                                             .branchId = access._backupCloudBranchId(),
                                             .deviceId = access._backupCloudDeviceId(),
                                             .backupFilePath = path,
                                             .backupSnapshotId = _backupSnapshotIdFor(path),
                                             .manifest = uploadManifest(path, preview, recovery),
                                             .backupType = backupType,
                                             .note = notes,
                                             .deviceAccessToken = access._requireCloudBackupDeviceToken()};
    const CloudBackupSnapshotUploadResult result = co_await _port->uploadBackupSnapshot(std::move(request));
    // Written once the port has returned, with the id, key, checksum and size it reported, so an
    // attempt that threw leaves no such entry.
    _context.audit().recordBestEffort({.eventType = "backup.online.uploaded",
                                       .entityType = "backupSnapshot",
                                       .entityId = result.backupSnapshotId,
                                       .details = JsonMap{{"backupType", backupType},
                                                          {"contentScope", std::string(kContentScope)},
                                                          {"storageKey", result.storageKey},
                                                          {"checksumSha256", result.checksumSha256},
                                                          {"sizeBytes", result.sizeBytes},
                                                          {"uploadedAt", result.uploadedAt.toUtc().toIso8601()}}});
    co_return result;
}

// Returns without a message when something else is busy or a backup is running. Otherwise the busy
// flag is held across both awaits, the possible fresh run and the upload.
QCoro::Task<void> OnlineBackups::uploadLatestBackupToCloud() {
    if (_context.isBusy() || _protection.isBackupRunning()) co_return;
    // The frame holds its own share of the flag, so it can still be read after Protection has been
    // destroyed during an await.
    const std::shared_ptr<bool> alive = _protection.aliveFlag();
    _context.setBusy(true);
    _context.notify();
    try {
        // Inside the try, so a refusal ends as a status message and the busy flag is released
        // below.
        _protection.access()._requireBackupRecoveryAccess("Online backup upload");
        if (!_protection.access()._hasCloudBackupDeviceAccess()) {
            throw StateError("Online backup credentials are not configured.");
        }
        std::error_code ec;
        const auto& last = _protection.lastBackupPath();
        if (!last || !fs::is_regular_file(*last, ec)) {
            const std::optional<OperationalBackupResult> result = co_await _protection.runVerifiedBackupsOffThread();
            if (!*alive) co_return;
            if (result) _protection.keepRun(*result);
        }
        // Asked for again because keepRun may have replaced the path. A run that left no usable
        // file is caught by the check that follows.
        const auto& path = _protection.lastBackupPath();
        if (!path || !fs::is_regular_file(*path, ec)) throw StateError("A verified local backup is not available.");
        // Copied before the await, so a path kept by a later run cannot change what this upload
        // works on.
        const std::string uploadPath = *path;
        const CloudBackupSnapshotUploadResult uploaded =
            co_await _uploadBackupPathToCloud(uploadPath, "manual", std::string(kManualNote));
        if (!*alive) co_return;
        _context.setStatus("Online database backup uploaded. Snapshot " + uploaded.backupSnapshotId +
                           " can restore POS records on a new PC. Product images and receipt copies remain protected "
                           "in the matching local or USB recovery folder.");
    } catch (const std::exception& error) {
        if (!*alive) co_return;
        _context.setStatus(BackupAccess::_safeBackupActionFailure(error, std::string(kUploadFallback)));
    }
    // Reached after success and after a reported error. The returns on a dead flag skip it on
    // purpose, since nothing of this object may be touched by then.
    _context.setBusy(false);
    _context.notify();
}

// A local option needs no work: its path is returned, or its id, which for a local file is the
// path too. An online one goes through download, checks and swap, and a failed check throws
// instead of returning a path.
QCoro::Task<std::string> OnlineBackups::_materializeBackupCandidate(const BackupSnapshotCandidate& candidate) {
    if (!candidate.isCloud) co_return candidate.path.value_or(candidate.id);
    BackupAccess& access = _protection.access();
    if (!access._hasCloudBackupDeviceAccess()) throw StateError("Online backup credentials are not configured.");
    if (_port == nullptr) throw StateError("Online backup is not configured on this terminal.");
    const fs::path folder =
        platform::joinPath(_context.config.resolvedBackupDirectory(), std::string(kCloudRestoresFolder));
    fs::create_directories(folder);
    const std::string safeId = safeSnapshotName(candidate.id);
    // One stamp serves both the staged name and the rollback names, which ties them to this
    // attempt.
    const std::string stamp = std::to_string(_context.clock.nowUtc().microsecondsSinceEpoch());
    // Id "backup_1" with stamp 5 gives ".backup_1.partial_5.db". It lies in the target's own
    // folder, so the later move is a rename and not a copy between drives.
    const fs::path staged = folder / ("." + safeId + ".partial_" + stamp + ".db");
    const fs::path stagedSidecar = backup_files::manifestPathFor(staged);
    std::error_code ec;
    // Clears leftovers of the same name, so a file found there afterwards comes from this
    // download. A missing file is no error here.
    fs::remove(staged, ec);
    fs::remove(stagedSidecar, ec);

    // The port gets the snapshot's id unchanged; the reduced form is for file names only.
    CloudBackupSnapshotDownloadRequest request{.tenantId = access._backupCloudTenantId(),
                                               .storeId = access._backupCloudStoreId(),
                                               .branchId = access._backupCloudBranchId(),
                                               .deviceId = access._backupCloudDeviceId(),
                                               .backupSnapshotId = candidate.id,
                                               .destinationPath = staged.string(),
                                               .deviceAccessToken = access._requireCloudBackupDeviceToken()};
    const CloudBackupSnapshotDownloadResult result = co_await _port->downloadBackupSnapshot(std::move(request));
    // Both must hold, the reported path and a real file at it, because everything below reads the
    // staged path.
    if (fs::path(result.destinationPath) != staged || !fs::is_regular_file(staged, ec)) {
        throw StateError("Cloud backup download did not materialize the expected staged file.");
    }
    const JsonMap& snapshotManifest = result.manifest;
    // A name that is missing, blank or not a string counts as empty. The port's file name is tried
    // next, and last the snapshot id with ".db".
    std::string fileName = text::trim(manifestValue(snapshotManifest, "backupFileName").is_string()
                                          ? manifestValue(snapshotManifest, "backupFileName").get<std::string>()
                                          : std::string());
    if (fileName.empty()) fileName = result.fileName;
    std::string safeFile = platform::boundedFileStem(safeName(fileName), platform::kMaxFileStemBytes / 2);
    if (safeFile.empty()) safeFile = safeId + ".db";
    // The length test comes first because size() - 3 would wrap round for a shorter name.
    // "shop.DB" stays as it is, "shop" becomes "shop.db" and "db" becomes "db.db".
    if (safeFile.size() < 3 || text::asciiLower(safeFile.substr(safeFile.size() - 3)) != ".db") safeFile += ".db";
    // The name holds no stamp, so fetching the same snapshot again under the same file name
    // replaces the earlier copy.
    const fs::path target = folder / (safeId + "_" + safeFile);

    // The manifest is held against the active shop before the downloaded database is opened.
    access._assertCloudBackupManifestMatchesActiveShop(snapshotManifest);
    const std::string checksum = text::trim(result.checksumSha256);
    if (checksum.empty()) throw StateError("Downloaded backup checksum is missing.");
    // Compared only when the listing gave a checksum. Spaces around either value do not matter,
    // but letter case does.
    if (candidate.sha256 && !text::isBlank(*candidate.sha256) && text::trim(*candidate.sha256) != checksum) {
        throw StateError("Downloaded backup checksum does not match the selected cloud snapshot.");
    }
    if (result.fileSizeBytes != static_cast<std::int64_t>(fs::file_size(staged))) {
        throw StateError("Downloaded backup size does not match the staged file.");
    }
    try {
        const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(staged);
        // The manifest's scope is also held against what the database yields, not just against the
        // active shop.
        access._assertCloudManifestDatabaseScopeMatchesBackup(snapshotManifest, preview);
        // Setting a key on a JSON array or plain value throws, so a manifest that is not an object
        // is replaced by an empty one.
        JsonMap local = snapshotManifest.is_object() ? snapshotManifest : JsonMap::object();
        // The cloud's ids move to their own keys because the plain ones are next given the ids
        // from the preview of the downloaded file.
        put(local, "cloudTenantId", manifestValue(snapshotManifest, "tenantId"));
        put(local, "cloudStoreId", manifestValue(snapshotManifest, "storeId"));
        put(local, "cloudBranchId", manifestValue(snapshotManifest, "branchId"));
        put(local, "cloudDeviceId", manifestValue(snapshotManifest, "deviceId"));
        put(local, "tenantId", fields::nullable(preview.tenantId));
        put(local, "storeId", fields::nullable(preview.storeId));
        put(local, "branchId", fields::nullable(preview.branchId));
        put(local, "deviceId", fields::nullable(preview.deviceId));
        put(local, "backupFileName", target.filename().string());
        const JsonMap exported = manifestValue(snapshotManifest, "exportedAt");
        put(local, "exportedAt", exported.is_null() ? JsonMap(candidate.exportedAt.toUtc().toIso8601()) : exported);
        put(local, "fileSizeBytes", result.fileSizeBytes);
        put(local, "sha256", checksum);
        // Written before the check, so the staged database already has its sidecar when it is
        // verified and the two move together.
        platform::writeFileAtomically(stagedSidecar, json::indented(local));
        SqliteLocalStore::verifyBackupIntegrity(staged, std::nullopt, false);
        // Verified on both sides of the move: before it, so that a bad download does not displace
        // an earlier copy, and after it, because the path returned is the target's.
        _replaceDownloadedBackupAtomically(staged, stagedSidecar, stamp, target);
        SqliteLocalStore::verifyBackupIntegrity(target, std::nullopt, false);
    } catch (...) {
        // The error-code form does not throw, so the first exception is the one passed on.
        fs::remove(staged, ec);
        fs::remove(stagedSidecar, ec);
        throw;
    }
    fs::remove(staged, ec);
    fs::remove(stagedSidecar, ec);
    co_return target.string();
}

// Works by renames: the old pair steps aside, the staged pair moves in, and the old pair is
// deleted last. A failure on the way undoes the finished steps in this call and rethrows.
void OnlineBackups::_replaceDownloadedBackupAtomically(const fs::path& stagedFile, const fs::path& stagedSidecar,
                                                       const std::string& stamp, const fs::path& targetFile) {
    const fs::path targetSidecar = backup_files::manifestPathFor(targetFile);
    const fs::path rollbackFile(targetFile.native() + ".rollback_" + stamp);
    const fs::path rollbackSidecar = backup_files::manifestPathFor(rollbackFile);
    std::error_code ec;
    // These record how far the swap got, so the undo touches only what this call moved.
    bool fileMovedAside = false, sidecarMovedAside = false;
    std::vector<fs::path> placed;
    // Deletes a rollback copy only while its target exists. If putting the old file back failed,
    // the copy may be the last one and stays.
    const auto settle = [&] {
        if (fs::exists(targetFile, ec)) fs::remove(rollbackFile, ec);
        if (fs::exists(targetSidecar, ec)) fs::remove(rollbackSidecar, ec);
    };
    try {
        if (fs::exists(targetFile)) {
            fs::rename(targetFile, rollbackFile);
            fileMovedAside = true;
        }
        if (fs::exists(targetSidecar)) {
            fs::rename(targetSidecar, rollbackSidecar);
            sidecarMovedAside = true;
        }
        fs::rename(stagedFile, targetFile);
        placed.push_back(targetFile);
        fs::rename(stagedSidecar, targetSidecar);
        placed.push_back(targetSidecar);
        fs::remove(rollbackFile, ec);
        fs::remove(rollbackSidecar, ec);
    } catch (...) {
        // The new files go first, which frees the names for the old pair and leaves no half-placed
        // pair where there was none before.
        for (const auto& file : placed) fs::remove(file, ec);
        // A failed rename back is not thrown, so it cannot hide the error that started the undo.
        if (fileMovedAside && fs::exists(rollbackFile, ec)) fs::rename(rollbackFile, targetFile, ec);
        if (sidecarMovedAside && fs::exists(rollbackSidecar, ec)) fs::rename(rollbackSidecar, targetSidecar, ec);
        settle();
        throw;
    }
    // After a good swap this is a second try at rollback files that could not be deleted above.
    settle();
}

}  // namespace pos
