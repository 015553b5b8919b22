/*
 * Reads a backup database without changing it and builds the preview shown before a restore. The
 * file is verified first, then its store profile, schema version and row counts are read and
 * compared with the manifest, if there is one. Disagreement over scope or schema version throws
 * StateError; gaps in the database's scope are filled from the manifest. The preview then answers
 * count queries and can turn itself into JSON. A separate check refuses backups whose schema is
 * newer than this program's.
 */
#include "data_local/backup/backup_restore_preview.h"

#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"
#include "core_domain/text.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Blank or missing on either side passes; otherwise the trimmed values must agree.
void requireConsistentScope(const char* label, const std::optional<std::string>& manifestValue,
                            const std::optional<std::string>& databaseValue) {
    if (!manifestValue || !databaseValue) return;
    const std::string fromManifest = text::trim(*manifestValue);
    const std::string fromDatabase = text::trim(*databaseValue);
    if (fromManifest.empty() || fromDatabase.empty()) return;
    if (fromManifest != fromDatabase) {
        throw StateError(std::string("Backup manifest ") + label + " does not match the database scope.");
    }
}

// Passes when there is no manifest or it records no version; a recorded version must equal the
// database's exactly.
void requireManifestSchemaVersion(const std::optional<BackupManifest>& manifest, int version) {
    if (manifest && manifest->databaseSchemaVersion && *manifest->databaseSchemaVersion != version) {
        throw StateError("Backup manifest database schema version does not match the backup database.");
    }
}

}  // namespace

// Tells a table without an entry (nullopt) from one that was counted and is empty (0). The named
// count methods below turn both into 0.
std::optional<std::int64_t> BackupRestorePreview::tableCount(std::string_view table) const {
    for (const auto& [name, count] : tableCounts) {
        if (name == table) return count;
    }
    return std::nullopt;
}

std::int64_t BackupRestorePreview::saleCount() const {
    // The manifest's figure wins even when it is 0, because the test is whether a value is present
    // and not whether it is positive.
    if (manifest && manifest->saleCount) return *manifest->saleCount;
    return tableCount("sales").value_or(0);
}

std::int64_t BackupRestorePreview::productCount() const { return tableCount("products").value_or(0); }
std::int64_t BackupRestorePreview::customerCount() const { return tableCount("customers").value_or(0); }

JsonMap BackupRestorePreview::toMap() const {
    // Starting from an explicit object makes a preview without counts give {} and not null.
    JsonMap counts = JsonMap::object();
    for (const auto& [name, count] : tableCounts) counts[name] = count;
    JsonMap map = JsonMap::object();
    map["backupPath"] = backupPath;
    map["manifest"] = manifest ? manifest->toMap() : JsonMap(nullptr);
    map["tableCounts"] = counts;
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = fields::nullable(storeId);
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["databaseSchemaVersion"] = databaseSchemaVersion;
    return map;
}

std::int64_t SqliteLocalStore::_selectCountOnDatabase(SQLite::Database& db, std::string_view table) {
    if (!_tableExistsOnDatabase(db, table)) return 0;
    // A table name cannot be bound as a statement parameter, so it goes into the SQL text and is
    // first reduced to identifier characters.
    const std::string cleaned = _identifierCharactersOnly(table);
    SQLite::Statement count(db, "SELECT COUNT(*) AS count FROM " + cleaned);
    if (!count.executeStep() || count.getColumn(0).isNull()) return 0;
    return count.getColumn(0).getInt64();
}

int SqliteLocalStore::_backupDatabaseSchemaVersion(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    return _databaseUserVersion(db);
}

// Equal and older schema versions pass and are returned to the caller. The manifest is compared
// first, so a backup that is both mismatched and too new reports the mismatch.
int SqliteLocalStore::_assertBackupSchemaCompatibleWithCurrent(const fs::path& path,
                                                               const std::optional<BackupManifest>& manifest) {
    const int version = _backupDatabaseSchemaVersion(path);
    requireManifestSchemaVersion(manifest, version);
    if (version > kSchemaVersion) {
        throw StateError("This backup uses a newer database schema. Update Corvanstel before restoring it.");
    }
    return version;
}

BackupRestorePreview SqliteLocalStore::inspectBackupForRestore(const fs::path& backupPath) {
    verifyBackupIntegrity(backupPath, std::nullopt, false);
    const std::optional<BackupManifest> manifest = readBackupManifest(backupPath);
    SQLite::Database db(backupPath.string(), SQLite::OPEN_READONLY);

    // These stay empty when the table is missing or has no rows; the scope checks then pass and
    // the manifest supplies what it can.
    std::optional<std::string> tenantId, storeId, branchId, deviceId, storeName;
    if (_tableExists(db, "stores")) {
        // Two rows are enough to tell one store from several without reading the whole table.
        SQLite::Statement stores(db,
                                 "SELECT id, tenant_id, branch_id, device_id, name FROM stores ORDER BY id ASC LIMIT 2");
        if (stores.executeStep()) {
            storeId = sql::optionalText(stores.getColumn(0));
            tenantId = sql::optionalText(stores.getColumn(1));
            branchId = sql::optionalText(stores.getColumn(2));
            deviceId = sql::optionalText(stores.getColumn(3));
            storeName = sql::optionalText(stores.getColumn(4));
            // A second row means the scope is ambiguous, so the backup is refused instead of
            // silently taking the lowest id.
            if (stores.executeStep()) {
                throw StateError("Backup contains multiple store profiles and cannot be restored safely.");
            }
        }
    }
    // Runs before the gaps are filled below; afterwards a missing database value would just be
    // compared with its own manifest copy.
    if (manifest) {
        requireConsistentScope("tenant", manifest->tenantId, tenantId);
        requireConsistentScope("store", manifest->storeId, storeId);
        requireConsistentScope("branch", manifest->branchId, branchId);
        requireConsistentScope("device", manifest->deviceId, deviceId);
    }
    const int version = _databaseUserVersion(db);
    requireManifestSchemaVersion(manifest, version);

    BackupRestorePreview preview{.backupPath = backupPath.string(), .manifest = manifest};
    // The database value wins whenever it is present. With no store device in the database and
    // "till-2" in the manifest, the preview shows "till-2"; with neither, the field stays empty.
    const auto fill = [&manifest](const std::optional<std::string>& fromDatabase,
                                  std::optional<std::string> BackupManifest::*field) {
        if (fromDatabase) return fromDatabase;
        return manifest ? (*manifest).*field : std::nullopt;
    };
    preview.tenantId = fill(tenantId, &BackupManifest::tenantId);
    preview.storeId = fill(storeId, &BackupManifest::storeId);
    preview.branchId = fill(branchId, &BackupManifest::branchId);
    preview.deviceId = fill(deviceId, &BackupManifest::deviceId);
    preview.storeName = storeName;
    preview.databaseSchemaVersion = version;
    for (std::string_view table : kBackupRestoreTables) {
        const std::string name(table);
        // Missing tables are left out of the list, since the count alone would give 0 for them as
        // well.
        if (_tableExists(db, name)) preview.tableCounts.emplace_back(name, _selectCountOnDatabase(db, name));
    }
    return preview;
}

}  // namespace pos
