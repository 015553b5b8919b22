#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/lan_client_credential.h"
#include "core_domain/entities/lan_trusted_device_record.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/migration_safety_snapshot.h"
#include "data_local/sales_relationship_integrity_issue.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace pos {

// The one synchronous connection to the local database. Opening prepares the folder, recovers an interrupted
// restore, sets the pragmas, copies an older file aside and brings the schema to kSchemaVersion in one
// immediate transaction; any failure aborts the construction. Record operations live in further
// sqlite_local_store_<family>.cpp files and are declared below by family.
class SqliteLocalStore {
public:
    static constexpr int kSchemaVersion = 52;
    static constexpr std::string_view kDatabaseFileName = "nelbar_pos.db";

    // --- Connection -------------------------------------------------------------------------------------------
    // The clock must outlive the store.
    explicit SqliteLocalStore(const std::filesystem::path& databasePath, const Clock& clock = SystemClock::instance());
    ~SqliteLocalStore();
    SqliteLocalStore(const SqliteLocalStore&) = delete;
    SqliteLocalStore& operator=(const SqliteLocalStore&) = delete;

    const std::filesystem::path& databasePath() const { return _databasePath; }
    bool isDisposed() const { return _disposed; }
    // Closes the connection; a second call does nothing.
    void dispose();
    // "PRAGMA wal_checkpoint(TRUNCATE);" so a copied file is complete without its log.
    void checkpoint();
    int schemaVersion() const;
    // The open connection, for the store's record families, the schema guards and tests; a disposed store
    // refuses with a StateError instead of crashing.
    SQLite::Database& connection() const;

    // --- Transactions -----------------------------------------------------------------------------------------
    // Always begins a new "BEGIN IMMEDIATE" transaction (never joins one): commits when the action returns,
    // rolls back and rethrows when it throws.
    void runInImmediateTransaction(const std::function<void()>& action);
    // Transactions opened through the counting entry points that are still open.
    int transactionDepth() const { return _transactionDepth; }

    // --- Schema migration history -----------------------------------------------------------------------------
    // Every recorded migration event, newest first: id, fromVersion, toVersion, startedAt, completedAt,
    // backupPath, backupStatus, errorMessage.
    std::vector<JsonMap> getSchemaMigrationEvents();

    // --- Outbox: sync task rows, enqueue, leases and histories (sqlite_local_store_outbox.cpp) -------

    // --- Sales, refunds and the sale mutation batch (sqlite_local_store_sales.cpp) -------------------

    // --- Hotel offline queue (sqlite_local_store_hotel_queue.cpp) ------------------------------------

    // --- Catalogue (sqlite_local_store_catalogue.cpp) ------------------------------------------------

    // --- Stock movements (sqlite_local_store_stock.cpp) ----------------------------------------------

    // --- Purchases and supplier payments (sqlite_local_store_purchases.cpp) --------------------------

    // --- Customers and receivables (sqlite_local_store_customers.cpp) --------------------------------

    // --- Shifts and cash movements (sqlite_local_store_shifts.cpp) -----------------------------------

    // --- Staff, shop profile and identity records (sqlite_local_store_identity.cpp) ------------------

    // --- Settings, audit and provisioning log (sqlite_local_store_settings.cpp) ----------------------

    // --- Support bundle intake (sqlite_local_store_support_intake.cpp) -------------------------------

    // --- LAN trust records (sqlite_local_store_lan.cpp) ----------------------------------------------
    // None of these opens a transaction. Ids are checked with _requireSyncPullCheckpointPart.
    // Validates and inserts, or replaces the trust id, token hash, times and revocation of the same client,
    // Main register and scope.
    void upsertLanTrustedDevice(const LanTrustedDeviceRecord& record);
    std::optional<LanTrustedDeviceRecord> getLanTrustedDevice(const std::string& authorityDeviceId,
                                                              const std::string& branchId,
                                                              const std::string& clientDeviceId,
                                                              const std::string& storeId, const std::string& tenantId);
    // Latest issue first, then by client device id.
    std::vector<LanTrustedDeviceRecord> listLanTrustedDevices(const std::string& authorityDeviceId,
                                                              const std::string& branchId, const std::string& storeId,
                                                              const std::string& tenantId);
    // Keeps the first revocation time; an unknown trust id changes nothing.
    void revokeLanTrustedDevice(const std::string& trustId);
    void touchLanTrustedDevice(const std::string& trustId);
    // The token is stored protected for the current user, never in the clear.
    void upsertLanClientCredential(const LanClientCredential& credential);
    // The credential installed last; nullopt also when its token cannot be opened here (another user or PC).
    std::optional<LanClientCredential> getLanClientCredential(const std::string& clientDeviceId);
    void clearLanClientCredentials(const std::string& clientDeviceId);
    // True once per trust and nonce within any 600-second window.
    bool claimLanRequestNonce(const std::string& nonce, const DateTime& now, const std::string& trustId);
    std::int64_t currentLanSyncRevision(const std::string& branchId, const std::string& storeId,
                                        const std::string& tenantId);
    // Journal row maps after the revision, ascending; the limit is clamped to 1..500.
    std::vector<JsonMap> listLanSyncJournal(std::int64_t afterRevision, const std::string& branchId,
                                            std::int64_t limit, const std::string& storeId,
                                            const std::string& tenantId);
    std::optional<JsonMap> findLanSyncJournalMutation(const std::string& branchId, const std::string& mutationId,
                                                      const std::string& storeId, const std::string& tenantId);

    // --- Scoped mutation batch, scope repair and pull checkpoints (sqlite_local_store_scoped_batch.cpp) ---
    // The revision last saved for the transport and complete scope, or "0".
    std::string getSyncPullCheckpoint(const std::optional<std::string>& branchId,
                                      const std::optional<std::string>& deviceId,
                                      const std::optional<std::string>& storeId,
                                      const std::optional<std::string>& tenantId,
                                      const std::optional<std::string>& transportKey);
    // In its own immediate transaction; refuses to move an integer revision backwards.
    void saveSyncPullCheckpoint(const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
                                const std::optional<std::string>& revision, const std::optional<std::string>& storeId,
                                const std::optional<std::string>& tenantId,
                                const std::optional<std::string>& transportKey);

    // --- Opening helpers shared with the backup and restore services (static) ---------------------------------
    // Creates the parent folder chain, then runs the interrupted-restore recovery; returns the path unchanged.
    static std::filesystem::path _prepareDatabasePath(const std::filesystem::path& path);
    // When it returns, the database file is either absent or healthy; otherwise throws StateError.
    static void _recoverInterruptedRestoreIfNeeded(const std::filesystem::path& databasePath);
    // The stamp of ".<db>.rollback_<stamp>.tmp" style names, or nullopt when the name is no artifact.
    static std::optional<DateTime> _interruptedRestoreArtifactTimestampFromName(std::string_view fileName,
                                                                                std::string_view prefix);

    // --- Schema inspection (static) ---------------------------------------------------------------------------
    static int _databaseUserVersion(SQLite::Database& db);
    static int _readUserVersion(SQLite::Database& db);
    static bool _hasApplicationTables(SQLite::Database& db);
    static bool _tableExists(SQLite::Database& db, const std::string& name);
    // The name loses every character outside [A-Za-z0-9_] first; an empty result gives false.
    static bool _tableExistsOnDatabase(SQLite::Database& db, std::string_view name);
    static bool _columnExistsOnDatabase(SQLite::Database& db, std::string_view table, std::string_view column);

    // --- Migration safety snapshots (static) ------------------------------------------------------------------
    static MigrationSafetySnapshot _prepareMigrationSafetySnapshot(SQLite::Database& db,
                                                                   const std::filesystem::path& databasePath,
                                                                   const Clock& clock);
    static std::filesystem::path _prepareMigrationBackupDirectory(const std::filesystem::path& databaseFile);
    static void _enforceMigrationBackupRetention(const std::filesystem::path& folder, int keep,
                                                 const std::optional<std::filesystem::path>& protectedPath);
    // Newest first: name time, then modified time, then base name, each descending.
    static std::vector<MigrationBackupCandidate> _ownedMigrationBackupCandidates(const std::filesystem::path& folder);
    static std::optional<DateTime> _migrationSnapshotTimestampFromName(std::string_view baseName);

    // --- Upgrade pre-checks (static) --------------------------------------------------------------------------
    static std::vector<SalesRelationshipIntegrityIssue> _inspectSalesRelationshipIntegrity(SQLite::Database& db);

private:
    struct PreparedPath {
        std::filesystem::path path;
    };
    SqliteLocalStore(PreparedPath prepared, const Clock& clock);  // _withPreparedPath

    // Opening and transactions (sqlite_local_store.cpp).
    void _initialize();
    void _refuseNewerSchema();
    // Joins an open counted transaction, or begins a counted one.
    void _runInJoinedOrImmediateTransaction(const std::function<void()>& action);
    // "BEGIN IMMEDIATE" ... "COMMIT" without touching the depth; for the batch and finalise operations.
    void _runInUncountedImmediateTransaction(const std::function<void()>& action);
    void _runImmediateTransaction(const std::function<void()>& action, bool counted);

    // Schema step (sqlite_local_store_schema.cpp).
    void _runSchemaStep(int fromVersion);
    void _executeCreationList();
    void _replaceLanJournalTrigger();
    void _ensureUpgradeGroups(int first, int last);
    void _ensureColumn(std::string_view column, const std::string& alterStatement, std::string_view table);
    void _ensureDeclaredColumn(std::string_view table, std::string_view column, std::string_view declaration);
    void _createIndexes(std::initializer_list<std::string_view> names);
    void _runOutboxGuardInstallers();
    void _applySchemaVersion();

    // Legacy rows and pre-checks (sqlite_local_store_migrations.cpp).
    void _assertSalesRelationshipPreMigrationSafe();
    void _migrateUsersToScopedTable();
    void _migrateCategoriesToScopedTable();
    void _recordSchemaMigrationEvent(const MigrationSafetySnapshot& snapshot,
                                     const std::optional<DateTime>& completedAt,
                                     const std::optional<std::string>& errorMessage) noexcept;

    // Outbox: sync task rows, enqueue, leases and histories (private).

    // Sales, refunds and the sale mutation batch (private).

    // Hotel offline queue (private).

    // Catalogue (private).

    // Stock movements (private).

    // Purchases and supplier payments (private).

    // Customers and receivables (private).

    // Shifts and cash movements (private).

    // Staff, shop profile and identity records (private).

    // Settings, audit and provisioning log (private).

    // Support bundle intake (private).

    // LAN trust records (private).
    static LanTrustedDeviceRecord _hydrateLanTrustedDevice(SQLite::Statement& row);
    // Nullopt when the stored token is sealed for another user or machine: the register must be paired again.
    std::optional<LanClientCredential> _hydrateLanClientCredential(SQLite::Statement& row) const;
    static JsonMap _hydrateLanJournalRow(SQLite::Statement& row);

    // Scoped mutation batch, scope repair and pull checkpoints (private).
    // The value when set, trimmed, non-empty, within maxLength UTF-16 units and free of control characters;
    // otherwise "<label> must be canonical.".
    static std::string _requireSyncPullCheckpointPart(const std::optional<std::string>& value, std::string_view label,
                                                      std::size_t maxLength = 512);

    std::filesystem::path _databasePath;
    std::unique_ptr<SQLite::Database> _db;
    bool _disposed = false;
    int _transactionDepth = 0;
    const Clock* _clock;
};

// The name in double quotes, inner double quotes doubled, for identifiers taken from the code's own constants.
std::string _quoteIdentifier(std::string_view name);

}  // namespace pos
