/*
 * Hands transaction requests and the outbox listings to the store. The listings differ in the
 * record type they return and share one way of working: four separate ids become a ScopeFilter,
 * the filter goes to the matching store query, and the rows come back as they are. No state is
 * kept here between calls.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Transactions and batches ---------------------------------------------------------------------------------

void PosRepository::runInImmediateTransaction(const std::function<void()>& action) {
    // The callback is neither run nor copied at this level; it goes on by reference, and the
    // store's transaction routine alone decides when it runs.
    _store.runInImmediateTransaction(action);
}

// --- Outbox ---------------------------------------------------------------------------------------------------

std::vector<SyncTask> PosRepository::listSyncTasks(const std::optional<std::string>& branchId,
                                                   const std::optional<std::string>& deviceId,
                                                   const std::optional<std::string>& storeId,
                                                   const std::optional<std::string>& tenantId) {
    // Designated initializers must follow the order in which ScopeFilter declares its fields, so
    // this sequence can't be rearranged here alone. Naming each field also keeps two ids of the
    // same type from being swapped unnoticed.
    return _store.getAllSyncTasks(
        {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

std::vector<SyncedSyncTaskRecord> PosRepository::listSyncedSyncTasks(const std::optional<std::string>& branchId,
                                                                     const std::optional<std::string>& deviceId,
                                                                     const std::optional<std::string>& storeId,
                                                                     const std::optional<std::string>& tenantId) {
    return _store.getSyncedSyncTasks(
        {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

std::vector<ResolvedSyncTaskRecord> PosRepository::listResolvedSyncTasks(const std::optional<std::string>& branchId,
                                                                         const std::optional<std::string>& deviceId,
                                                                         const std::optional<std::string>& storeId,
                                                                         const std::optional<std::string>& tenantId) {
    return _store.getResolvedSyncTasks(
        {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

}  // namespace pos
