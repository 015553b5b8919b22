/*
 * Gathers prepared sync mutations into a batch and counts its rows.
 */
#include "data_local/batch/scoped_mutation_batch.h"

namespace pos {

void ScopedMutationBatch::addPreparedMutation(const PreparedMutableSyncMutation& prepared) {
    syncTasks.push_back(prepared.task);
    // Tasks and records are appended in the same order, which keeps index i paired across both
    // lists over several calls.
    expectedResolvedSyncTasks.insert(expectedResolvedSyncTasks.end(), prepared.supersededTasks.begin(),
                                     prepared.supersededTasks.end());
    resolvedSyncTaskRecords.insert(resolvedSyncTaskRecords.end(), prepared.resolutionRecords.begin(),
                                   prepared.resolutionRecords.end());
}

// A superseded task counts twice, as removal and as archived record: one new task replacing one
// old gives 3.
std::size_t ScopedMutationBatch::rowCount() const {
    return categoriesToDelete.size() + categoriesToUpsert.size() + customersToUpsert.size() +
           expectedResolvedSyncTasks.size() + productsToUpsert.size() + purchasesToUpsert.size() +
           resolvedSyncTaskRecords.size() + sessionsToUpsert.size() + stockMovements.size() +
           (storeProfile ? 1 : 0) + syncTasks.size() + (systemSettings ? 1 : 0) + unitTypesToDelete.size() +
           unitTypesToUpsert.size() + usersToUpsert.size();
}

}  // namespace pos
