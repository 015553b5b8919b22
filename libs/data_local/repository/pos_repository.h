/*
 * Gives callers one object through which sales, stock, purchases, staff records and sync state are
 * read from and written to a SqliteLocalStore. A caller builds it around a store it already has;
 * the method bodies, split by family over several source files, pass their arguments on to that
 * store. Methods share state only through it, so a save and a later listing meet in the store and
 * not in this object. Scope ids arrive either as separate strings or bundled in a ScopeFilter, and
 * the separate ones change order from method to method.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/cash_movement.h"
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
#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/supplier_payment.h"
#include "core_domain/entities/support_bundle_intake_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/synced_sync_task_record.h"
#include "core_domain/entities/system_settings.h"
#include "core_domain/entities/terminal_profile.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/json.h"
#include "data_local/sales/sale_mutation_batch_options.h"
#include "data_local/store/scope_filter.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/ledgers/product_page.h"
#include "data_local/ledgers/stock_conflict_reviews.h"

namespace pos {

// Names alone are enough here: a reference member and function signatures, even ones that return a
// tally by value, don't need the full type. Code that calls supplierReturnTally or
// supplierPaymentTally does need it, so it must include the header that defines the tally.
class SqliteLocalStore;
class SupplierPaymentTally;
class SupplierReturnTally;

// The one persistence interface the rest of the system calls. Each operation forwards to exactly one store
// operation and lets its exceptions pass unchanged; nothing is cached. Operations are grouped by family as
// the store grows.
class PosRepository {
public:
    // Marked explicit so that a store passed by mistake doesn't turn into a repository. Only the
    // reference is kept, so the store must outlive this object and its copies.
    explicit PosRepository(SqliteLocalStore& store) : _store(store) {}

    // The one const method, and so the one call open to code that holds a const PosRepository. The
    // store it returns can still be modified, because constness of the object doesn't reach
    // through a reference member.
    SqliteLocalStore& store() const { return _store; }

    // --- Transactions and batches -----------------------------------------------------------------------------
    void runInImmediateTransaction(const std::function<void()>& action);

    // --- Outbox --------------------------------------------------------------------------------------------------
    // Scope filters in the order branch, device, store, tenant; null imposes nothing.
    std::vector<SyncTask> listSyncTasks(const std::optional<std::string>& branchId,
                                        const std::optional<std::string>& deviceId,
                                        const std::optional<std::string>& storeId,
                                        const std::optional<std::string>& tenantId);
    // Synced and resolved tasks have record types of their own and are fetched by store queries of
    // their own. No listing merges in the rows of another, so a caller that needs several kinds
    // has to make several calls.
    std::vector<SyncedSyncTaskRecord> listSyncedSyncTasks(const std::optional<std::string>& branchId,
                                                          const std::optional<std::string>& deviceId,
                                                          const std::optional<std::string>& storeId,
                                                          const std::optional<std::string>& tenantId);
    std::vector<ResolvedSyncTaskRecord> listResolvedSyncTasks(const std::optional<std::string>& branchId,
                                                              const std::optional<std::string>& deviceId,
                                                              const std::optional<std::string>& storeId,
                                                              const std::optional<std::string>& tenantId);

    // --- Sales and refunds ---------------------------------------------------------------------------------------
    void commitSaleMutationBatch(const std::vector<Product>& products, const std::vector<std::string>& newSaleIds,
                                 const std::vector<Sale>& sales, const std::vector<StockMovement>& stockMovements,
                                 const std::vector<SyncTask>& syncTasks, const SaleMutationBatchOptions& options = {});
    // Store and tenant come first here, while the outbox listings begin with branch and device.
    // The four ids share one type, so an id in the wrong place compiles and reaches the store
    // under the wrong name. A call such as listSales("S1", "T1") leaves branch and device at
    // std::nullopt.
    std::vector<Sale> listSales(const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId,
                                const std::optional<std::string>& branchId = std::nullopt,
                                const std::optional<std::string>& deviceId = std::nullopt);
    // Receipts of the scope that were never acknowledged by the sync partner, oldest first.
    std::vector<Sale> listUnsyncedSales(const ScopeFilter& scope);
    // The result can be empty, so test it before reading the sale. Store and tenant have no
    // defaults: a caller that wants no limit on them must write std::nullopt for each, while
    // branch and device may be left out.
    std::optional<Sale> getSaleById(const std::string& saleId, const std::optional<std::string>& storeId,
                                    const std::optional<std::string>& tenantId,
                                    const std::optional<std::string>& branchId = std::nullopt,
                                    const std::optional<std::string>& deviceId = std::nullopt);
    // The method is part of the lookup along with the reference text. There is no branch or device
    // parameter, so the search can't be narrowed to one terminal by this call.
    std::optional<Sale> findSaleByPaymentReference(PaymentMethod method, const std::string& reference,
                                                   const std::optional<std::string>& storeId,
                                                   const std::optional<std::string>& tenantId);
    // Returns nothing, so an exception from the store is the only direct sign that the sale was
    // not saved.
    void saveSaleWithPaymentReferenceGuard(const Sale& sale);
    // The movement type is required and takes one value, so a caller that needs two types for the
    // same sale makes two calls and joins the lists itself.
    std::vector<StockMovement> listStockMovementsForSale(const std::string& saleId,
                                                         const std::optional<std::string>& storeId,
                                                         const std::optional<std::string>& tenantId,
                                                         StockMovementType type);

    // --- Hotel offline queue -------------------------------------------------------------------------------------
    void enqueueHotelOfflineMutation(const HotelOfflineMutation& mutation);
    // Branch, store and tenant are plain strings throughout this family, so there is no null to
    // stand for "any". Fetching the number and enqueueing a mutation are two separate calls, and
    // nothing in this class ties them together.
    std::int64_t nextHotelOfflineMutationSequence(const std::string& branchId, const std::string& storeId,
                                                  const std::string& tenantId);
    std::vector<HotelOfflineMutation> listHotelOfflineMutations(const std::string& branchId,
                                                                const std::string& storeId,
                                                                const std::string& tenantId);
    std::int64_t countHotelOfflinePendingMutations(const std::string& branchId, const std::string& storeId,
                                                   const std::string& tenantId);
    // The three mark calls take an id without a scope, so the id has to identify the mutation by
    // itself.
    void markHotelOfflineMutationDelivering(const std::string& id);
    void markHotelOfflineMutationSynced(const std::string& id, const JsonMap& response);
    // When nextAttemptAt is left out the store receives std::nullopt, not a time worked out here.
    // A caller with a retry delay must compute the moment itself and pass it in.
    void markHotelOfflineMutationFailed(const std::string& id, const std::string& error,
                                        const std::optional<DateTime>& nextAttemptAt = std::nullopt);
    // Works on a whole branch, store and tenant and takes no mutation id, unlike the mark calls
    // above.
    void recoverHotelOfflineDeliveries(const std::string& branchId, const std::string& storeId,
                                       const std::string& tenantId);
    // The lookup uses path and request hash within the scope; the snapshotKey given when saving is
    // not asked for here. An empty optional and a present but empty JsonMap are different results,
    // so check has_value() and not just the map's size.
    std::optional<JsonMap> getHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                                   const std::string& requestHash, const std::string& storeId,
                                                   const std::string& tenantId);
    // The parameters run alphabetically, which puts the response in the middle and the scope ids
    // at both ends. Six of the seven are strings, so the compiler catches a misplaced response but
    // not, say, a path and a hash that have changed places.
    void saveHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                  const std::string& requestHash, const JsonMap& response,
                                  const std::string& snapshotKey, const std::string& storeId,
                                  const std::string& tenantId);

    // --- Catalogue -----------------------------------------------------------------------------------------------
    std::vector<Product> listProducts(const ScopeFilter& scope = {});
    // Pass std::nullopt as `after` when there is no earlier page to continue from, and a
    // ProductPageCursor otherwise. Unlike listProducts, the scope has no default and must be
    // written out, even if only as {}.
    ProductPage listProductPage(const ScopeFilter& scope, const std::optional<ProductPageCursor>& after, int limit);
    // With the scope left out, a default-built ScopeFilter is used, so the lookup then names no
    // branch, device, store or tenant. Code that must stay within one shop has to pass the scope
    // explicitly.
    std::optional<Product> getProductById(const std::string& productId, const ScopeFilter& scope = {});
    // The products of these ids found in the scope, in no order.
    std::vector<Product> getProductsByIds(const std::vector<std::string>& productIds, const ScopeFilter& scope = {});
    std::optional<Product> findProductByBarcode(const std::string& code, const ScopeFilter& scope = {});
    void upsertProduct(const Product& product);
    // Reading takes separate ids in the order store, tenant, branch, device, while deleteCategory
    // takes a ScopeFilter. When turning one form into the other, set the filter's fields by name,
    // since the orders don't match.
    std::vector<Category> listCategories(const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId,
                                         const std::optional<std::string>& branchId = std::nullopt,
                                         const std::optional<std::string>& deviceId = std::nullopt);
    void saveCategory(const Category& category);
    // Takes the whole Category and not just its id, with the scope as a separate argument. Nothing
    // in the signature makes the two agree, so a caller that passes a scope must choose one that
    // fits the category.
    void deleteCategory(const Category& category, const ScopeFilter& scope = {});
    std::vector<UnitType> listUnitTypes(const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId,
                                        const std::optional<std::string>& branchId = std::nullopt,
                                        const std::optional<std::string>& deviceId = std::nullopt);
    void saveUnitType(const UnitType& unitType);
    void deleteUnitType(const UnitType& unitType, const ScopeFilter& scope = {});

    // --- Stock movements -----------------------------------------------------------------------------------------
    void recordStockMovement(const StockMovement& movement);
    // Has the same signature as recordStockMovement, so the compiler can't tell when the wrong one
    // is called. The choice depends on where the movement came from and has to be made by the
    // caller.
    void recordPulledStockMovement(const StockMovement& movement);
    void recordStockConflictReview(const StockConflictReview& review);
    std::vector<StockConflictReview> listOpenStockConflictReviews(const ScopeFilter& scope);
    // The product filter stands behind the scope, so to filter by product alone an empty scope
    // must be written first: listStockMovements({}, "P1").
    std::vector<StockMovement> listStockMovements(const ScopeFilter& scope = {}, const std::optional<std::string>& productId = std::nullopt);
    std::optional<StockMovement> getStockMovementById(const std::string& movementId, const ScopeFilter& scope = {});
    // The product's newest `limit` movements (exact filters), newest first, read through the product's index.
    std::vector<StockMovement> listLatestStockMovements(const ScopeFilter& scope, const std::string& productId,
                                                        int limit);
    std::int64_t countStockMovements(const ScopeFilter& scope);
    // Supplier returns of the scope (exact filters), read without passing the sale movements; oldest first.
    std::vector<StockMovement> listSupplierReturnMovements(const ScopeFilter& scope,
                                                           const std::optional<std::string>& productId = std::nullopt);
    // Made to be passed, together with supplierPaymentTally, to the three-argument
    // supplierOutstandingMinorForPurchase. It is returned by value, so the caller owns it and
    // decides for how many orders to reuse it.
    SupplierReturnTally supplierReturnTally(const ScopeFilter& scope);

    // --- Purchases and supplier payments -------------------------------------------------------------------------
    std::vector<Purchase> listPurchases(const ScopeFilter& scope = {});
    std::optional<Purchase> getPurchaseById(const std::string& purchaseId, const ScopeFilter& scope = {});
    // The reference is a plain string and the ids are optionals. An optional in the first place is
    // therefore rejected, but plain strings are accepted in every position, so a reference and a
    // branch id can be swapped without an error.
    std::optional<Purchase> findPurchaseByReference(const std::string& reference, const std::optional<std::string>& branchId,
                                                    const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId);
    void upsertPurchase(const Purchase& purchase);
    // To filter by purchase, the device must be spelled out first: (branch, store, tenant,
    // std::nullopt, purchaseId). With four arguments the last is taken as the device id, so a
    // purchase id put there compiles and filters on the wrong field.
    std::vector<SupplierPayment> listSupplierPayments(const std::optional<std::string>& branchId, const std::optional<std::string>& storeId,
                                                      const std::optional<std::string>& tenantId,
                                                      const std::optional<std::string>& deviceId = std::nullopt,
                                                      const std::optional<std::string>& purchaseId = std::nullopt);
    void saveSupplierPayment(const SupplierPayment& payment);
    // These amounts are whole numbers, so adding them brings no floating-point rounding. Paid,
    // return credit and outstanding are separate store calls; the outstanding sum is not put
    // together here from the other two.
    std::int64_t supplierPaidMinorForPurchase(const Purchase& purchase);
    std::int64_t supplierReturnCreditMinorForPurchase(const Purchase& purchase);
    std::int64_t supplierOutstandingMinorForPurchase(const Purchase& purchase);
    // The scope's payments (exact filters), read once for the sums of many orders.
    SupplierPaymentTally supplierPaymentTally(const ScopeFilter& scope);
    // Same question as the one-argument overload, with the returns and payments supplied by the
    // caller. Use tallies whose scope covers the purchase, because this signature gives no other
    // place to name a scope.
    std::int64_t supplierOutstandingMinorForPurchase(const Purchase& purchase, const SupplierReturnTally& returns,
                                                     const SupplierPaymentTally& payments);

    // --- Customers and receivables -------------------------------------------------------------------------------
    // Customers of every device of the branch, store and tenant.
    std::vector<Customer> listCustomers(const std::optional<std::string>& branchId, const std::optional<std::string>& storeId,
                                        const std::optional<std::string>& tenantId);
    std::optional<Customer> getCustomerById(const std::string& customerId, const ScopeFilter& scope = {});
    void upsertCustomer(const Customer& customer);
    // Customer comes before sale and both are defaulted, so a filter by sale alone is written
    // (branch, store, tenant, std::nullopt, saleId). A sale id in fourth place is taken as a
    // customer id. There is no device parameter.
    std::vector<CustomerPayment> listCustomerPayments(const std::optional<std::string>& branchId, const std::optional<std::string>& storeId,
                                                      const std::optional<std::string>& tenantId,
                                                      const std::optional<std::string>& customerId = std::nullopt,
                                                      const std::optional<std::string>& saleId = std::nullopt);
    void saveCustomerPayment(const CustomerPayment& payment);
    std::int64_t customerSettledMinorForSale(const Sale& sale);
    std::int64_t customerReceivableCancelledMinorForSale(const Sale& sale);
    std::int64_t customerOutstandingMinorForSale(const Sale& sale);
    // Takes a Customer where the three calls above take a Sale, so it answers for the customer as
    // a whole and a caller needn't add up sales.
    std::int64_t customerOutstandingMinorForCustomer(const Customer& customer);

    // --- Shifts and cash movements -------------------------------------------------------------------------------
    std::optional<SessionRecord> getCurrentSession(const std::optional<std::string>& deviceId, const std::optional<std::string>& operatorId,
                                                   const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId,
                                                   const std::optional<std::string>& branchId = std::nullopt);
    // The return type has no empty case: the caller gets a session or an exception. All five ids
    // are required and begin with the branch, whereas getCurrentSession has the branch last and
    // optional, so an argument list can't be copied from one to the other.
    SessionRecord getOrCreateOpenSession(const std::string& branchId, const std::string& deviceId,
                                         const std::string& operatorId, const std::string& storeId,
                                         const std::string& tenantId);
    std::optional<SessionRecord> getSessionById(const std::string& sessionId);
    // Here the order is device, store, tenant, branch. Arguments copied from listSales, which
    // starts with store and tenant, would compile and land on the wrong ids.
    std::vector<SessionRecord> listSessions(const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
                                            const std::optional<std::string>& tenantId,
                                            const std::optional<std::string>& branchId = std::nullopt);
    void saveSession(const SessionRecord& session);
    std::vector<CashMovement> listCashMovements(const ScopeFilter& scope = {}, const std::optional<std::string>& sessionId = std::nullopt);
    void saveCashMovement(const CashMovement& movement);

    // --- Staff, shop profile and identity ------------------------------------------------------------------------
    std::optional<StoreProfile> getStoreProfile();
    void saveStoreProfile(const StoreProfile& profile);
    // Takes no id, as with the store profile, so the caller can't choose between rows and must be
    // ready for an empty result.
    std::optional<TerminalProfile> getTerminalProfile();
    void saveTerminalProfile(const TerminalProfile& profile);
    std::optional<LocalCloudIdentityMapping> getLocalCloudIdentityMapping();
    void saveLocalCloudIdentityMapping(const LocalCloudIdentityMapping& mapping);
    // Without an id, the oldest registration.
    std::optional<DeviceRegistrationRecord> getDeviceRegistration(
        const std::optional<std::string>& localDeviceId = std::nullopt);
    void saveDeviceRegistration(const DeviceRegistrationRecord& record);
    // All four filters are defaulted, so listUsers() passes std::nullopt for each. To filter by
    // store, branch and device must be filled in first, if only with std::nullopt.
    std::vector<UserAccount> listUsers(const std::optional<std::string>& branchId = std::nullopt,
                                       const std::optional<std::string>& deviceId = std::nullopt,
                                       const std::optional<std::string>& storeId = std::nullopt,
                                       const std::optional<std::string>& tenantId = std::nullopt);
    void saveUser(const UserAccount& account);
    // Drops every identity row of another shop or device (after a join replaced the local shop).
    void retainShopIdentity(const std::string& mappingId, const std::string& localDeviceId, const std::string& storeId);
    // Needs the id although getStoreProfile takes none, so a caller has to know which profile it
    // means to delete.
    void deleteStoreProfile(const std::string& id);

    // --- Settings, audit and provisioning log --------------------------------------------------------------------
    std::optional<SystemSettings> getSystemSettings(const std::optional<std::string>& branchId,
                                                    const std::optional<std::string>& deviceId,
                                                    const std::optional<std::string>& storeId,
                                                    const std::optional<std::string>& tenantId);
    void saveSystemSettings(const SystemSettings& settings);
    // Ordered device, store, tenant, branch, unlike getSystemSettings just above, which starts
    // with the branch. Only the branch may be left out.
    std::vector<AuditEvent> listAuditEvents(const std::optional<std::string>& deviceId,
                                            const std::optional<std::string>& storeId,
                                            const std::optional<std::string>& tenantId,
                                            const std::optional<std::string>& branchId = std::nullopt);
    void saveAuditEvent(const AuditEvent& event);

    // --- Support bundle intake -----------------------------------------------------------------------------------
    void saveSupportBundleIntakeRecord(const SupportBundleIntakeRecord& record);
    void removeSupportBundleIntakeRecord(const std::string& recordId);
    // None of the three ids has a default, so a caller can't purge without stating each one, even
    // if it states std::nullopt. The listing below does let them be left out.
    void purgeSupportBundleIntakeRecordsOutsideScope(const std::optional<std::string>& deviceId,
                                                     const std::optional<std::string>& storeId,
                                                     const std::optional<std::string>& tenantId);
    // Never filtered by branch: intake records are scoped by tenant, store and device only.
    std::vector<SupportBundleIntakeRecord> listSupportBundleIntakeRecords(
        const std::optional<std::string>& deviceId = std::nullopt,
        const std::optional<std::string>& storeId = std::nullopt,
        const std::optional<std::string>& tenantId = std::nullopt);
    std::optional<SupportBundleIntakeRecord> getLatestSupportBundleIntakeRecord(
        const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
        const std::optional<std::string>& tenantId);

    // --- LAN trust -----------------------------------------------------------------------------------------------
    std::vector<LanTrustedDeviceRecord> listLanTrustedDevices(const std::string& authorityDeviceId,
                                                              const std::string& branchId, const std::string& storeId,
                                                              const std::string& tenantId);
    // The client device id stands between branch and store, not next to the authority device id.
    // With five strings in a row a swap goes unnoticed by the compiler, so check the order at each
    // call.
    std::optional<LanTrustedDeviceRecord> getLanTrustedDevice(const std::string& authorityDeviceId,
                                                              const std::string& branchId,
                                                              const std::string& clientDeviceId,
                                                              const std::string& storeId, const std::string& tenantId);
    void saveLanTrustedDevice(const LanTrustedDeviceRecord& record);
    // Works on the trust id, not on the device and scope ids that getLanTrustedDevice searches by.
    // A caller that knows only the devices has to find the record first.
    void revokeLanTrustedDevice(const std::string& trustId);
    // Client credentials are looked up and cleared by the client device id alone; unlike the
    // trusted-device calls, no authority, branch, store or tenant is involved.
    std::optional<LanClientCredential> getLanClientCredential(const std::string& clientDeviceId);
    void saveLanClientCredential(const LanClientCredential& credential);
    void clearLanClientCredentials(const std::string& clientDeviceId);

    // --- Scoped mutation batch, scope repair and pull checkpoints ------------------------------------------------
    // Name only what the command writes: ScopedMutationBatch{.productsToUpsert = ..., .syncTasks = ...}.
    void commitScopedMutationBatch(const ScopedMutationBatch& batch);
    // Tasks changed; joins the caller's open transaction.
    int backfillCloudSyncMetadata(const LocalCloudIdentityMapping& mapping);
    // Gives a plain string where other lookups give an optional, so the type itself has no
    // separate value for "no checkpoint yet".
    std::string getSyncPullCheckpoint(const std::optional<std::string>& branchId,
                                      const std::optional<std::string>& deviceId,
                                      const std::optional<std::string>& storeId,
                                      const std::optional<std::string>& tenantId,
                                      const std::optional<std::string>& transportKey);
    // The revision is third, between device and store. Taking the argument list of
    // getSyncPullCheckpoint and adding the revision at the end still compiles, but then the store
    // id is passed as the revision and each later value lands one place off.
    void saveSyncPullCheckpoint(const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
                                const std::optional<std::string>& revision, const std::optional<std::string>& storeId,
                                const std::optional<std::string>& tenantId,
                                const std::optional<std::string>& transportKey);

private:
    // Not owned. A reference can't be pointed at another store later, which also rules out copy
    // assignment of the repository. Copy construction works, and both copies then act on the same
    // store.
    SqliteLocalStore& _store;
};

}  // namespace pos
