#pragma once

#include <cstdint>
#include <string>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/value_objects/date_time.h"

namespace pos::test {

// A pending "sale" task for a new local change: entity "sale_" + id, scope t1/s1/b1/d1, idempotency key = id,
// payload {"id":"<entity>"}, created (and created locally) at `createdAt`.
SyncTask pendingSyncTask(const std::string& id, std::int64_t sequenceNumber,
                         DateTime createdAt = DateTime::utc(2024, 1, 1));

// The resolution the sync engine prepares when a newer local edit supersedes the live task: "resolved_" + id,
// the task's fields, state and counters unchanged, the superseded reason, resolved by user_manager/manager.
ResolvedSyncTaskRecord supersessionRecord(const SyncTask& task, DateTime resolvedAt);

}  // namespace pos::test
