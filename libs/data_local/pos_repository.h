/*
 * Offers callers sale lookups, guarded sale saving and a hotel offline queue on top of a store
 * they supply. The object's only state is a reference to that store, so scope ids travel with the
 * calls that need them. Reads that may find nothing return an optional, and failures arrive as
 * exceptions. Several operations can be grouped by running them inside one action given to
 * runInImmediateTransaction.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/hotel_offline_mutation.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "data_local/sale_mutation_batch_options.h"

namespace pos {

// A forward declaration is enough because only a reference is held here; code that calls into the
// store must include its full header.
class SqliteLocalStore;

// The one persistence interface the rest of the system calls. Each operation forwards to exactly one store
// operation and lets its exceptions pass unchanged; nothing is cached. Operations are grouped by family as
// the store grows.
class PosRepository {
public:
    // The store is borrowed, not owned, and must outlive this object.
    explicit PosRepository(SqliteLocalStore& store) : _store(store) {}

    // A const repository still gives out a store that can be changed, since const does not reach
    // through a reference member.
    SqliteLocalStore& store() const { return _store; }

    // --- Transactions and batches -----------------------------------------------------------------------------
    void runInImmediateTransaction(const std::function<void()>& action);

    // --- Outbox --------------------------------------------------------------------------------------------------

    // --- Sales and refunds ---------------------------------------------------------------------------------------
    std::vector<Sale> listSales(const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId,
                                const std::optional<std::string>& branchId = std::nullopt,
                                const std::optional<std::string>& deviceId = std::nullopt);
    // Store and tenant have no default, so a caller must write nullopt to leave them open, while
    // branch and device may simply be omitted.
    std::optional<Sale> getSaleById(const std::string& saleId, const std::optional<std::string>& storeId,
                                    const std::optional<std::string>& tenantId,
                                    const std::optional<std::string>& branchId = std::nullopt,
                                    const std::optional<std::string>& deviceId = std::nullopt);
    // There is no branch or device parameter, so a caller cannot narrow this search below store
    // and tenant.
    std::optional<Sale> findSaleByPaymentReference(PaymentMethod method, const std::string& reference,
                                                   const std::optional<std::string>& storeId,
                                                   const std::optional<std::string>& tenantId);
    // Nothing is returned, so a refused sale can show itself only as an exception.
    void saveSaleWithPaymentReferenceGuard(const Sale& sale);

    // --- Hotel offline queue -------------------------------------------------------------------------------------
    void enqueueHotelOfflineMutation(const HotelOfflineMutation& mutation);
    // The hotel calls take plain strings in the order branch, store, tenant, whereas the sale
    // calls put store first. Swapped ids still compile.
    std::int64_t nextHotelOfflineMutationSequence(const std::string& branchId, const std::string& storeId,
                                                  const std::string& tenantId);
    std::vector<HotelOfflineMutation> listHotelOfflineMutations(const std::string& branchId,
                                                                const std::string& storeId,
                                                                const std::string& tenantId);
    std::int64_t countHotelOfflinePendingMutations(const std::string& branchId, const std::string& storeId,
                                                   const std::string& tenantId);
    // The three mark operations name one mutation by id alone; no scope is passed to narrow them.
    void markHotelOfflineMutationDelivering(const std::string& id);
    void markHotelOfflineMutationSynced(const std::string& id, const JsonMap& response);
    // Leaving out nextAttemptAt passes nullopt, so the failure is recorded without a retry time
    // from the caller.
    void markHotelOfflineMutationFailed(const std::string& id, const std::string& error,
                                        const std::optional<DateTime>& nextAttemptAt = std::nullopt);
    // Works on a whole scope instead of one id, so a caller need not know which deliveries were
    // left open.
    void recoverHotelOfflineDeliveries(const std::string& branchId, const std::string& storeId,
                                       const std::string& tenantId);
    // Nullopt keeps "no snapshot" apart from a snapshot whose JSON map is empty. The lookup uses
    // path, request hash and scope, not the snapshot key.
    std::optional<JsonMap> getHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                                   const std::string& requestHash, const std::string& storeId,
                                                   const std::string& tenantId);
    // The caller supplies snapshotKey only when saving. To find the response again it must pass
    // the same path, hash and scope ids to getHotelOfflineSnapshot.
    void saveHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                  const std::string& requestHash, const JsonMap& response,
                                  const std::string& snapshotKey, const std::string& storeId,
                                  const std::string& tenantId);

    // --- Catalogue -----------------------------------------------------------------------------------------------

    // --- Stock movements -----------------------------------------------------------------------------------------

    // --- Purchases and supplier payments -------------------------------------------------------------------------

    // --- Customers and receivables -------------------------------------------------------------------------------

    // --- Shifts and cash movements -------------------------------------------------------------------------------

    // --- Staff, shop profile and identity ------------------------------------------------------------------------

    // --- Settings, audit and provisioning log --------------------------------------------------------------------

    // --- Support bundle intake -----------------------------------------------------------------------------------

    // --- LAN trust -----------------------------------------------------------------------------------------------

    // --- Scoped mutation batch, scope repair and pull checkpoints ------------------------------------------------

private:
    // A reference cannot be pointed elsewhere, so repositories cannot be assigned to one another,
    // and a copy works on the same store.
    SqliteLocalStore& _store;
};

}  // namespace pos
