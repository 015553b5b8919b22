#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/migration_safety_snapshot.h"
#include "data_local/sales_relationship_integrity_issue.h"

namespace SQLite {
class Database;
}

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

    std::filesystem::path _databasePath;
    std::unique_ptr<SQLite::Database> _db;
    bool _disposed = false;
    int _transactionDepth = 0;
    const Clock* _clock;
};

// The name in double quotes, inner double quotes doubled, for identifiers taken from the code's own constants.
std::string _quoteIdentifier(std::string_view name);

}  // namespace pos
