#pragma once

#include <vector>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_task.h"

namespace pos {

// A local edit made ready for the scoped mutation batch: the new task to queue, the live tasks of the same
// entity it supersedes (in live-queue order) and, at the same positions, the resolution record of each.
// The batch checks all of it again inside its transaction; both lists are empty when nothing is superseded.
struct PreparedMutableSyncMutation {
    SyncTask task{};
    std::vector<SyncTask> supersededTasks{};
    std::vector<ResolvedSyncTaskRecord> resolutionRecords{};

    bool operator==(const PreparedMutableSyncMutation&) const = default;
};

}  // namespace pos
