/*
 * Forwards sale, refund and hotel queue requests to the store. Sales can be written as a batch,
 * with products, stock movements and sync tasks in the same call, or singly with a payment
 * reference guard. The hotel part covers a queued mutation from its sequence number through the
 * delivering, synced and failed marks, and also keeps response snapshots. No step checks that an
 * earlier one took place, so callers have to keep the order themselves.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Sales and refunds ------------------------------------------------------------------------------------------

void PosRepository::commitSaleMutationBatch(const std::vector<Product>& products,
                                            const std::vector<std::string>& newSaleIds, const std::vector<Sale>& sales,
                                            const std::vector<StockMovement>& stockMovements,
                                            const std::vector<SyncTask>& syncTasks,
                                            const SaleMutationBatchOptions& options) {
    // One store call carries the whole batch, so the parts are not written piece by piece from
    // this level. The new sale ids travel as a list apart from the sales, and the two are not
    // compared here; the caller must keep them in step.
    _store.commitSaleMutationBatch(products, newSaleIds, sales, stockMovements, syncTasks, options);
}

std::vector<Sale> PosRepository::listSales(const std::optional<std::string>& storeId,
                                           const std::optional<std::string>& tenantId,
                                           const std::optional<std::string>& branchId,
                                           const std::optional<std::string>& deviceId) {
    // Tenant and store change places: the caller gives store first, the store object expects
    // tenant first. listSales("S1", "T1", "B1") becomes getAllSales("T1", "S1", "B1",
    // std::nullopt). Both are optional strings, so putting them back in the caller's order would
    // compile and filter by swapped ids.
    return _store.getAllSales(tenantId, storeId, branchId, deviceId);
}

std::vector<Sale> PosRepository::listUnsyncedSales(const ScopeFilter& scope) { return _store.getUnsyncedSales(scope); }

std::optional<Sale> PosRepository::getSaleById(const std::string& saleId, const std::optional<std::string>& storeId,
                                               const std::optional<std::string>& tenantId,
                                               const std::optional<std::string>& branchId,
                                               const std::optional<std::string>& deviceId) {
    // Here the store object takes store before tenant, so the ids go through in the order given.
    // Don't copy the swap from listSales into this call.
    return _store.getSaleById(saleId, storeId, tenantId, branchId, deviceId);
}

std::optional<Sale> PosRepository::findSaleByPaymentReference(PaymentMethod method, const std::string& reference,
                                                              const std::optional<std::string>& storeId,
                                                              const std::optional<std::string>& tenantId) {
    return _store.findSaleByPaymentReference(method, reference, storeId, tenantId);
}

void PosRepository::saveSaleWithPaymentReferenceGuard(const Sale& sale) {
    _store.saveSaleWithPaymentReferenceGuard(sale);
}

std::vector<StockMovement> PosRepository::listStockMovementsForSale(const std::string& saleId,
                                                                    const std::optional<std::string>& storeId,
                                                                    const std::optional<std::string>& tenantId,
                                                                    StockMovementType type) {
    // The type goes on as given, so picking out one kind of movement is left to the store call and
    // no filtering follows here.
    return _store.getStockMovementsForSale(saleId, storeId, tenantId, type);
}

// --- Hotel offline queue ----------------------------------------------------------------------------------------

void PosRepository::enqueueHotelOfflineMutation(const HotelOfflineMutation& mutation) {
    _store.enqueueHotelOfflineMutation(mutation);
}

std::int64_t PosRepository::nextHotelOfflineMutationSequence(const std::string& branchId, const std::string& storeId,
                                                             const std::string& tenantId) {
    // Only returns the number. It isn't written into any mutation here, so the caller has to put
    // it into the HotelOfflineMutation before enqueueing it.
    return _store.nextHotelOfflineMutationSequence(branchId, storeId, tenantId);
}

std::vector<HotelOfflineMutation> PosRepository::listHotelOfflineMutations(const std::string& branchId,
                                                                           const std::string& storeId,
                                                                           const std::string& tenantId) {
    return _store.getHotelOfflineMutations(branchId, storeId, tenantId);
}

std::int64_t PosRepository::countHotelOfflinePendingMutations(const std::string& branchId, const std::string& storeId,
                                                              const std::string& tenantId) {
    return _store.countHotelOfflinePendingMutations(branchId, storeId, tenantId);
}

void PosRepository::markHotelOfflineMutationDelivering(const std::string& id) {
    // Callers make this mark themselves: neither listing the queue nor enqueueing a mutation calls
    // it from this class.
    _store.markHotelOfflineMutationDelivering(id);
}

void PosRepository::markHotelOfflineMutationSynced(const std::string& id, const JsonMap& response) {
    // The response is recorded with the mark in one store call, so the caller needs the partner's
    // answer in hand before calling this. Saving a snapshot of that response is a separate call,
    // saveHotelOfflineSnapshot.
    _store.markHotelOfflineMutationSynced(id, response);
}

void PosRepository::markHotelOfflineMutationFailed(const std::string& id, const std::string& error,
                                                   const std::optional<DateTime>& nextAttemptAt) {
    // The error text and the retry time travel together. A missing time stays std::nullopt on its
    // way to the store and is not replaced by the current time.
    _store.markHotelOfflineMutationFailed(id, error, nextAttemptAt);
}

void PosRepository::recoverHotelOfflineDeliveries(const std::string& branchId, const std::string& storeId,
                                                  const std::string& tenantId) {
    _store.recoverHotelOfflineDeliveries(branchId, storeId, tenantId);
}

std::optional<JsonMap> PosRepository::getHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                                              const std::string& requestHash,
                                                              const std::string& storeId, const std::string& tenantId) {
    // Takes the same path, hash and scope ids that saveHotelOfflineSnapshot was given, so a caller
    // must form the hash the same way for saving and reading.
    return _store.getHotelOfflineSnapshot(branchId, path, requestHash, storeId, tenantId);
}

void PosRepository::saveHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                             const std::string& requestHash, const JsonMap& response,
                                             const std::string& snapshotKey, const std::string& storeId,
                                             const std::string& tenantId) {
    // The snapshot key is passed on as the caller made it; it is not derived here from path and
    // hash, nor checked against them.
    _store.upsertHotelOfflineSnapshot(branchId, path, requestHash, response, snapshotKey, storeId, tenantId);
}

}  // namespace pos
