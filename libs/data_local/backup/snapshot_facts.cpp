/*
 * Collects the identity, schema version and row counts of a database snapshot and later combines
 * them with the finished copy's name, size and digest into a backup manifest. The two steps are
 * separate because sanitising a database clears its register identity: facts read afterwards would
 * have no device id. Read the facts from the snapshot first, and build the manifest once the copy
 * has its final bytes.
 */
#include "data_local/backup/snapshot_facts.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/identity/profile_order.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/file_digest.h"

namespace pos {

namespace fs = std::filesystem;

SnapshotFacts readSnapshotFacts(const fs::path& snapshot) {
    SQLite::Database db(snapshot.string(), SQLite::OPEN_READONLY);
    SnapshotFacts facts;
    std::optional<std::string> storeDevice;
    if (SqliteLocalStore::_tableExists(db, "stores")) {
        // One row is taken in the shared profile order, so several store profiles do not cause an
        // error here, unlike in the restore preview.
        SQLite::Statement store(db, "SELECT id, tenant_id, branch_id, device_id FROM stores ORDER BY " +
                                        std::string(profile_order::kStoreProfile) + " LIMIT 1");
        if (store.executeStep()) {
            facts.storeId = sql::optionalText(store.getColumn(0));
            facts.tenantId = sql::optionalText(store.getColumn(1));
            facts.branchId = sql::optionalText(store.getColumn(2));
            storeDevice = sql::optionalText(store.getColumn(3));
        }
    }
    if (SqliteLocalStore::_tableExists(db, "terminal_profile")) {
        SQLite::Statement terminal(db, "SELECT device_id FROM terminal_profile ORDER BY " +
                                           std::string(profile_order::kTerminalProfile) + " LIMIT 1");
        if (terminal.executeStep()) facts.deviceId = sql::optionalText(terminal.getColumn(0));
    }
    // The terminal profile decides the device; the store row's device is used when that table is
    // missing, empty or holds no id.
    if (!facts.deviceId) facts.deviceId = storeDevice;
    facts.schemaVersion = SqliteLocalStore::_databaseUserVersion(db);
    // A table the snapshot lacks counts as 0, so older schemas can still be described.
    facts.sessions = SqliteLocalStore::_selectCountOnDatabase(db, "sessions");
    facts.sales = SqliteLocalStore::_selectCountOnDatabase(db, "sales");
    facts.products = SqliteLocalStore::_selectCountOnDatabase(db, "products");
    facts.customers = SqliteLocalStore::_selectCountOnDatabase(db, "customers");
    facts.staff = SqliteLocalStore::_selectCountOnDatabase(db, "scoped_users");
    facts.syncTasks = SqliteLocalStore::_selectCountOnDatabase(db, "sync_tasks");
    return facts;
}

// Size and digest come from the copy on disk, the rest from the facts. Any write to the copy after
// this call makes the recorded digest wrong, and file_size throws if the copy is missing.
BackupManifest manifestOfCopy(const fs::path& copy, const SnapshotFacts& facts, DateTime exportedAt,
                              std::string appVersion) {
    return BackupManifest{.backupFileName = copy.filename().string(),
                          .exportedAt = exportedAt,
                          .fileSizeBytes = static_cast<std::int64_t>(fs::file_size(copy)),
                          .sha256 = platform::sha256FileHex(copy),
                          .storeId = facts.storeId,
                          .tenantId = facts.tenantId,
                          .branchId = facts.branchId,
                          .deviceId = facts.deviceId,
                          .databaseSchemaVersion = facts.schemaVersion,
                          .appVersion = std::move(appVersion),
                          .sessionCount = facts.sessions,
                          .saleCount = facts.sales,
                          .productCount = facts.products,
                          .customerCount = facts.customers,
                          .staffCount = facts.staff,
                          .syncTaskCount = facts.syncTasks};
}

}  // namespace pos
