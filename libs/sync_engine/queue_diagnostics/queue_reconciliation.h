#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// Task order of the queue diagnostics: ascending sequence number (a task without one counts as 2^30), ties by
// ascending creation time.
std::vector<SyncTask> queueTasksInOrder(const std::vector<SyncTask>& tasks);

struct QueueBoundaryViolation {
    std::string taskId{};
    // "tenant mismatch", "store mismatch" or "device mismatch".
    std::string reason{};

    JsonMap toMap() const;
    bool operator==(const QueueBoundaryViolation&) const = default;
};

// Several live tasks for one record.
struct QueueEntityConflict {
    std::string entityType{};
    std::string entityId{};
    std::vector<std::string> taskIds{};

    JsonMap toMap() const;
    bool operator==(const QueueEntityConflict&) const = default;
};

struct QueueReconciliationReport {
    std::int64_t totalTasks = 0;
    std::int64_t pendingCount = 0;
    std::int64_t syncingCount = 0;
    std::int64_t failedCount = 0;
    std::int64_t sequenceGapCount = 0;
    std::int64_t highestRetryCount = 0;
    std::optional<DateTime> oldestQueuedTaskAt{};
    std::vector<QueueBoundaryViolation> boundaryViolations{};
    std::vector<QueueEntityConflict> entityConflicts{};
    // Ascending.
    std::vector<std::int64_t> missingSequenceNumbers{};

    bool hasIssues() const;
    JsonMap toMap() const;
    bool operator==(const QueueReconciliationReport&) const = default;
};

// A structural reading of the live outbox against the register's scope. Stateless; writes nothing.
class QueueReconciliationService {
public:
    // heldSequenceNumbers: sequence numbers the synced and resolved histories hold. Delivered and superseded tasks
    // leave the live outbox, so their numbers are not missing; only those between the smallest and the largest live
    // number matter. Without them every hole among the live tasks counts.
    static QueueReconciliationReport build(const SyncContext& context, const std::vector<SyncTask>& tasks,
                                           const std::vector<std::int64_t>& heldSequenceNumbers = {});
};

}  // namespace pos
