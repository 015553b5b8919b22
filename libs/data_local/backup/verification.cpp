/*
 * Checks a backup in two halves: first the file against its manifest, then the database inside it.
 * verifyBackupIntegrity uses the caller's manifest, or else the sidecar's, and runs both halves in
 * that order; a restored copy goes through the database half alone. Without a manifest the
 * comparisons fall away, but the file must still be a whole database that passes the quick check.
 * A mismatch is thrown as StateError, so a normal return means that the checks that applied have
 * passed.
 */
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"

namespace pos {

namespace fs = std::filesystem;

// The file-level half: existence, name, size, then checksum (size first, so a truncated file is not hashed).
void SqliteLocalStore::_verifyBackupFile(const fs::path& path, const std::optional<BackupManifest>& manifest,
                                         bool requireFileNameMatch) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw StateError("Backup file not found at " + path.string());
    if (manifest) {
        if (requireFileNameMatch && manifest->backupFileName != path.filename().string()) {
            throw StateError("Backup manifest file name does not match the backup file.");
        }
        // file_size is unsigned and the manifest's size signed, so the cast keeps the comparison
        // between values of one type.
        if (static_cast<std::int64_t>(fs::file_size(path)) != manifest->fileSizeBytes) {
            throw StateError("Backup file size does not match its manifest.");
        }
        if (platform::sha256FileHex(path) != manifest->sha256) {
            throw StateError("Backup checksum does not match its manifest.");
        }
    }
    // SQLite opens an empty or cut-off file as a database, and its quick check may pass.
    if (!database_files::isWholeDatabaseFile(path)) throw StateError(std::string(kIncompleteBackupFile));
}

std::optional<BackupManifest> SqliteLocalStore::readBackupManifest(const fs::path& path) {
    const fs::path sidecar = backup_files::manifestPathFor(path);
    std::error_code ec;
    if (!fs::exists(sidecar, ec)) return std::nullopt;
    const std::optional<std::string> text = platform::readWholeFile(sidecar);
    if (!text) return std::nullopt;
    // Text that is not JSON makes parse throw its own exception; valid JSON of another shape, such
    // as [1], gets as far as the object check and throws StateError.
    const JsonMap map = json::parse(*text);
    if (!map.is_object()) throw StateError("Backup manifest at " + sidecar.string() + " is invalid.");
    return BackupManifest::fromMap(map);
}

void SqliteLocalStore::verifyBackupIntegrity(const fs::path& path, const std::optional<BackupManifest>& expectedManifest,
                                             bool requireManifestFileNameMatch, std::stop_token stop) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw StateError("Backup file not found at " + path.string());
    const std::optional<BackupManifest> manifest = expectedManifest ? expectedManifest : readBackupManifest(path);
    _verifyBackupFile(path, manifest, requireManifestFileNameMatch);
    _verifyBackupDatabase(path, manifest, std::move(stop));
}

// Leaves out the name, size and SHA-256 comparisons; what the manifest says of schema version and
// identity still has to hold.
void SqliteLocalStore::_verifyRestoredBackupIntegrity(const fs::path& path, const std::optional<BackupManifest>& manifest) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw StateError("Backup file not found at " + path.string());
    _verifyBackupDatabase(path, manifest);
}

void SqliteLocalStore::_verifyBackupDatabase(const fs::path& path, const std::optional<BackupManifest>& manifest,
                                             std::stop_token stop) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    // Declared after db, so it is destroyed first, while the connection it was given is still
    // open.
    const database_files::StopOnRequest watch(db, std::move(stop));
    const std::optional<std::string> check = database_files::quickCheck(db);
    // A check without a result differs from "ok" as well, so it fails with "unknown" instead of
    // passing.
    if (check != "ok") throw StateError("Backup database integrity check failed: " + check.value_or("unknown"));
    if (!manifest) return;
    if (manifest->databaseSchemaVersion && *manifest->databaseSchemaVersion != _databaseUserVersion(db)) {
        throw StateError("Backup manifest database schema version does not match the backup database.");
    }
    if (!_tableExists(db, "stores")) return;
    // Ordering by id makes the chosen row independent of storage order. Only ids the manifest
    // carries are compared with it.
    SQLite::Statement store(db, "SELECT id, tenant_id, device_id FROM stores ORDER BY id ASC LIMIT 1");
    if (!store.executeStep()) return;
    if (manifest->storeId && sql::optionalText(store.getColumn(0)) != manifest->storeId) {
        throw StateError("Backup store identity does not match its manifest.");
    }
    if (manifest->tenantId && sql::optionalText(store.getColumn(1)) != manifest->tenantId) {
        throw StateError("Backup tenant identity does not match its manifest.");
    }
}

}  // namespace pos
