#pragma once

#include <cstdint>
#include <string>

#include "core_domain/entities/local_cloud_identity_mapping.h"
#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/value_objects/date_time.h"

namespace pos::test {

// The active scope of the shop every builder here uses: tenant t1, store s1, branch b1, device d1.
inline const SyncContext kShopSyncContext{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};

// A pending "sale" task for a new local change: entity "sale_" + id, scope t1/s1/b1/d1, idempotency key = id,
// payload {"id":"<entity>"}, created (and created locally) at `createdAt`.
SyncTask pendingSyncTask(const std::string& id, std::int64_t sequenceNumber,
                         DateTime createdAt = DateTime::utc(2024, 1, 1));

// A queued product edit of the shop linked to cloud tenant "ct": id "task_1", key as given, entity p1, payload
// {"id":"p1","unitPrice":12.50,"qty":3,"ratio":2.0} as stored, created locally at 2024-03-01 08:30 UTC.
SyncTask cloudProductEditTask(const std::string& idempotencyKey);

// The resolution the sync engine prepares when a newer local edit supersedes the live task: "resolved_" + id,
// the task's fields, state and counters unchanged, the superseded reason, resolved by user_manager/manager.
ResolvedSyncTaskRecord supersessionRecord(const SyncTask& task, DateTime resolvedAt);

// The shop's identity mapping "primary": local t1/s1/b1/d1 (owner "owner") linked to cloud ct/cs/cb/cd.
LocalCloudIdentityMapping linkedIdentityMapping(DateTime createdAt = DateTime::utc(2024, 1, 1));

}  // namespace pos::test
