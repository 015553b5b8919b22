#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// Builds the history records of tasks that leave the live queue without being delivered. Stateless.
class QueueResolutionService {
public:
    // The record that archives a pending or failed task replaced by a newer local change of the same record, as
    // the scoped mutation batch expects it: the task's own fields unchanged, the resolution time and the acting
    // operator. Refuses a syncing task and one outside the context (StateError).
    static ResolvedSyncTaskRecord buildSupersededRecord(const DateTime& resolvedAt,
                                                        const std::optional<std::string>& resolvedByRole,
                                                        const std::optional<std::string>& resolvedByUserId,
                                                        const SyncContext& syncContext, const SyncTask& task);

    // The record that archives a failed attempt the other side refused for good: the task's fields, the remote
    // outcome "REJECTED" with its code, operation id and status, and the refusal as the reason. Refuses a task
    // that is not failed or lies outside the context (StateError).
    static ResolvedSyncTaskRecord buildResolutionRecord(const std::string& remoteErrorCode,
                                                        const std::string& remoteOperationId,
                                                        std::int64_t remoteStatusCode,
                                                        const std::string& resolutionReason, const DateTime& resolvedAt,
                                                        const SyncContext& syncContext, const SyncTask& task);

private:
    static void _validateTask(const SyncContext& syncContext, const SyncTask& task);
    static void _validateSupersededTask(const SyncContext& syncContext, const SyncTask& task);
};

}  // namespace pos
