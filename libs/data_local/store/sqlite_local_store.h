#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/category.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/customer_payment.h"
#include "core_domain/entities/device_registration_record.h"
#include "core_domain/entities/hotel_offline_mutation.h"
#include "core_domain/entities/lan_client_credential.h"
#include "core_domain/entities/lan_trusted_device_record.h"
#include "core_domain/entities/local_cloud_identity_mapping.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/supplier_payment.h"
#include "core_domain/entities/support_bundle_intake_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/terminal_provisioning_attempt_record.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/backup/backup_manifest.h"
#include "data_local/backup/backup_merge_report.h"
#include "data_local/backup/backup_restore_preview.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/ledgers/catalogue_write_log.h"
#include "data_local/ledgers/product_page.h"
#include "data_local/ledgers/stock_conflict_reviews.h"
#include "data_local/ledgers/stock_movement_count.h"
#include "data_local/outbox/historical_sync_task_disposition.h"
#include "data_local/outbox/live_sync_task_counts.h"
#include "data_local/outbox/outbox_requests.h"
#include "data_local/sales/sale_line_sums.h"
#include "data_local/sales/sale_mutation_batch_options.h"
#include "data_local/sales/sales_history_page.h"
#include "data_local/store/migration_safety_snapshot.h"
#include "data_local/store/sales_relationship_integrity_issue.h"
#include "data_local/store/scope_filter.h"
#include "data_local/store/store_change_stamp.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace pos {

namespace platform {
class DataProtector;
}
namespace sql {
class Filters;
}
namespace ledger {
template <class Payment>
struct LedgerShape;
template <class Payment>
struct PaymentBinding;
}  // namespace ledger

class CachedStatement;
class SupplierPaymentTally;
class SupplierReturnTally;
class StatementCache;
class WalCheckpointer;

// The one synchronous connection to the local database. Opening prepares the folder, recovers an interrupted
// restore, sets the pragmas, copies an older file aside and brings the schema to kSchemaVersion in one
// immediate transaction (a file already verified at this version and these definitions skips that step); any
// failure aborts the construction. This header is the table of contents: members are
// grouped by the folder that implements them (store/, outbox/, sales/, ledgers/, identity/, batch/).
class SqliteLocalStore : public SalesHistoryReader {
public:
    static constexpr int kSchemaVersion = 52;
    static constexpr std::string_view kDatabaseFileName = "nelbar_pos.db";

    // --- store/: connection (store/connection.cpp) -------------------------------------------------------------------
    // The clock must outlive the store. A failure caused by a full disk is the StateError of
    // disk_space::fullDiskOpenMessage.
    explicit SqliteLocalStore(const std::filesystem::path& databasePath, const Clock& clock = SystemClock::instance());
    ~SqliteLocalStore();
    SqliteLocalStore(const SqliteLocalStore&) = delete;
    SqliteLocalStore& operator=(const SqliteLocalStore&) = delete;

    const std::filesystem::path& databasePath() const { return _databasePath; }
    bool isDisposed() const { return _disposed; }
    // Closes the connection; a second call does nothing.
    void dispose();
    // "PRAGMA wal_checkpoint(TRUNCATE);" so a copied file is complete without its log; a StateError when another
    // connection kept it from copying the whole log.
    void checkpoint();
    int schemaVersion() const;
    // The open connection, for the store's record families, the schema guards and tests; a disposed store
    // refuses with a StateError instead of crashing.
    SQLite::Database& connection() const;

    // --- store/: transactions (store/connection.cpp) -----------------------------------------------------------------
    // Always begins a new "BEGIN IMMEDIATE" transaction (never joins one): commits when the action returns,
    // rolls back and rethrows when it throws.
    void runInImmediateTransaction(const std::function<void()>& action);
    // The same transaction for a write of tens of thousands of rows (an imported list). Such a transaction outgrows
    // the ordinary page cache, and SQLite then writes its changed pages into the log and reads them back, each several
    // times over. The cache is raised to kBulkWriteCacheKiB for it (SQLite takes the memory only as pages are
    // touched) and put back after, which frees what it took.
    void runInBulkImmediateTransaction(const std::function<void()>& action);
    // Holds every page a 50,000-line stock list writes (about 225 MB).
    static constexpr std::int64_t kBulkWriteCacheKiB = 256 * 1024;
    // The cache raised to kBulkWriteCacheKiB while it lives, and put back when it goes. Giving back a full cache
    // frees its pages one by one (some 30 ms for a stock list's): shrinkStep() gives them back a slice at a time, for
    // a caller that lets the event loop run between slices.
    class BulkWriteCache {
    public:
        explicit BulkWriteCache(SqliteLocalStore& store);
        ~BulkWriteCache();
        BulkWriteCache(const BulkWriteCache&) = delete;
        BulkWriteCache& operator=(const BulkWriteCache&) = delete;
        // Lowers the cache by kShrinkStepKiB, or to its ordinary size when that is nearer; answers whether it is
        // back to that size.
        bool shrinkStep();
        static constexpr std::int64_t kShrinkStepKiB = 32 * 1024;

    private:
        SqliteLocalStore& _store;
        std::int64_t _ordinary = 0;
        std::int64_t _ordinaryKiB = 0;
        std::int64_t _currentKiB = kBulkWriteCacheKiB;
    };
    // Transactions opened through the counting entry points that are still open.
    int transactionDepth() const { return _transactionDepth; }
    // A "BEGIN IMMEDIATE" transaction left open across awaits, for a write too long for one turn of the event
    // loop; counted as runInImmediateTransaction's, so the store's own writes join it meanwhile. Rolled back when
    // it goes without commit().
    class HeldTransaction {
    public:
        explicit HeldTransaction(SqliteLocalStore& store);
        ~HeldTransaction();
        HeldTransaction(const HeldTransaction&) = delete;
        HeldTransaction& operator=(const HeldTransaction&) = delete;
        void commit();
        // The same COMMIT on a thread of its own, for a commit too long for one turn of the event loop (a shop's
        // whole recovery baseline): until finishCommit() every call to the store is refused with a StateError, so
        // nothing else reaches the connection meanwhile, and closing the store waits for the commit. `ended` is
        // called on that thread once the commit has ended, either way; it must not throw.
        void startCommitBeside(std::function<void()> ended);
        // Back on the store's own thread after `ended`: the store takes calls again, and a failed commit throws as
        // commit() does, the transaction still open for rollBack().
        void finishCommit();
        void rollBack() noexcept;

    private:
        SqliteLocalStore& _store;
        bool _open = true;
    };

    // --- store/: schema migration history (store/schema_step.cpp) ----------------------------------------------------
    // Every recorded migration event, newest first: id, fromVersion, toVersion, startedAt, completedAt,
    // backupPath, backupStatus, errorMessage.
    std::vector<JsonMap> getSchemaMigrationEvents();

    // --- outbox/: sync task rows, enqueue, leases and histories ------------------------------------------------------
    // Enqueue, update, claim and renewal join an open counted transaction or begin their own; failing and
    // finalising begin their own (never call them inside a transaction; one finalising variant joins on purpose);
    // archive and removal begin none. Lists never begin one. Refusals are StateErrors; guard refusals surface as SQLite errors.

    // Adds a task to the live outbox and returns it as queued. Offering again a task that is live as this very
    // attempt, or that history records exactly, writes nothing; any other clash is refused.
    SyncTask enqueue(const SyncTask& task,
                     outbox::SyncSequenceAssignment sequence = outbox::SyncSequenceAssignment::asGiven);
    // 1 + the largest sequence number, live or archived. Not reserved: prefer enqueue's nextFree inside the
    // writing transaction.
    std::int64_t nextSyncSequenceNumber();
    // The sequence numbers strictly between `low` and `high` that a task holds, live or archived, of any scope:
    // numbers a queue report must not count as missing.
    std::vector<std::int64_t> heldSyncSequenceNumbersBetween(std::int64_t low, std::int64_t high);
    // In delivery order (sequence number, then creation time; unnumbered first). A given branch or device also
    // admits rows without one.
    std::vector<SyncTask> getAllSyncTasks(const ScopeFilter& scope = {});
    // Only the failed ones, in the same order: a sync pass asks after every run, and a shop offline for weeks holds
    // a hundred thousand live tasks of which few or none failed (none read when the kept counts say so).
    std::vector<SyncTask> getFailedSyncTasks(const ScopeFilter& scope = {});
    // How many live tasks of the scope (rows without branch or device count in every one) there are by state: one
    // pass over the outbox.
    LiveSyncTaskCounts countLiveSyncTasks(const ScopeFilter& scope = {});
    // The entity ids of the scope's failed live tasks of one entity type ("sale"), read without the tasks: a shop
    // offline for weeks holds a hundred thousand live tasks, and a page asking this would wait for all of them.
    std::set<std::string> failedSyncEntityIds(std::string_view entityType, const ScopeFilter& scope = {});
    // Whether the scope has any live task: stops at the first, where a count reads the whole outbox.
    bool hasLiveSyncTasks(const ScopeFilter& scope = {});
    // The live tasks a delivery run may lease now: not under review, and pending or with no retry time or lease
    // left (the clock's UTC now).
    std::vector<SyncTask> getRetryableTasks(const ScopeFilter& scope = {});
    // The same a page at a time, for a delivery run over a hundred thousand queued tasks: the due ones among the
    // unnumbered tasks when `after` is none (they come first), else among the next `limit` numbered above `after`
    // and at most `upTo`. `next` is the `after` of the following page; none after the last.
    struct RetryableTaskPage {
        std::vector<SyncTask> tasks;
        std::optional<std::int64_t> next;
    };
    RetryableTaskPage getRetryableTaskPage(const ScopeFilter& scope, std::optional<std::int64_t> after,
                                           std::int64_t upTo, int limit);
    std::vector<SyncTask> getLiveSyncTasksForEntity(const outbox::LiveSyncEntityQuery& query);

    // Leases the stored task for 300 s under a new attempt id, taking the caller's scope-normalised copy's ids;
    // nullopt when the held copy is stale, under review, or not due at `now`.
    std::optional<SyncTask> claimSyncTaskAttempt(const DateTime& now, const SyncTask& heldTask,
                                                 const SyncTask& normalizedTask);
    // Extends a live lease to now + 300 s (never beyond 30 minutes after the claim); the stored task unchanged
    // when that is no later; nullopt when the caller no longer holds a live lease.
    std::optional<SyncTask> renewSyncTaskLease(const SyncTask& task, const DateTime& now);
    // Records a failed attempt (retry count + 1, sanitised error); false when the caller's copy is stale.
    bool failSyncTaskAttempt(const std::string& error, const SyncTask& task,
                             const outbox::SyncAttemptFailure& failure = {});
    // The checked update of a live row: identity, write-once cloud mapping and the supported state moves.
    void updateTask(const SyncTask& task);
    // Redacts credentials and keeps the first 500 UTF-16 code units.
    static std::string _sanitizeSyncError(const std::string& text);

    // Moves the leased attempt into the acknowledgement history, marks its sale synced and deletes the live row;
    // a repeat with the same evidence after success changes nothing.
    void finalizeSuccessfulSyncTask(const outbox::SuccessfulSyncAcknowledgement& acknowledgement);
    // The same inside the caller's open counted transaction, whose commit or rollback then covers it too; a
    // StateError when none is open.
    void finalizeSuccessfulSyncTaskInOpenTransaction(const outbox::SuccessfulSyncAcknowledgement& acknowledgement);
    void archiveSyncedSyncTask(const SyncedSyncTaskRecord& record);
    // Moves the sale's sync time forward only. Joins an open transaction, else begins an uncounted one.
    void markSaleSynced(const std::string& saleId, const DateTime& syncedAt, const ScopeFilter& scope = {});
    // Newest acknowledgement first. A given branch also admits rows without one; a given device must match.
    std::vector<SyncedSyncTaskRecord> getSyncedSyncTasks(const ScopeFilter& scope = {});

    // Moves a rejected attempt into the resolution history and deletes the live row; false when the caller's
    // copy is no longer the stored attempt.
    bool finalizeResolvedSyncTask(const SyncTask& task, const ResolvedSyncTaskRecord& record);
    void archiveResolvedSyncTask(const ResolvedSyncTaskRecord& record);
    // Deletes a live row once exactly one terminal disposition records it; an id that is not live is ignored.
    void removeTask(const std::string& taskId);
    // Newest resolution first. A given branch also admits rows without one; a given device must match.
    std::vector<ResolvedSyncTaskRecord> getResolvedSyncTasks(const ScopeFilter& scope = {});

    // --- sales/: sales, refunds and the sale mutation batch ----------------------------------------------------------
    // Saves one receipt that arrived from elsewhere (pull, LAN, backup). A known receipt is accepted again only
    // when it matches the stored one; then only its status and sync time may move forward. Joins an open
    // transaction, else runs in its own uncounted one.
    void saveSaleWithPaymentReferenceGuard(const Sale& sale);
    // A given filter matches only an equal value, never NULL.
    std::optional<Sale> getSaleById(const std::string& saleId, const std::optional<std::string>& storeId,
                                    const std::optional<std::string>& tenantId,
                                    const std::optional<std::string>& branchId = std::nullopt,
                                    const std::optional<std::string>& deviceId = std::nullopt);
    // The latest sync time among the scope's receipts (each given id matched exactly); none when no receipt has
    // one. One index step however long the history.
    std::optional<DateTime> latestSaleSyncedAt(const ScopeFilter& scope);
    // Newest first. A row that cannot be read (unknown status, unreadable time) is left out of the list rather
    // than failing it; getSaleById still reports it.
    std::vector<Sale> getAllSales(const std::optional<std::string>& tenantId = std::nullopt,
                                  const std::optional<std::string>& storeId = std::nullopt,
                                  const std::optional<std::string>& branchId = std::nullopt,
                                  const std::optional<std::string>& deviceId = std::nullopt);
    // Receipts of the scope without a sync time, oldest first; unreadable rows are skipped as getAllSales does.
    std::vector<Sale> getUnsyncedSales(const ScopeFilter& scope);
    // The refund receipts of one receipt (refunded, naming it as their original) of the tenant and store (none
    // given: any), oldest first: one index look-up however long the history. Unreadable rows are skipped as
    // getAllSales does.
    std::vector<Sale> getRefundReceiptsOf(const std::string& originalSaleId, const std::optional<std::string>& tenantId,
                                          const std::optional<std::string>& storeId);
    // The newest completed, refunded or voided receipt with a payment of that method whose trimmed reference
    // equals the trimmed reference without regard to ASCII case; nullopt for a blank reference.
    std::optional<Sale> findSaleByPaymentReference(PaymentMethod method, const std::string& reference,
                                                   const std::optional<std::string>& storeId,
                                                   const std::optional<std::string>& tenantId);
    // At most `limit` (>= 1) receipts of the history after the cursor (from the newest without one), newest first,
    // equal times by id descending. Its cost does not depend on how deep the page lies when tenant and store are
    // given. Unreadable rows are skipped as getAllSales does, but still move the cursor on.
    SalesHistoryPage getSalesHistoryPage(const SalesHistoryQuery& query, const std::optional<SalesHistoryCursor>& after,
                                         int limit) override;
    // Every receipt of the query in the same order, with its lines (unless the query leaves them out) and payments:
    // the receipts, their lines and their payments are read by one query each, whatever their number. Unreadable
    // rows are skipped as getAllSales does.
    std::vector<Sale> getSalesHistory(const SalesHistoryQuery& query);
    // The receipts of the tenant and store (any status) that name a customer but carry no customer id (or one
    // without a letter or digit), read from their own index: a name fallback matches its names exactly itself.
    std::vector<UnlinkedCustomerReceipt> unlinkedCustomerReceipts(const ScopeFilter& scope);
    // How many receipts the query matches.
    std::int64_t countSalesHistory(const SalesHistoryQuery& query);
    // The lines of the receipts given (read by the query, with or without their lines), summed as they are read:
    // a few columns a line in one query, no line hydrated. Receipts the query does not cover sum to nothing.
    SaleLineSums sumSaleLines(const SalesHistoryQuery& query, const std::vector<Sale>& receipts);
    // The same count in steps of at most `limit` receipts in list order after `after`, so a screen can count a
    // long history between events.
    SalesHistoryCountStep countSalesHistoryStep(const SalesHistoryQuery& query,
                                                const std::optional<SalesHistoryCursor>& after, int limit) override;
    // Of the given receipts, those with refund receipts: the id and the refunded amount (the negated sum of their
    // refunded refund receipts' totals), in minor units. One indexed look-up per id.
    std::unordered_map<std::string, std::int64_t> refundedMinorForSales(const std::vector<std::string>& saleIds,
                                                                        const ScopeFilter& scope) override;
    // The given receipts whole, in the given order, one look-up by id each (a search's matches as they are shown).
    std::vector<Sale> salesHistoryByIds(const std::vector<std::string>& saleIds) override;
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

    // The replay rules (sales/sale_replay.cpp), shared with the pull hydrator, which must refuse a pulled receipt
    // before its page is written: the immutable graph of a stored receipt and a pulled copy agree (parties, times,
    // money within 0.009, line, payment and tax-line signatures); a status only stays or moves forward.
    static bool _replayImmutableGraphMatches(const Sale& stored, const Sale& incoming, bool compareTaxLines = true);
    static bool _replayStatusCanAdvance(SaleStatus from, SaleStatus to);

    // --- sales/: hotel offline queue (sales/hotel_queue.cpp) ---------------------------------------------------------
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

    // --- ledgers/: catalogue (ledgers/catalogue.cpp) -----------------------------------------------------------------
    // None of these begins a transaction. Upserts write every column; getters filter tenant, store and device
    // exactly and admit products, categories and unit types without a branch in every branch.
    void upsertProduct(const Product& product);
    std::optional<Product> getProductById(const std::string& id, const ScopeFilter& scope = {});
    // The products of these ids found in the scope, in no order; each read as getProductById reads it.
    std::vector<Product> getProductsByIds(const std::vector<std::string>& ids, const ScopeFilter& scope = {});
    // The whole list at once (favourites first, then names in character-code order); screens read pages.
    std::vector<Product> getAllProducts(const ScopeFilter& scope = {});
    // The same list with only what a report names and costs a product by: id, SKU, name, cost price (and the
    // favourite flag the order rests on); the rest of each product is left as default-made.
    std::vector<Product> getReportProducts(const ScopeFilter& scope);
    // The same products as the catalogue screens hold them, in table order: for a pass that needs no order.
    std::vector<CatalogueEntry> getCatalogueEntries(const ScopeFilter& scope = {});
    // How many products getAllProducts would return, counted on an index; kept until the store is written to.
    std::int64_t countProducts(const ScopeFilter& scope = {});
    // The same count, but passing no more than `limit` products: min(count, limit). Enough to tell a large catalogue
    // from a small one without passing all of it after each write.
    std::int64_t countProductsUpTo(const ScopeFilter& scope, std::int64_t limit);
    // The same products counted by their category id and their stored unit type (null: none stored), one entry
    // for each pair met: what the category and unit lists show of their use, without a product read whole; kept
    // as countProducts is.
    struct CatalogueUse {
        std::string categoryId;
        std::optional<std::string> unitType;
        std::int64_t products = 0;
    };
    std::vector<CatalogueUse> countProductsByCategoryAndUnit(const ScopeFilter& scope = {});
    // At most `limit` (>= 1) products of that list after the cursor (from its start without one), ties on the
    // name ordered by id. Its cost does not depend on how deep the page lies when tenant and store are given.
    ProductPage getProductPage(const ScopeFilter& scope, const std::optional<ProductPageCursor>& after, int limit);
    // The code exactly as given: a barcode match before a SKU match, then the lowest id.
    std::optional<Product> findProductByBarcode(const std::string& code, const ScopeFilter& scope = {});
    // Whole table, no scope.
    bool hasProducts();
    // Every product this connection wrote (all product writes go through upsertProduct).
    const CatalogueWriteLog& catalogueWrites() const { return _catalogueWrites; }
    void upsertCategory(const Category& category);
    // Deletes at most the row keyed by the category's own scope and id; the filters only narrow it.
    void deleteCategory(const Category& category, const ScopeFilter& scope = {});
    // Names compared without case.
    std::vector<Category> getAllCategories(const ScopeFilter& scope = {});
    void upsertUnitType(const UnitType& unitType);
    void deleteUnitType(const UnitType& unitType, const ScopeFilter& scope = {});
    std::vector<UnitType> getAllUnitTypes(const ScopeFilter& scope = {});
    // tenant::store::branch::device::id, an absent scope id as empty text.
    static std::string _categoryScopedKey(const Category& category);
    static std::string _unitTypeScopedKey(const UnitType& unitType);
    // The row selects the product columns in the order the catalogue writes them (ledgers/catalogue.cpp).
    static Product _hydrateProduct(SQLite::Statement& row);
    static Category _hydrateCategory(SQLite::Statement& row);
    static UnitType _hydrateUnitType(SQLite::Statement& row);

    // --- ledgers/: stock movements (ledgers/stock.cpp) ---------------------------------------------------------------
    // Checks the manual-adjustment and supplier-return evidence and the immutability of bound stock-conflict
    // evidence, then upserts the row; begins no transaction (the supplier-return reads see the caller's writes).
    void recordStockMovement(const StockMovement& movement);
    // A movement another till made and this one pulled: the same checks, except that a supplier return is not
    // bound again to this till's stock and received order line (it was where it was made).
    void recordPulledStockMovement(const StockMovement& movement);
    // Exact filters; newest first.
    std::vector<StockMovement> getStockMovements(const ScopeFilter& scope = {},
                                                 const std::optional<std::string>& productId = std::nullopt);
    // The movement stored under the id within the filters (exact), or none.
    std::optional<StockMovement> getStockMovementById(const std::string& id, const ScopeFilter& scope = {});
    // At most `limit` of the product's movements within the filters (exact), newest first; read through the
    // product's index, so a shop's other movements are never passed.
    std::vector<StockMovement> getLatestStockMovements(const ScopeFilter& scope, const std::string& productId,
                                                       int limit);
    // How many movements lie within the filters (exact). The last count is kept until a movement is added.
    std::int64_t countStockMovements(const ScopeFilter& scope);
    // The same count when it passes no more than `mostRead` movements (those added since the kept count, or a
    // scope of fewer); none otherwise, for a count read beside the screens (readStockMovementCount).
    std::optional<std::int64_t> countStockMovementsWithin(const ScopeFilter& scope, std::int64_t mostRead);
    // The scope's last kept count, however many movements were added since.
    std::optional<StockMovementCount> keptStockMovementCount(const ScopeFilter& scope) const;
    // Keeps a count read on another connection, unless one of a later moment is kept.
    void keepStockMovementCount(const ScopeFilter& scope, const StockMovementCount& counted);
    static StockMovement _hydrateStockMovement(SQLite::Statement& row);
    // --- ledgers/: stock conflicts waiting for review (ledgers/stock_conflict_reviews.cpp) -----------------------------
    // Adds the review unless one with its id is stored (a movement applied twice is reviewed once); begins no
    // transaction.
    void recordStockConflictReview(const StockConflictReview& review);
    // The reviews still open in the tenant, store and branch (exact; none puts no filter), oldest first.
    std::vector<StockConflictReview> getOpenStockConflictReviews(const ScopeFilter& scope);
    // Supplier-return movements only, through their partial index (ledgers/supplier_return_movements.cpp); exact
    // filters, oldest first.
    std::vector<StockMovement> getSupplierReturnMovements(const ScopeFilter& scope,
                                                          const std::optional<std::string>& productId = std::nullopt);
    // The same movements (exact filters), read once for the figures of many orders.
    SupplierReturnTally getSupplierReturnTally(const ScopeFilter& scope);

    // --- ledgers/: purchases and supplier payments (ledgers/purchases.cpp) -------------------------------------------
    // Tests the invoice terms, upserts the order (keeping the first created_at) and rewrites its lines; the
    // caller's transaction makes the statements atomic.
    void upsertPurchase(const Purchase& purchase);
    // Tenant and store exact; branch and device also admit NULL.
    std::optional<Purchase> getPurchaseById(const std::string& id, const ScopeFilter& scope = {});
    // Latest purchase date first, then latest update.
    std::vector<Purchase> getAllPurchases(const ScopeFilter& scope = {});
    // The trimmed reference, ASCII case folded; tenant and store exact, branch also admits NULL.
    std::optional<Purchase> findPurchaseByReference(const std::string& reference,
                                                    const std::optional<std::string>& tenantId,
                                                    const std::optional<std::string>& storeId,
                                                    const std::optional<std::string>& branchId);
    // Append-only: an identical repeat does nothing, any other repeat of a stored id is refused.
    void saveSupplierPayment(const SupplierPayment& payment);
    // Exact filters; oldest first, ties by id.
    std::vector<SupplierPayment> getSupplierPayments(const std::optional<std::string>& purchaseId,
                                                     const ScopeFilter& scope = {});
    // The payments' amounts and scopes (exact filters; every order's without an order id), read once for the sums
    // of many orders.
    SupplierPaymentTally getSupplierPaymentTally(const ScopeFilter& scope,
                                                 const std::optional<std::string>& purchaseId = std::nullopt);
    std::int64_t supplierPaidMinorForPurchase(const Purchase& purchase);
    std::int64_t supplierReturnCreditMinorForPurchase(const Purchase& purchase);
    // Cost less return credit less payments, never below 0.
    std::int64_t supplierOutstandingMinorForPurchase(const Purchase& purchase);
    // The same from returns and payments already read (each a superset of the order's tenant, store and branch).
    std::int64_t supplierOutstandingMinorForPurchase(const Purchase& purchase, const SupplierReturnTally& returns,
                                                     const SupplierPaymentTally& payments);
    static void _assertPurchaseInvoiceTermsCanonical(const Purchase& purchase);
    static PurchaseLine _hydratePurchaseLine(SQLite::Statement& row);

    // --- ledgers/: customers and receivables (ledgers/customers.cpp) -------------------------------------------------
    // Tests the credit settings, then upserts the row (keeping the first created_at).
    void upsertCustomer(const Customer& customer);
    // Exact filters except the device, which also admits NULL.
    std::optional<Customer> getCustomerById(const std::string& id, const ScopeFilter& scope = {});
    // Exact filters; names with ASCII case folded.
    std::vector<Customer> getAllCustomers(const ScopeFilter& scope = {});
    // Append-only: an identical repeat does nothing, any other repeat of a stored id is refused.
    void saveCustomerPayment(const CustomerPayment& payment);
    // Settlements of any device; oldest first, ties by id.
    std::vector<CustomerPayment> getCustomerPayments(const std::optional<std::string>& saleId,
                                                     const std::optional<std::string>& tenantId,
                                                     const std::optional<std::string>& storeId,
                                                     const std::optional<std::string>& branchId,
                                                     const std::optional<std::string>& customerId = std::nullopt);
    std::int64_t customerSettledMinorForSale(const Sale& sale);
    std::int64_t customerReceivableCancelledMinorForSale(const Sale& sale);
    std::int64_t customerOutstandingMinorForSale(const Sale& sale);
    // Over every credit sale of the customer in the customer's branch scope.
    std::int64_t customerOutstandingMinorForCustomer(const Customer& customer);
    static Customer _hydrateCustomer(SQLite::Statement& row);

    // --- ledgers/: shifts and cash movements (ledgers/shifts.cpp) ----------------------------------------------------
    // Inserts the shift or rewrites a stored one; refuses to rewrite a stored shift of another operator or
    // opening time (an id reissued after a clock change names another shift).
    void saveSession(const SessionRecord& session);
    // Exact filters; latest opening first.
    std::vector<SessionRecord> getAllSessions(const ScopeFilter& scope = {});
    // What a report of the period from..to (a null bound is open) needs of the scope's shifts: every shift that
    // overlaps it, perhaps some within a day of it (SQLite reads a time written without a zone as UTC), and those
    // of the ids given whatever their times. The report applies the exact bounds. Exact filters; latest opening
    // first.
    std::vector<SessionRecord> getSessionsAround(const ScopeFilter& scope, const std::optional<DateTime>& from,
                                                 const std::optional<DateTime>& to,
                                                 const std::vector<std::string>& ids = {});
    // The trimmed id; a blank id gives null.
    std::optional<SessionRecord> getSessionById(const std::string& id);
    // The latest opened shift still open among those matching every given filter.
    std::optional<SessionRecord> getCurrentSession(const std::optional<std::string>& operatorId,
                                                   const ScopeFilter& scope = {});
    // The operator's open shift in exactly this scope, or a new one with zero floats, saved.
    SessionRecord getOrCreateOpenSession(const std::string& operatorId, const std::string& tenantId,
                                         const std::string& storeId, const std::string& branchId,
                                         const std::string& deviceId);
    // Append-only: an identical repeat does nothing, any other repeat of a stored id is refused.
    void saveCashMovement(const CashMovement& movement);
    // Exact filters; latest first.
    std::vector<CashMovement> getCashMovements(const ScopeFilter& scope = {},
                                               const std::optional<std::string>& sessionId = std::nullopt);
    // Every drawer movement of the scope in the period from..to (a null bound is open), perhaps some within a day
    // of it, as getSessionsAround. Exact filters; latest first.
    std::vector<CashMovement> getCashMovementsAround(const ScopeFilter& scope, const std::optional<DateTime>& from,
                                                     const std::optional<DateTime>& to);
    static SessionRecord _hydrateSession(SQLite::Statement& row);
    static CashMovement _hydrateCashMovement(SQLite::Statement& row);

    // --- identity/: staff, shop profile and identity records ---------------------------------------------------------
    // Seals the device sync token and the LAN pairing token at rest. Unless one is set, the current user's key
    // file outside the data folder (platform::UserKeyDataProtector) is used.
    void setDataProtector(std::shared_ptr<const platform::DataProtector> protector);
    const platform::DataProtector& dataProtector() const;
    // Upsert by scoped key. Only a PIN hash is kept: the account's pinHash, else the hash of its trimmed plain PIN.
    void saveUser(const UserAccount& account);
    // Exact filters (null imposes nothing); by display name in character-code order.
    std::vector<UserAccount> getAllUsers(const std::optional<std::string>& tenantId = {},
                                         const std::optional<std::string>& storeId = {},
                                         const std::optional<std::string>& branchId = {},
                                         const std::optional<std::string>& deviceId = {});
    // Null for the role's defaults, else the sorted permission names as compact JSON.
    static std::optional<std::string> _permissionsJsonFor(const UserAccount& account);
    // Null for blank, undecodable or non-list text; else the known names of the list (an empty set is no rights).
    static std::optional<std::set<StaffPermission>> _permissionsFromJson(const std::optional<std::string>& text);
    void upsertStoreProfile(const StoreProfile& profile);
    // The cloud-linked profile first, otherwise the lowest id.
    std::optional<StoreProfile> getStoreProfile();
    // Only "hotel" is kept: empty or ["hotel"].
    static std::vector<std::string> _selectedModulesFromJson(const std::optional<std::string>& text);
    // The device sync token is stored sealed by dataProtector().
    void upsertTerminalProfile(const TerminalProfile& profile);
    // Linked first, then one with a backend terminal id, then the rest; earliest provisioned within a rank. A token
    // that cannot be opened here reads as none; an unknown registration status reads as localOnly.
    std::optional<TerminalProfile> getTerminalProfile();
    // The scope this terminal's catalogue and stock are read in: tenant and store from the store profile; branch and
    // device from the terminal profile, else the store profile. An id that is missing or empty puts no filter on its
    // column. Kept until the next write to the file (identity/profile_scope.cpp).
    ScopeFilter profileScope();
    void upsertDeviceRegistration(const DeviceRegistrationRecord& record);
    // With an id exactly that registration, without one the earliest registered.
    std::optional<DeviceRegistrationRecord> getDeviceRegistration(
        const std::optional<std::string>& localDeviceId = std::nullopt);
    void upsertLocalCloudIdentityMapping(const LocalCloudIdentityMapping& mapping);
    // The earliest created mapping.
    std::optional<LocalCloudIdentityMapping> getLocalCloudIdentityMapping();
    // Deletes the identity mappings, device registrations, terminal profiles and store profiles that do not belong
    // to the given identity, so the readers cannot fall back to a replaced shop.
    void retainShopIdentity(const std::string& mappingId, const std::string& localDeviceId, const std::string& storeId);
    void deleteStoreProfile(const std::string& id);

    // --- identity/: settings, audit and provisioning log (identity/settings_and_audit.cpp) ---------------------------
    void upsertSystemSettings(const SystemSettings& settings);
    // The best row for the scope (device, then branch, then latest update, then lowest id), normalised.
    std::optional<SystemSettings> getSystemSettings(const std::optional<std::string>& tenantId,
                                                    const std::optional<std::string>& storeId,
                                                    const std::optional<std::string>& branchId,
                                                    const std::optional<std::string>& deviceId);
    // Never empty: cash when nothing usable is stored.
    static std::vector<PaymentMethod> _paymentMethodSetFromJson(const std::optional<std::string>& text);
    // Always all five methods once: the stored order first.
    static std::vector<PaymentMethod> _paymentMethodOrderFromJson(const std::optional<std::string>& text);
    // Empty when the text is not a list or any component fails to read.
    static std::vector<TaxComponent> _taxComponentsFromJson(const std::optional<std::string>& text);
    static std::vector<DiscountRule> _discountRulesFromJson(const std::optional<std::string>& text);
    // Insert-once: an identical repeat does nothing; a different event under a stored id is refused and the stored
    // one kept.
    void recordAuditEvent(const AuditEvent& event);
    // Exact filters; latest first, ties by id descending.
    std::vector<AuditEvent> getAuditEvents(const std::optional<std::string>& tenantId,
                                           const std::optional<std::string>& storeId,
                                           const std::optional<std::string>& branchId,
                                           const std::optional<std::string>& deviceId);
    // Tenant, store and device exact; the branch filter also admits rows without a branch; latest first.
    std::vector<TerminalProvisioningAttemptRecord> getTerminalProvisioningAttempts(
        const std::optional<std::string>& tenantId, const std::optional<std::string>& storeId,
        const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId);

    // --- support_bundle/: support bundles (support_bundle/support_bundle_export.cpp) ---------------------------------
    // Files of a bundle by name, in writing order.
    using SupportBundleFiles = std::vector<std::pair<std::string, JsonMap>>;
    using SupportBundleFileBuilder = std::function<SupportBundleFiles(const std::filesystem::path& bundleFolder)>;
    // Writes "tolsa_pos_support_<UTC time>" inside the destination (created when missing): the redacted snapshot
    // of the profiles' scope, the additional files, the builder's files (a later name replaces an earlier one in
    // its place), then "manifest.json" listing each with its size and SHA-256; verifies the folder and returns it.
    // Throws on any failure, leaving what was written.
    std::filesystem::path exportSupportBundle(const SupportBundleFiles& additionalFiles,
                                              const SupportBundleFileBuilder& builder,
                                              const std::filesystem::path& destination);
    // Every row of the scope (a null id matching every row) of the bundle's tables, redacted.
    JsonMap exportSnapshot(const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
                           const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId);
    // Reading, verifying and inspecting a bundle: support_bundle/support_bundle_files.h.
    static constexpr std::string_view kSupportBundlePrefix = "tolsa_pos_support_";

    // --- identity/: support bundle intake (identity/support_intake.cpp) ----------------------------------------------
    // Replaces the rows of the same bundle path and scope, then keeps the newest 10 rows of the scope.
    void recordSupportBundleIntake(const SupportBundleIntakeRecord& record);
    void removeSupportBundleIntakeRecord(const std::string& recordId);
    // Intake records are scoped by tenant, store and device only: rows of another scope or with a branch go.
    void purgeSupportBundleIntakeRecordsOutsideScope(const std::optional<std::string>& deviceId,
                                                     const std::optional<std::string>& storeId,
                                                     const std::optional<std::string>& tenantId);
    // Null filters match anything; newest first.
    std::vector<SupportBundleIntakeRecord> getSupportBundleIntakeRecords(const std::optional<std::string>& branchId,
                                                                         const std::optional<std::string>& deviceId,
                                                                         const std::optional<std::string>& storeId,
                                                                         const std::optional<std::string>& tenantId);
    std::optional<SupportBundleIntakeRecord> getLatestSupportBundleIntakeRecord(
        const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
        const std::optional<std::string>& tenantId);

    // --- identity/: LAN trust records (identity/lan_trust.cpp) -------------------------------------------------------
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
    std::vector<JsonMap> listLanSyncJournal(std::int64_t afterRevision, const std::string& branchId, std::int64_t limit,
                                            const std::string& storeId, const std::string& tenantId);
    std::optional<JsonMap> findLanSyncJournalMutation(const std::string& branchId, const std::string& mutationId,
                                                      const std::string& storeId, const std::string& tenantId);
    // The payload text of the live, synced or resolved task of the scope queued under this idempotency key: how
    // the Main register recognises a repeated push of a change its journal does not record.
    std::optional<std::string> findLanQueuedMutationPayload(const std::string& branchId,
                                                            const std::string& idempotencyKey,
                                                            const std::string& storeId, const std::string& tenantId);

    // --- batch/: scoped mutation batch, scope repair and pull checkpoints --------------------------------------------
    // Writes the batch's records, archives and removes the live tasks it supersedes and queues its new tasks (their
    // sequence numbers taken inside the transaction), in one immediate transaction of its own: never call it
    // inside another. All or nothing.
    void commitScopedMutationBatch(const ScopedMutationBatch& batch);
    // A batch of more rows than the ordinary page cache holds pages (8 MiB of 4 KiB pages), an imported list: it is
    // written with the bulk cache.
    static constexpr std::size_t kBulkBatchRows = 2048;
    static bool isBulkBatch(const ScopedMutationBatch& batch) { return batch.rowCount() > kBulkBatchRows; }
    // The writes of commitScopedMutationBatch, in the same order, made a record at a time inside a HeldTransaction
    // the caller opened (with a BulkWriteCache when isBulkBatch), so that the event loop can run between slices.
    // The tasks the batch supersedes are read again just before their removal when a slice ended after their
    // first check: a sync run may have started one meanwhile. Store and batch must outlive it.
    class ScopedBatchWrite {
    public:
        ScopedBatchWrite(SqliteLocalStore& store, const ScopedMutationBatch& batch);
        // Writes record after record until `stepEnded` (asked after each) holds or the whole batch is written;
        // answers whether it is.
        bool writeStep(const std::function<bool()>& stepEnded);
        std::size_t written() const { return _written; }
        std::size_t total() const { return _total; }

    private:
        struct Part {
            std::size_t count;
            std::function<void(std::size_t)> write;
        };

        SqliteLocalStore& _store;
        const ScopedMutationBatch& _batch;
        std::vector<Part> _parts{};
        std::size_t _part = 0, _index = 0, _written = 0, _total = 0;
        std::set<std::string> _taskIds{}, _resolutionIds{};
        std::vector<SyncTask> _superseded{};
        bool _checkAgain = false;
        std::optional<std::int64_t> _nextFree{};
    };
    // Writes the mapping's cloud scope into every live task of the shop that carries none yet and returns how
    // many; 0 without writing while the mapping lacks a cloud scope id. Refuses, writing nothing, when a task
    // of the shop already carries another or a partial cloud scope. Joins an open transaction or begins one.
    int backfillCloudSyncMetadata(const LocalCloudIdentityMapping& mapping);
    // Replaces each expected scope-rejected task under manager review, in place, by its approved fresh attempt
    // (replacement i for expected task i), in its own immediate transaction; all or none. Returns the count.
    int repairScopeRejectedSyncTaskAttempts(const std::optional<std::string>& actorRole,
                                            const std::optional<std::string>& actorUserId, const std::string& branchId,
                                            const std::string& deviceId, const std::vector<SyncTask>& expectedTasks,
                                            const DateTime& now, const std::vector<SyncTask>& replacementTasks,
                                            const std::string& storeId, const std::string& tenantId);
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

    // --- backup/: database backups, their verification and the restore preview -------------------------------------
    static constexpr std::string_view kBuiltInAppVersion = "0.0.23";
    // Writes a sanitised, compacted and verified copy of the database with its sidecar into the folder (created
    // when missing) and returns its path. The copy is read through a connection of its own in one snapshot, never
    // through the live connection, so it may run on a worker thread while this store keeps writing; the store
    // must not be destroyed before it returns. On failure the copy and sidecar it wrote are deleted and the
    // error passes on. A stop request ends it early as a failure. Staging files that earlier runs in the folder
    // left behind are deleted first.
    std::filesystem::path exportBackup(const std::filesystem::path& directory, std::stop_token stop = {}) const;
    // Checks the file against the expected manifest, else its sidecar when one exists (name, size, SHA-256), then
    // SQLite's quick check, the schema version and the first store row's ids; throws StateError on the first
    // mismatch.
    static void verifyBackupIntegrity(const std::filesystem::path& path,
                                      const std::optional<BackupManifest>& expectedManifest = std::nullopt,
                                      bool requireManifestFileNameMatch = true, std::stop_token stop = {});
    // An empty or cut-off file, with or without a sidecar.
    static constexpr std::string_view kIncompleteBackupFile = "Backup file is empty or incomplete.";
    // The file-level half of the verification: existence, name (when required), size, then checksum, and the file
    // holding a whole database (the only check without a manifest).
    static void _verifyBackupFile(const std::filesystem::path& path, const std::optional<BackupManifest>& manifest,
                                  bool requireFileNameMatch = true);
    // The database half: quick check, then (with a manifest) its schema version and the first store row's ids.
    static void _verifyBackupDatabase(const std::filesystem::path& path, const std::optional<BackupManifest>& manifest,
                                      std::stop_token stop = {});
    // A restored file against the backup's manifest: existence and the database half.
    static void _verifyRestoredBackupIntegrity(const std::filesystem::path& path,
                                               const std::optional<BackupManifest>& manifest);
    // Before a program update: a verified copy of the live database file (VACUUM INTO through a connection of its
    // own, sanitised as an exported backup) named "pre_update_" + channel slug + "_" + UTC time + ".db" in the
    // folder, with its sidecar; returns its path. A partly written copy is deleted.
    static std::filesystem::path createPreUpdateBackup(const std::filesystem::path& databasePath,
                                                       const std::filesystem::path& folder, std::string_view channel,
                                                       const DateTime& now);
    // The sidecar of the backup path, or nullopt when there is none; a sidecar that is no JSON object is refused.
    static std::optional<BackupManifest> readBackupManifest(const std::filesystem::path& path);
    // TOLSA_POS_APP_VERSION trimmed when not blank, else kBuiltInAppVersion.
    static std::string _resolvedAppVersion();
    // Removes the register's identity, its LAN keys and support intake records from the database file, binds every
    // queued task to its source register for manager review, then runs VACUUM (the full restore's staged copy).
    static void _sanitizeRestoredBackup(const std::filesystem::path& path);
    // The same sanitising on an open connection's sync_tasks, all or nothing, triggers put back as they were.
    static void _sanitizeRestoredSyncTasks(SQLite::Database& db);
    // A restored or merged backup is a database of outside origin: its triggers would fire on what this program
    // writes, its views run whatever they hold. Drops every trigger and view a new database of this program would
    // not have, before anything else runs over the file.
    static void _dropForeignTriggersAndViews(SQLite::Database& db);
    // Verifies the backup (file name aside), reads its shop and counts its restore tables; never writes.
    static BackupRestorePreview inspectBackupForRestore(const std::filesystem::path& backupPath);
    // Rows of the table (name cleaned to [A-Za-z0-9_]); 0 when it does not exist.
    static std::int64_t _selectCountOnDatabase(SQLite::Database& db, std::string_view table);
    static int _backupDatabaseSchemaVersion(const std::filesystem::path& path);
    // The backup's schema version; refuses a manifest that disagrees and a schema newer than kSchemaVersion.
    static int _assertBackupSchemaCompatibleWithCurrent(const std::filesystem::path& path,
                                                        const std::optional<BackupManifest>& manifest);

    // --- backup/: full restore, merge and the product image path rewrite ----------------------------------------------
    // Named points of a full restore, for the tests that stop it there.
    using RestoreStepHook = std::function<void(std::string_view step)>;
    // Replaces the family of the database path with a verified, sanitised copy of the backup, through a staging
    // file and a rollback copy beside it; on any failure the live family is put back (see restore_recovery.cpp
    // for an interrupted run). The store of that path must be closed. Returns the database path.
    static std::filesystem::path restoreBackup(const std::filesystem::path& backupPath,
                                               const std::string& productImageDirectory,
                                               const std::filesystem::path& databasePath,
                                               const RestoreStepHook& afterStep = {});
    // Merge and full restore take only a backup with exactly one store profile: an empty stores table would leave
    // the shop to the (editable) manifest.
    static void _assertBackupHasOneStoreProfile(const std::filesystem::path& path);
    // Imports every row of the restore tables that the live database lacks, in one transaction on this
    // connection, the sync history only past its guards (backup/merge_guards.h). Never call it inside a
    // transaction. The live database is unchanged after any failure.
    BackupMergeReport mergeBackupMissingRecords(const std::filesystem::path& backupPath);
    // Products naming a photo by a foreign absolute path are pointed at the photo of the same file name in the
    // folder, where one exists. Return the number of rows changed.
    static int rewriteManagedProductImagePathsAtPath(const std::filesystem::path& databasePath,
                                                     const std::string& productImageDirectory);
    int rewriteManagedProductImagePaths(const std::string& productImageDirectory);
    static int _rewriteManagedProductImagePaths(SQLite::Database& db, const std::string& productImageDirectory);

    // --- store/: opening helpers shared with the backup and restore services (static) --------------------------------
    // Creates the parent folder chain, then runs the interrupted-restore recovery; returns the path unchanged.
    static std::filesystem::path _prepareDatabasePath(const std::filesystem::path& path);
    // When it returns, the database file is either absent or healthy; otherwise throws StateError.
    static void _recoverInterruptedRestoreIfNeeded(const std::filesystem::path& databasePath);
    // The stamp of ".<db>.rollback_<stamp>.tmp" style names, or nullopt when the name is no artifact.
    static std::optional<DateTime> _interruptedRestoreArtifactTimestampFromName(std::string_view fileName,
                                                                                std::string_view prefix);

    // --- store/: schema inspection (static) --------------------------------------------------------------------------
    static int _databaseUserVersion(SQLite::Database& db);
    static int _readUserVersion(SQLite::Database& db);
    static bool _hasApplicationTables(SQLite::Database& db);
    static bool _tableExists(SQLite::Database& db, const std::string& name);
    // Makes the next opening run the whole schema step with its pre-checks and row audits (a restored file).
    static void _clearSchemaVerification(SQLite::Database& db);
    // The name loses every character outside [A-Za-z0-9_] first; an empty result gives false.
    static bool _tableExistsOnDatabase(SQLite::Database& db, std::string_view name);
    static bool _columnExistsOnDatabase(SQLite::Database& db, std::string_view table, std::string_view column);

    // --- store/: migration safety snapshots (static, store/safety_snapshots.cpp) -------------------------------------
    static MigrationSafetySnapshot _prepareMigrationSafetySnapshot(SQLite::Database& db,
                                                                   const std::filesystem::path& databasePath,
                                                                   const Clock& clock);
    static std::filesystem::path _prepareMigrationBackupDirectory(const std::filesystem::path& databaseFile);
    static void _enforceMigrationBackupRetention(const std::filesystem::path& folder, int keep,
                                                 const std::optional<std::filesystem::path>& protectedPath);
    // Newest first: name time, then modified time, then base name, each descending.
    static std::vector<MigrationBackupCandidate> _ownedMigrationBackupCandidates(const std::filesystem::path& folder);
    static std::optional<DateTime> _migrationSnapshotTimestampFromName(std::string_view baseName);

    // --- store/: upgrade pre-checks (static, store/upgrades.cpp) -----------------------------------------------------
    static std::vector<SalesRelationshipIntegrityIssue> _inspectSalesRelationshipIntegrity(SQLite::Database& db);

private:
    // Sanitises the snapshot and makes it the target: renamed when at most 1/100 of it is free pages (freed content
    // overwritten), else compacted into the target with VACUUM INTO.
    static void _sanitizeBackupCopy(const std::filesystem::path& snapshot, const std::filesystem::path& target);

    struct PreparedPath {
        std::filesystem::path path;
    };
    SqliteLocalStore(PreparedPath prepared, const Clock& clock);  // _withPreparedPath

    // Opening and transactions (store/connection.cpp).
    // The cached prepared statement of this SQL text (store/statement_cache.h), lent for one use.
    CachedStatement _statement(std::string_view sql);
    void _initialize();
    void _refuseNewerSchema();
    // The header's stamp (schema/schema_fingerprint.h) matches the file and this program.
    bool _schemaVerified();
    void _recordSchemaVerification();
    // Joins an open counted transaction, or begins a counted one.
    void _runInJoinedOrImmediateTransaction(const std::function<void()>& action);
    // "BEGIN IMMEDIATE" ... "COMMIT" without touching the depth; for the batch and finalise operations.
    void _runInUncountedImmediateTransaction(const std::function<void()>& action);
    void _finalizeSuccessfulSyncTask(const outbox::SuccessfulSyncAcknowledgement& acknowledgement,
                                     bool joinOpenTransaction);
    void _runImmediateTransaction(const std::function<void()>& action, bool counted);

    // Schema step (store/schema_step.cpp). The whole step runs for a new, older, changed or restored file; an
    // ordinary start of a verified file runs only _runOrdinaryStart.
    void _runSchemaStep(int fromVersion);
    void _runOrdinaryStart();
    void _executeCreationList();
    void _replaceLanJournalTrigger();
    void _ensureUpgradeGroups(int first, int last);
    void _ensureColumn(std::string_view column, const std::string& alterStatement, std::string_view table);
    void _ensureDeclaredColumn(std::string_view table, std::string_view column, std::string_view declaration);
    void _createIndexes(std::initializer_list<std::string_view> names);
    void _runOutboxGuardInstallers();
    void _applySchemaVersion();

    // Legacy rows and pre-checks (store/upgrades.cpp).
    void _assertSalesRelationshipPreMigrationSafe();
    void _migrateUsersToScopedTable();
    void _hashLegacyScopedUserPins();
    void _migrateCategoriesToScopedTable();
    void _recordSchemaMigrationEvent(const MigrationSafetySnapshot& snapshot,
                                     const std::optional<DateTime>& completedAt,
                                     const std::optional<std::string>& errorMessage) noexcept;

    // Outbox: sync task rows, enqueue, leases and histories (private).
    // The pure row rules live in data_local/outbox/ (outbox::validateSyncTaskForPersistence, sameSyncTaskAttempt,
    // ...); these members touch the database and assume the caller holds the transaction where one is needed.
    static const std::string& _requireCanonicalMutationId(const std::optional<std::string>& value,
                                                          std::string_view label, std::size_t maxLength = 512);
    // `nextFree`, when given with nextFree assignment, carries the next free number from one enqueue to the next of
    // one transaction, so a batch reads it once rather than once per task.
    SyncTask _enqueueSyncTaskInternal(
        const SyncTask& task, outbox::SyncSequenceAssignment sequence = outbox::SyncSequenceAssignment::asGiven,
        std::optional<std::int64_t>* nextFree = nullptr);
    std::int64_t _sequenceNumberInsideTransaction(const SyncTask& task);
    void _insertSyncTaskRow(const SyncTask& task);
    std::optional<SyncTask> _readLiveSyncTask(const std::string& taskId);
    std::vector<SyncedSyncTaskRecord> _syncedRecordsOfTask(const std::string& taskId);
    std::vector<ResolvedSyncTaskRecord> _resolvedRecordsOfTask(const std::string& taskId);
    void _assertIdempotencyKeyFreeAmongLiveTasks(const SyncTask& task);
    outbox::HistoricalSyncTaskDisposition _historicalSyncTaskDisposition(const SyncTask& task);
    // One probe: another live task holds the key, or history holds the id or the key (with `orLiveId`, also a live
    // task holds the id). Only then do the look-ups above run, to tell which case it is.
    bool _syncTaskIdentityKnown(const SyncTask& task, bool orLiveId);
    bool _isVerifiedAdjustedStockConflictMovementId(const std::string& movementId);
    bool _isVerifiedAdjustmentDeliveryTask(const std::string& entityType, const std::string& entityId);
    void _assertLiveSyncLeaseAttemptIdentityExclusive(const SyncTask& task);
    std::optional<SyncTask> _claimSyncTaskAttemptInternal(const DateTime& now, const SyncTask& heldTask,
                                                          const SyncTask& normalizedTask);
    std::optional<SyncTask> _renewSyncTaskLeaseInternal(const SyncTask& task, const DateTime& now);
    void _updateSyncTaskInternal(const SyncTask& task);
    // The same, with the live row the caller already read in this transaction. `claim`: the task is a claim of
    // that row, its identity and cloud mappings already held to it, and its lease-attempt ID came from
    // _newSyncLeaseAttemptId in this transaction, which proved it unused everywhere.
    void _updateSyncTaskFrom(const SyncTask& stored, const SyncTask& task, bool claim = false);
    void _updateSyncTaskRow(const SyncTask& task);
    std::string _newSyncLeaseAttemptId();
    void _assertBoundStockConflictAdjustmentDeliveryTaskUpdateAllowed(const SyncTask& stored, const SyncTask& next);
    void _markSaleSyncedInternal(const std::string& saleId, const DateTime& syncedAt, const ScopeFilter& scope);
    // `live` is the task's live row as read in this transaction. False when the same acknowledgement was already
    // archived (nothing written).
    bool _archiveSyncedSyncTaskOf(const SyncedSyncTaskRecord& record, const std::optional<SyncTask>& live);
    // `attemptArchivedFor`: the task of another acknowledgement holding the record's lease attempt, found by the
    // archive's own read of the history.
    void _assertArchivedSyncLeaseAttemptIdentityExclusive(const SyncedSyncTaskRecord& record,
                                                          const std::optional<SyncTask>& live,
                                                          const std::optional<std::string>& attemptArchivedFor);
    void _assertBoundStockConflictAdjustmentArchiveMatchesLiveTask(const SyncedSyncTaskRecord& record,
                                                                   const std::optional<SyncTask>& live);
    // `archivedNow`: the acknowledgement this transaction just archived for the task, so nothing is read again.
    void _removeLiveTask(const SyncTask& stored, const SyncedSyncTaskRecord* archivedNow = nullptr);
    void _assertSyncTaskDeletionDispositionRecorded(const SyncTask& task);
    void _assertBoundStockConflictAdjustmentDeliveryTaskDeletionAllowed(const SyncTask& task);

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

    // Rows (sales/sale_persistence.cpp).
    void _saveSaleInternal(const Sale& sale);
    // For a stored receipt proven unchanged but for its status and sync time: writes only those, so nothing the
    // reader could not fully read (tax lines, a payment method) is rewritten.
    void _saveSaleLifecycleInternal(const Sale& sale);
    // The row is selected with sale_row::select() (sales/sale_row.h) and read by position.
    Sale _hydrateSale(SQLite::Statement& row);
    HydratedSale _hydrateStoredSale(SQLite::Statement& row);
    // The row alone, without its lines and payments, from either kind of statement (sql::StatementCells or
    // sql::RawCells, store/row_cells.h).
    template <class Cells>
    static HydratedSale _hydrateSaleHeader(const Cells& row);
    std::optional<HydratedSale> _findStoredSale(const std::string& saleId);
    void _assertPaymentReferencesAvailable(const std::vector<Sale>& sales);

    // Replay (sales/sale_replay.cpp).
    ReplayResolution _resolveReplaySaleForPersistence(const Sale& sale);
    static void _assertReplaySaleIdentityGraphCanonical(const Sale& sale);
    static std::vector<std::string> _originalLineSignatures(const std::vector<SaleLine>& lines);
    static std::vector<std::string> _originalPaymentSignatures(const std::vector<Payment>& payments);
    static std::vector<std::string> _taxLineSignatures(const std::vector<SaleTaxLine>& taxLines);
    static bool _stringListsEqual(const std::vector<std::string>& a, const std::vector<std::string>& b);
    static void _assertReplayText(const std::string& text, std::string_view label, std::size_t maxLength,
                                  ReplayTextRules rules);
    static void _assertReplayUtcTimestamp(const DateTime& time, std::string_view label);

    // Money and the financial graph (sales/financial_rules.cpp).
    static std::int64_t _saleMoneyMinorUnits(std::string_view label, double amount);
    static bool _saleMoneyMatches(double a, double b);
    static void _assertSaleFinancialGraph(const Sale& sale, bool newReceipt);

    // Batch (sales/sale_batch.cpp).
    static const Sale& _newSaleFromBatch(const SaleIndex& salesById, const std::string& newSaleId);
    static void _assertNewSaleGraphsCanonical(const SaleIndex& salesById, const std::vector<std::string>& newSaleIds);
    void _assertNewSaleFinancialGraphsValid(const SaleIndex& salesById, const std::vector<std::string>& newSaleIds);
    static void _assertBatchSaleIdsUnique(const std::vector<Sale>& sales);
    void _assertNewSaleIdsAvailable(const std::vector<std::string>& newSaleIds);
    void _assertNewSaleSessionsAvailable(const SaleIndex& salesById, const std::vector<std::string>& newSaleIds);
    void _assertStockTransitionsAvailable(const std::vector<Product>& products,
                                          const std::vector<StockMovement>& stockMovements);

    // Refunds (sales/refund_rules.cpp). Returns the originals proven to change only in status.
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
    // "SELECT COUNT(*) AS count FROM <table>" for a table the store names itself; NULL counts as 0.
    std::int64_t _selectCount(std::string_view table);

    // Stock movements (private).
    void _assertManualStockAdjustmentEvidenceCanonical(const StockMovement& movement);
    void _assertSupplierReturnEvidenceCanonicalAndBounded(const StockMovement& movement, bool boundHere);
    void _writeStockMovement(const StockMovement& movement, bool boundHere);
    void _assertBoundStockConflictAdjustmentEvidenceImmutable(const StockMovement& movement);
    std::optional<StockMovement> _storedStockMovement(const std::string& id);

    // Purchases and supplier payments (private).
    Purchase _hydratePurchase(SQLite::Statement& row);
    std::vector<Purchase> _queryPurchases(SQLite::Statement& query);
    // The received order, its evidence and its remaining balance.
    void _assertSupplierPaymentBindsReceivedPurchase(const SupplierPayment& payment, std::int64_t amountMinor);

    // Customers and receivables (private).
    // The receivable columns of a sales row (no lines or payments), for the settlement checks and sums.
    std::optional<Sale> _customerCreditSale(const std::string& saleId, const std::optional<std::string>& tenantId,
                                            const std::optional<std::string>& storeId);
    void _assertCustomerPaymentBindsCreditSale(const CustomerPayment& payment, std::int64_t amountMinor);

    // Payment ledgers (private, ledgers/payment_ledger.cpp): the customer and supplier ledgers share these; the
    // shape tells them apart. Saving checks the texts, amount, method evidence and time, does nothing for an
    // identical repeat and refuses any other repeat, then binds the document, the reference and the drawer movement
    // before the one insert.
    template <class Payment>
    void _savePayment(const ledger::LedgerShape<Payment>& shape, const Payment& payment,
                      const ledger::PaymentBinding<Payment>& binding);
    template <class Payment>
    static Payment _readPayment(const ledger::LedgerShape<Payment>& shape, SQLite::Statement& row);
    // Oldest first, ties by id.
    template <class Payment>
    std::vector<Payment> _listPayments(const ledger::LedgerShape<Payment>& shape, const sql::Filters& filters);

    // Shifts and cash movements (private).
    // The drawer movements stored under this id, at most two: enough to tell none, one and a duplicate apart.
    std::vector<CashMovement> _cashMovementsWithId(const std::string& id);

    // Staff, shop profile and identity records (private).
    UserAccount _hydrateUser(SQLite::Statement& row, bool hasLegacyPinColumn) const;
    StoreProfile _hydrateStoreProfile(SQLite::Statement& row) const;
    TerminalProfile _hydrateTerminalProfile(SQLite::Statement& row) const;
    DeviceRegistrationRecord _hydrateDeviceRegistrationRecord(SQLite::Statement& row) const;
    LocalCloudIdentityMapping _hydrateLocalCloudIdentityMapping(SQLite::Statement& row) const;
    bool _scopedUsersHasLegacyPinColumn() const;
    mutable std::shared_ptr<const platform::DataProtector> _dataProtector;

    // Settings, audit and provisioning log (private).
    SystemSettings _hydrateSystemSettings(SQLite::Statement& row) const;
    AuditEvent _hydrateAuditEvent(SQLite::Statement& row) const;
    TerminalProvisioningAttemptRecord _hydrateTerminalProvisioningAttempt(SQLite::Statement& row) const;

    // Support bundle intake (private).
    SupportBundleIntakeRecord _hydrateSupportBundleIntakeRecord(SQLite::Statement& row) const;

    // LAN trust records (private).
    static LanTrustedDeviceRecord _hydrateLanTrustedDevice(SQLite::Statement& row);
    // Nullopt when the stored token is sealed for another user or machine: the register must be paired again.
    std::optional<LanClientCredential> _hydrateLanClientCredential(SQLite::Statement& row) const;
    static JsonMap _hydrateLanJournalRow(SQLite::Statement& row);

    // Scoped mutation batch, scope repair and pull checkpoints (private).
    // Inside the transaction: the stored live task of an expected one, still the same attempt.
    SyncTask _preflightScopedMutationResolution(const SyncTask& expectedTask, const ResolvedSyncTaskRecord& record);
    // The record mirrors the pending or failed task field by field and says it was superseded locally.
    static void _validateScopedMutationSupersessionEvidence(const SyncTask& task, const ResolvedSyncTaskRecord& record);
    // The value when set, trimmed, non-empty, within maxLength UTF-16 units and free of control characters;
    // otherwise "<label> must be canonical.".
    static std::string _requireSyncPullCheckpointPart(const std::optional<std::string>& value, std::string_view label,
                                                      std::size_t maxLength = 512);

    std::filesystem::path _databasePath;
    std::unique_ptr<SQLite::Database> _db;
    // Declared after the connection, so its statements are finalised before the connection closes.
    std::unique_ptr<StatementCache> _statements;
    // Declared after the connection, so it is stopped before the connection closes.
    std::unique_ptr<WalCheckpointer> _checkpointer;
    // A held transaction's commit running beside the store's thread, and its failure; the thread is declared after
    // what it uses, so it ends before they go.
    std::exception_ptr _commitBesideFailure;
    std::jthread _commitBeside;
    bool _lentToCommit = false;
    bool _disposed = false;
    int _transactionDepth = 0;
    const Clock* _clock;
    CatalogueWriteLog _catalogueWrites;
    struct MovementCount {
        ScopeFilter scope;
        StockMovementCount counted;
    };
    std::optional<MovementCount> _movementCount;
    // No transaction open on the store's connection: a count read now may be kept.
    bool _inAutocommit();
    // The catalogue's counts, kept until the store is written to; only outside a transaction, since a rollback
    // would not move the stamp.
    struct CatalogueCountKey {
        ScopeFilter scope;
        StoreChangeStamp stamp;
        bool operator==(const CatalogueCountKey&) const = default;
    };
    std::optional<std::pair<CatalogueCountKey, std::int64_t>> _productCount;
    std::optional<std::pair<CatalogueCountKey, std::vector<CatalogueUse>>> _catalogueUses;
    struct ProfileScope {
        StoreChangeStamp stamp;
        ScopeFilter scope;
    };
    std::optional<ProfileScope> _profileScope;
    struct LiveCounts {
        StoreChangeStamp stamp;
        ScopeFilter scope;
        LiveSyncTaskCounts counts;
    };
    std::optional<LiveCounts> _liveCounts;
};

// The name in double quotes, inner double quotes doubled, for identifiers taken from the code's own constants.
std::string _quoteIdentifier(std::string_view name);
// The name without every character outside [A-Za-z0-9_].
std::string _identifierCharactersOnly(std::string_view name);

}  // namespace pos
