/*
 * Hands the caller's action to the store, which alone decides how the transaction begins and ends.
 */
#include "data_local/pos_repository.h"

#include "data_local/sqlite_local_store.h"

namespace pos {

// --- Transactions and batches ---------------------------------------------------------------------------------

void PosRepository::runInImmediateTransaction(const std::function<void()>& action) {
    _store.runInImmediateTransaction(action);
}

}  // namespace pos
