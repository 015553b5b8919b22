#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/hotel_offline_mutation.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/migration_safety_snapshot.h"
#include "data_local/sale_mutation_batch_options.h"
#include "data_local/sales_relationship_integrity_issue.h"

namespace SQLite {
class Database;
class Statement;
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

    // --- Outbox: sync task rows, enqueue, leases and histories (sqlite_local_store_outbox.cpp) -------

    // --- Sales, refunds and the sale mutation batch (sqlite_local_store_sales.cpp) -------------------
    // Saves one receipt that arrived from elsewhere (pull, LAN, backup). A known receipt is accepted again only
    // when it matches the stored one; then only its status and sync time may move forward. Joins an open
    // transaction, else runs in its own uncounted one.
    void saveSaleWithPaymentReferenceGuard(const Sale& sale);
    // A given filter matches only an equal value, never NULL.
    std::optional<Sale> getSaleById(const std::string& saleId, const std::optional<std::string>& storeId,
                                    const std::optional<std::string>& tenantId,
                                    const std::optional<std::string>& branchId = std::nullopt,
                                    const std::optional<std::string>& deviceId = std::nullopt);
    // Newest first. A row that cannot be read (unknown status, unreadable time) is left out of the list rather
    // than failing it; getSaleById still reports it.
    std::vector<Sale> getAllSales(const std::optional<std::string>& tenantId = std::nullopt,
                                  const std::optional<std::string>& storeId = std::nullopt,
                                  const std::optional<std::string>& branchId = std::nullopt,
                                  const std::optional<std::string>& deviceId = std::nullopt);
    // The newest completed, refunded or voided receipt with a payment of that method whose trimmed reference
    // equals the trimmed reference without regard to ASCII case; nullopt for a blank reference.
    std::optional<Sale> findSaleByPaymentReference(PaymentMethod method, const std::string& reference,
                                                   const std::optional<std::string>& storeId,
                                                   const std::optional<std::string>& tenantId);
    // Newest first; branch and device are never filtered.
    std::vector<StockMovement> getStockMovementsForSale(const std::string& saleId,
                                                        const std::optional<std::string>& storeId,
                                                        const std::optional<std::string>& tenantId,
                                                        StockMovementType type);
    // The one transaction of a checkout or refund made on this register: checks the whole batch against itself
    // and the stored data, then writes products, movements, receipts, sync tasks and hotel requests, or nothing.
    // Always begins its own (uncounted) transaction.
    void commitSaleMutationBatch(const std::vector<Product>& products, const std::vector<std::string>& newSaleIds,
                                 const std::vector<Sale>& sales, const std::vector<StockMovement>& stockMovements,
                                 const std::vector<SyncTask>& syncTasks, const SaleMutationBatchOptions& options = {});

    // --- Hotel offline queue (sqlite_local_store_hotel_queue.cpp) ------------------------------------
    // None of these opens a transaction. Scope = tenant, store and branch ids, each matched exactly.
    // Inserts the record as given (times in UTC); a repeated id, sequence or idempotency key is refused by the
    // database.
    void enqueueHotelOfflineMutation(const HotelOfflineMutation& mutation);
    // The largest sequence number of the scope plus 1; 1 for an empty scope.
    std::int64_t nextHotelOfflineMutationSequence(const std::string& branchId, const std::string& storeId,
                                                  const std::string& tenantId);
    // The scope's rows that are not synced, in sequence order, at most kHotelOfflineMutationListLimit.
    std::vector<HotelOfflineMutation> getHotelOfflineMutations(const std::string& branchId, const std::string& storeId,
                                                               const std::string& tenantId);
    std::int64_t countHotelOfflinePendingMutations(const std::string& branchId, const std::string& storeId,
                                                   const std::string& tenantId);
    // Pending or failed -> delivering with one more attempt; any other state is left alone.
    void markHotelOfflineMutationDelivering(const std::string& id);
    // Any state -> synced with the response.
    void markHotelOfflineMutationSynced(const std::string& id, const JsonMap& response);
    // Any state but synced -> failed; a local next attempt time is stored as its UTC instant.
    void markHotelOfflineMutationFailed(const std::string& id, const std::string& error,
                                        const std::optional<DateTime>& nextAttemptAt = std::nullopt);
    // The scope's interrupted deliveries go back to pending.
    void recoverHotelOfflineDeliveries(const std::string& branchId, const std::string& storeId,
                                       const std::string& tenantId);
    // The cached response, or nullopt when there is none or it is not a JSON object.
    std::optional<JsonMap> getHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                                   const std::string& requestHash, const std::string& storeId,
                                                   const std::string& tenantId);
    // A second save under the same key replaces only the response and the time.
    void upsertHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                    const std::string& requestHash, const JsonMap& response,
                                    const std::string& snapshotKey, const std::string& storeId,
                                    const std::string& tenantId);
    static constexpr int kHotelOfflineMutationListLimit = 1000;

    // --- Catalogue (sqlite_local_store_catalogue.cpp) ------------------------------------------------

    // --- Stock movements (sqlite_local_store_stock.cpp) ----------------------------------------------

    // --- Purchases and supplier payments (sqlite_local_store_purchases.cpp) --------------------------

    // --- Customers and receivables (sqlite_local_store_customers.cpp) --------------------------------

    // --- Shifts and cash movements (sqlite_local_store_shifts.cpp) -----------------------------------

    // --- Staff, shop profile and identity records (sqlite_local_store_identity.cpp) ------------------

    // --- Settings, audit and provisioning log (sqlite_local_store_settings.cpp) ----------------------

    // --- Support bundle intake (sqlite_local_store_support_intake.cpp) -------------------------------

    // --- LAN trust records (sqlite_local_store_lan.cpp) ----------------------------------------------

    // --- Scoped mutation batch, scope repair and pull checkpoints (sqlite_local_store_scoped_batch.cpp) ---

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
    // A stored receipt with what could not be read of it.
    struct HydratedSale {
        Sale sale;
        bool taxLinesReadable = true;
    };
    struct ReplayResolution {
        Sale sale;
        bool stored = false;
    };
    struct ReplayTextRules {
        bool requireNonEmpty = false;
        bool requireCanonicalWhitespace = false;
    };
    // Receipts of one batch by id; a later receipt of an id replaces an earlier one.
    using SaleIndex = std::unordered_map<std::string, const Sale*>;

    // Rows (sqlite_local_store_sales.cpp).
    void _saveSaleInternal(const Sale& sale);
    // For a stored receipt proven unchanged but for its status and sync time: writes only those, so nothing the
    // reader could not fully read (tax lines, a payment method) is rewritten.
    void _saveSaleLifecycleInternal(const Sale& sale);
    Sale _hydrateSale(SQLite::Statement& row);
    HydratedSale _hydrateStoredSale(SQLite::Statement& row);
    static std::vector<SaleTaxLine> _hydrateSaleTaxLines(const std::optional<std::string>& json);
    // nullopt when the text is not a JSON array or an element object is refused.
    static std::optional<std::vector<SaleTaxLine>> _readSaleTaxLines(const std::optional<std::string>& json);
    std::optional<HydratedSale> _findStoredSale(const std::string& saleId);
    void _assertPaymentReferencesAvailable(const std::vector<Sale>& sales);

    // Replay (sqlite_local_store_sales_replay.cpp).
    ReplayResolution _resolveReplaySaleForPersistence(const Sale& sale);
    static void _assertReplaySaleIdentityGraphCanonical(const Sale& sale);
    static bool _replayImmutableGraphMatches(const Sale& stored, const Sale& incoming, bool compareTaxLines = true);
    static bool _replayStatusCanAdvance(SaleStatus from, SaleStatus to);
    static std::vector<std::string> _originalLineSignatures(const std::vector<SaleLine>& lines);
    static std::vector<std::string> _originalPaymentSignatures(const std::vector<Payment>& payments);
    static std::vector<std::string> _taxLineSignatures(const std::vector<SaleTaxLine>& taxLines);
    static bool _stringListsEqual(const std::vector<std::string>& a, const std::vector<std::string>& b);
    static void _assertReplayText(const std::string& text, std::string_view label, std::size_t maxLength,
                                  ReplayTextRules rules);
    static void _assertReplayUtcTimestamp(const DateTime& time, std::string_view label);

    // Money and the financial graph (sqlite_local_store_sales_financial.cpp).
    static std::int64_t _saleMoneyMinorUnits(std::string_view label, double amount);
    static bool _saleMoneyMatches(double a, double b);
    static void _assertSaleFinancialGraph(const Sale& sale, bool newReceipt);

    // Batch (sqlite_local_store_sales_batch.cpp).
    static const Sale& _newSaleFromBatch(const SaleIndex& salesById, const std::string& newSaleId);
    static void _assertNewSaleGraphsCanonical(const SaleIndex& salesById, const std::vector<std::string>& newSaleIds);
    void _assertNewSaleFinancialGraphsValid(const SaleIndex& salesById, const std::vector<std::string>& newSaleIds);
    static void _assertBatchSaleIdsUnique(const std::vector<Sale>& sales);
    void _assertNewSaleIdsAvailable(const std::vector<std::string>& newSaleIds);
    void _assertNewSaleSessionsAvailable(const SaleIndex& salesById, const std::vector<std::string>& newSaleIds);
    void _assertStockTransitionsAvailable(const std::vector<Product>& products,
                                          const std::vector<StockMovement>& stockMovements);

    // Refunds (sqlite_local_store_sales_refunds.cpp). Returns the originals proven to change only in status.
    std::vector<std::string> _assertRefundMutationsAvailable(const SaleRefundMap& refundSaleIdsByOriginalSaleId,
                                                             const SaleIndex& salesById,
                                                             const std::vector<StockMovement>& stockMovements);
    void _assertCumulativeRefundReceipt(const Sale& original, const std::vector<Sale>& earlierRefunds,
                                        const Sale& refund);
    void _assertCumulativeRefundStockRestoration(bool completes, const Sale& original,
                                                 const std::vector<Sale>& earlierRefunds, const Sale& refund,
                                                 const std::vector<StockMovement>& stockMovements);
    static bool _refundCompletesOriginalQuantities(const Sale& original, const std::vector<Sale>& refunds);
    static void _assertRefundOriginalStatusOnlyMutation(const HydratedSale& stored, const Sale& updated);
    static void _assertRefundReasonEvidence(const Sale& refund, const std::string& originalSaleId);
    static bool _sameNullableInstant(const std::optional<DateTime>& a, const std::optional<DateTime>& b);

    // Hotel offline queue (private).
    HotelOfflineMutation _hydrateHotelOfflineMutation(SQLite::Statement& row);

    // Catalogue (private).

    // Stock movements (private).

    // Purchases and supplier payments (private).

    // Customers and receivables (private).

    // Shifts and cash movements (private).

    // Staff, shop profile and identity records (private).

    // Settings, audit and provisioning log (private).

    // Support bundle intake (private).

    // LAN trust records (private).

    // Scoped mutation batch, scope repair and pull checkpoints (private).

    std::filesystem::path _databasePath;
    std::unique_ptr<SQLite::Database> _db;
    bool _disposed = false;
    int _transactionDepth = 0;
    const Clock* _clock;
};

// The name in double quotes, inner double quotes doubled, for identifiers taken from the code's own constants.
std::string _quoteIdentifier(std::string_view name);

}  // namespace pos
