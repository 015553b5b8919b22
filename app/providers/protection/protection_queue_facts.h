#pragma once

#include <cstddef>
#include <vector>

#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/sync_task.h"
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"

namespace SQLite {
class Database;
}

namespace pos {

// What the Backup & Sync page shows of the live outbox of one scope: its report, its failed tasks and its latest
// tasks. A large outbox takes seconds to read whole, so the page reads it beside the screens.
struct ProtectionQueueFacts {
    static constexpr std::size_t kLatestShown = 5;
    static constexpr std::size_t kLatestFailedShown = 4;

    QueueReconciliationReport report;
    // The last kLatestShown tasks in delivery order, last first; the same of the failed ones.
    std::vector<SyncTask> latestTasks;
    std::vector<SyncTask> latestFailedTasks;
    // There are failed tasks, none waits for a manager or was refused by name, and each is due again by itself: on
    // a paired till, they only failed to reach the Main register.
    bool failedOnlyDueAgain = false;

    bool operator==(const ProtectionQueueFacts&) const = default;
};

// The facts of the live tasks of `scope`, read on the given connection (the caller holds one read transaction
// when the tasks and the held numbers must be of one moment).
ProtectionQueueFacts readProtectionQueueFacts(SQLite::Database& db, const SyncContext& scope);
// The report of these live tasks of `scope`. A number between two of them that another task holds (delivered,
// superseded or resolved, or live in another scope) is not missing: only true holes count.
QueueReconciliationReport queueReportOf(SQLite::Database& db, const SyncContext& scope,
                                        const std::vector<SyncTask>& tasks);
// The last `count` entries, last first.
std::vector<SyncTask> latestSyncTasks(const std::vector<SyncTask>& tasks, std::size_t count);

}  // namespace pos
