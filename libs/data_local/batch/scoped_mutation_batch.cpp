#include "data_local/batch/scoped_mutation_batch.h"

namespace pos {

void ScopedMutationBatch::addPreparedMutation(const PreparedMutableSyncMutation& prepared) {
    syncTasks.push_back(prepared.task);
    expectedResolvedSyncTasks.insert(expectedResolvedSyncTasks.end(), prepared.supersededTasks.begin(),
                                     prepared.supersededTasks.end());
    resolvedSyncTaskRecords.insert(resolvedSyncTaskRecords.end(), prepared.resolutionRecords.begin(),
                                   prepared.resolutionRecords.end());
}

}  // namespace pos
