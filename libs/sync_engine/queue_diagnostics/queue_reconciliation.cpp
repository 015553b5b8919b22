/*
 * Reads a list of sync tasks against one context and reports tasks of a foreign scope, records
 * with several tasks, and holes in the sequence numbers. build sorts a copy of the tasks first,
 * and the later steps work on that copy, so violations and conflicts come out in queue order. The
 * hole search takes the live numbers from the tasks and discounts the held numbers passed in
 * beside them. The finished report is plain data that toMap turns into JSON.
 */
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace pos {
namespace {

// Used for sorting only: the hole search skips tasks without a number, so this value cannot open a
// gap.
constexpr std::int64_t kUnsequencedTaskOrder = 1'073'741'824;

// The three checks are independent, so one task can add up to three entries. An absent id is
// compared as empty text and therefore mismatches a context that has one.
void addViolations(const SyncContext& context, const SyncTask& task, std::vector<QueueBoundaryViolation>& out) {
    if (task.tenantId.value_or("") != context.tenantId) out.push_back({task.id, "tenant mismatch"});
    if (task.storeId.value_or("") != context.storeId) out.push_back({task.id, "store mismatch"});
    if (task.deviceId.value_or("") != context.deviceId) out.push_back({task.id, "device mismatch"});
}

std::vector<QueueEntityConflict> entityConflictsOf(const std::vector<SyncTask>& ordered) {
    std::vector<QueueEntityConflict> groups;
    std::map<std::string, std::size_t> groupOfKey;
    for (const auto& task : ordered) {
        const std::string key = task.entityType + "::" + task.entityId;
        // The map holds positions in groups, which keeps the groups in order of first appearance
        // instead of key order. The positions stay valid because nothing is erased until the loop
        // ends.
        auto [it, added] = groupOfKey.try_emplace(key, groups.size());
        if (added) groups.push_back({task.entityType, task.entityId, {}});
        groups[it->second].taskIds.push_back(task.id);
    }
    // A record with a single task is no conflict. Tasks for A, B, A leave one group, A with two
    // task ids.
    std::erase_if(groups, [](const QueueEntityConflict& group) { return group.taskIds.size() < 2; });
    return groups;
}

// A corrupt sequence number far from the rest must not make the report walk (or list) billions of numbers: gaps are
// counted by arithmetic and only the first kMaxListedMissing numbers are listed.
constexpr std::size_t kMaxListedMissing = 1000;

struct MissingSequenceNumbers {
    std::vector<std::int64_t> listed;
    std::int64_t count = 0;
};

MissingSequenceNumbers missingSequenceNumbersOf(const std::vector<SyncTask>& tasks,
                                                const std::vector<std::int64_t>& heldSequenceNumbers) {
    std::set<std::int64_t> live;
    for (const auto& task : tasks) {
        if (task.sequenceNumber) live.insert(*task.sequenceNumber);
    }
    MissingSequenceNumbers missing;
    // Holes exist only between two live numbers. The test also protects the loop header, where
    // std::next on an empty set would be undefined.
    if (live.size() < 2) return missing;
    const std::set<std::int64_t> held(heldSequenceNumbers.begin(), heldSequenceNumbers.end());
    for (auto low = live.begin(), high = std::next(low); high != live.end(); low = high, ++high) {
        if (*high - *low < 2) continue;
        // Both bounds leave out the live ends, so a held number equal to one of them is not
        // subtracted. For live 3 and 7 with 5 held: 7 - 3 - 1 = 3 numbers lie between, less 1
        // held, so count grows by 2 and the list gets 4 and 6.
        const auto heldFrom = held.upper_bound(*low);
        const auto heldTo = held.lower_bound(*high);
        missing.count += (*high - *low - 1) - static_cast<std::int64_t>(std::distance(heldFrom, heldTo));
        auto nextHeld = heldFrom;
        // Once the list is full this loop stops at once, but count still grows for later pairs.
        // The held numbers are ascending too, so one iterator moving along with number is enough
        // to skip them.
        for (std::int64_t number = *low + 1; number < *high && missing.listed.size() < kMaxListedMissing; ++number) {
            if (nextHeld != heldTo && *nextHeld == number) {
                ++nextHeld;
                continue;
            }
            missing.listed.push_back(number);
        }
    }
    return missing;
}

}  // namespace

std::vector<SyncTask> queueTasksInOrder(const std::vector<SyncTask>& tasks) {
    std::vector<SyncTask> ordered = tasks;
    // The stable sort keeps tasks with equal number and equal creation time in the order they were
    // given.
    std::stable_sort(ordered.begin(), ordered.end(), [](const SyncTask& a, const SyncTask& b) {
        const auto sa = a.sequenceNumber.value_or(kUnsequencedTaskOrder);
        const auto sb = b.sequenceNumber.value_or(kUnsequencedTaskOrder);
        if (sa != sb) return sa < sb;
        return a.createdAt.isBefore(b.createdAt);
    });
    return ordered;
}

JsonMap QueueBoundaryViolation::toMap() const { return JsonMap{{"taskId", taskId}, {"reason", reason}}; }

JsonMap QueueEntityConflict::toMap() const {
    return JsonMap{{"entityType", entityType}, {"entityId", entityId}, {"taskIds", taskIds}};
}

bool QueueReconciliationReport::hasIssues() const {
    // Failed tasks and high retry counts alone do not make an issue; only scope, duplicate and
    // sequence findings do.
    return !boundaryViolations.empty() || !entityConflicts.empty() || sequenceGapCount > 0;
}

JsonMap QueueReconciliationReport::toMap() const {
    JsonMap map = JsonMap::object();
    map["totalTasks"] = totalTasks;
    map["pendingCount"] = pendingCount;
    map["syncingCount"] = syncingCount;
    map["failedCount"] = failedCount;
    map["sequenceGapCount"] = sequenceGapCount;
    map["highestRetryCount"] = highestRetryCount;
    map["oldestQueuedTaskAt"] = oldestQueuedTaskAt ? JsonMap(oldestQueuedTaskAt->toIso8601()) : JsonMap(nullptr);
    // Set to an array before the loop, so that an empty list is written as [] and not as null.
    map["boundaryViolations"] = JsonMap::array();
    for (const auto& violation : boundaryViolations) map["boundaryViolations"].push_back(violation.toMap());
    map["entityConflicts"] = JsonMap::array();
    for (const auto& conflict : entityConflicts) map["entityConflicts"].push_back(conflict.toMap());
    // Can be shorter than sequenceGapCount, because the list is capped and the count is not.
    map["missingSequenceNumbers"] = missingSequenceNumbers;
    map["hasIssues"] = hasIssues();
    return map;
}

QueueReconciliationReport QueueReconciliationService::build(const SyncContext& context,
                                                            const std::vector<SyncTask>& tasks,
                                                            const std::vector<std::int64_t>& heldSequenceNumbers) {
    const std::vector<SyncTask> ordered = queueTasksInOrder(tasks);
    QueueReconciliationReport report;
    report.totalTasks = static_cast<std::int64_t>(ordered.size());
    for (const auto& task : ordered) {
        if (task.state == SyncState::pending) ++report.pendingCount;
        if (task.state == SyncState::syncing) ++report.syncingCount;
        if (task.state == SyncState::failed) ++report.failedCount;
        report.highestRetryCount = std::max(report.highestRetryCount, task.retryCount);
        addViolations(context, task, report.boundaryViolations);
    }
    report.entityConflicts = entityConflictsOf(ordered);
    auto missing = missingSequenceNumbersOf(ordered, heldSequenceNumbers);
    report.missingSequenceNumbers = std::move(missing.listed);
    report.sequenceGapCount = missing.count;
    // Taken from the first task in queue order, so the sequence number decides before the creation
    // time. An empty queue leaves it unset, which toMap writes as null.
    if (!ordered.empty()) report.oldestQueuedTaskAt = ordered.front().createdAt.toUtc();
    return report;
}

}  // namespace pos
