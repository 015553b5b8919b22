/*
 * Forwards the recording, listing, lookup and counting of stock movements to the local store.
 * Filters, ids and limits pass through unchanged, so their checking and the ordering of results
 * rest with the store.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Stock movements ------------------------------------------------------------------------------------------

void PosRepository::recordStockMovement(const StockMovement& movement) { _store.recordStockMovement(movement); }

// Pulled movements have their own store method, apart from recordStockMovement. Keep the two paths
// separate when changing callers.
void PosRepository::recordPulledStockMovement(const StockMovement& movement) {
    _store.recordPulledStockMovement(movement);
}

std::vector<StockMovement> PosRepository::listStockMovements(const ScopeFilter& scope,
                                                             const std::optional<std::string>& productId) {
    return _store.getStockMovements(scope, productId);
}

std::optional<StockMovement> PosRepository::getStockMovementById(const std::string& movementId,
                                                                 const ScopeFilter& scope) {
    return _store.getStockMovementById(movementId, scope);
}

// Here productId is required, while listStockMovements takes it as optional. The limit is not
// clamped, so zero or a negative number reaches the store as given.
std::vector<StockMovement> PosRepository::listLatestStockMovements(const ScopeFilter& scope,
                                                                   const std::string& productId, int limit) {
    return _store.getLatestStockMovements(scope, productId, limit);
}

std::int64_t PosRepository::countStockMovements(const ScopeFilter& scope) { return _store.countStockMovements(scope); }

}  // namespace pos
