/*
 * Passes scoped mutation batches, cloud metadata backfill and pull checkpoints from the repository
 * on to the local store. Each method is one call on _store, so no transaction, scope check or
 * error handling is added at this level, and whatever the store throws reaches the caller.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Scoped mutation batch, scope repair and pull checkpoints --------------------------------------------------

void PosRepository::commitScopedMutationBatch(const ScopedMutationBatch& batch) {
    _store.commitScopedMutationBatch(batch);
}

// The store's int comes back unchanged.
int PosRepository::backfillCloudSyncMetadata(const LocalCloudIdentityMapping& mapping) {
    return _store.backfillCloudSyncMetadata(mapping);
}

std::string PosRepository::getSyncPullCheckpoint(const std::optional<std::string>& branchId,
                                                 const std::optional<std::string>& deviceId,
                                                 const std::optional<std::string>& storeId,
                                                 const std::optional<std::string>& tenantId,
                                                 const std::optional<std::string>& transportKey) {
    return _store.getSyncPullCheckpoint(branchId, deviceId, storeId, tenantId, transportKey);
}

// All six parameters share one type, and revision sits between deviceId and storeId, so swapped
// arguments still compile. The scope values and transportKey must be the ones later given to
// getSyncPullCheckpoint.
void PosRepository::saveSyncPullCheckpoint(const std::optional<std::string>& branchId,
                                           const std::optional<std::string>& deviceId,
                                           const std::optional<std::string>& revision,
                                           const std::optional<std::string>& storeId,
                                           const std::optional<std::string>& tenantId,
                                           const std::optional<std::string>& transportKey) {
    _store.saveSyncPullCheckpoint(branchId, deviceId, revision, storeId, tenantId, transportKey);
}

}  // namespace pos
