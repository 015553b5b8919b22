/*
 * Condenses one scope's live tasks into the few facts a page shows, on whatever connection the
 * caller passes in. The tasks are read once; the report, the latest tasks and the failed ones are
 * all derived from that list, and only the held sequence numbers need a second query.
 */
#include "providers/protection/protection_queue_facts.h"

#include <algorithm>
#include <optional>

#include "data_local/outbox/live_sync_task_reads.h"

namespace pos {

QueueReconciliationReport queueReportOf(SQLite::Database& db, const SyncContext& scope,
                                        const std::vector<SyncTask>& tasks) {
    // Both ends are set together, so testing `low` covers `high` too. Tasks numbered 7, none and 4
    // give 4 to 7 as the range to look up; with no numbered task there is no query.
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;
    for (const SyncTask& task : tasks) {
        if (!task.sequenceNumber) continue;
        low = std::min(low.value_or(*task.sequenceNumber), *task.sequenceNumber);
        high = std::max(high.value_or(*task.sequenceNumber), *task.sequenceNumber);
    }
    const std::vector<std::int64_t> held =
        low ? readHeldSyncSequenceNumbersBetween(db, *low, *high) : std::vector<std::int64_t>{};
    return QueueReconciliationService::build(scope, tasks, held);
}

ProtectionQueueFacts readProtectionQueueFacts(SQLite::Database& db, const SyncContext& scope) {
    const std::vector<SyncTask> tasks = readLiveSyncTasks(
        db,
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
    ProtectionQueueFacts facts{.report = queueReportOf(db, scope, tasks),
                               .latestTasks = latestSyncTasks(tasks, ProtectionQueueFacts::kLatestShown)};
    std::vector<SyncTask> failed;
    for (const SyncTask& task : tasks) {
        if (task.state == SyncState::failed) failed.push_back(task);
    }
    facts.latestFailedTasks = latestSyncTasks(failed, ProtectionQueueFacts::kLatestFailedShown);
    // A refusal is recorded under the rejection's own name; anything else due again by itself could not get there.
    facts.failedOnlyDueAgain = !failed.empty() && std::all_of(failed.begin(), failed.end(), [](const SyncTask& task) {
        // One failed task that misses a condition makes the whole flag false. The emptiness test
        // before it is needed because all_of is true of an empty list.
        return !task.requiresManagerReview && task.nextAttemptAt &&
               !task.lastError.value_or("").starts_with("RemoteSyncRejectedException");
    });
    return facts;
}

std::vector<SyncTask> latestSyncTasks(const std::vector<SyncTask>& tasks, std::size_t count) {
    std::vector<SyncTask> out;
    // Walks from the back: of tasks 1 to 7 with a count of 5 it gives 7, 6, 5, 4, 3, and a shorter
    // list comes back whole, reversed.
    for (auto it = tasks.rbegin(); it != tasks.rend() && out.size() < count; ++it) out.push_back(*it);
    return out;
}

}  // namespace pos
