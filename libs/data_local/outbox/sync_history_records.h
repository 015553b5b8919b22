#pragma once

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/synced_sync_task_record.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/outbox/outbox_requests.h"
#include "data_local/outbox/sync_history_record_rules.h"

// Acknowledgement and resolution records against the live tasks they record: building, equality, the match
// with a task and the terminal disposition of a live task. Their validation is in sync_history_record_rules.h.
namespace pos::outbox {

// The record of `acknowledgement` for `task`: its scope ids (not its local ids), its lease as the delivery
// window, no remote error code. The receipt id is taken as given.
SyncedSyncTaskRecord buildSyncedSyncTaskRecord(const SuccessfulSyncAcknowledgement& acknowledgement,
                                               const SyncTask& task);

// Every field agrees; times as instants.
bool sameSyncedSyncTaskRecord(const SyncedSyncTaskRecord& a, const SyncedSyncTaskRecord& b);
bool sameResolvedSyncTaskRecord(const ResolvedSyncTaskRecord& a, const ResolvedSyncTaskRecord& b);

// The acknowledgement records exactly this attempt of the task (lease expiry as the task's nextAttemptAt).
bool sameTaskAndSyncedRecord(const SyncTask& task, const SyncedSyncTaskRecord& record);
// The resolution records this task; retry count, state, error and lease are not compared.
bool sameTaskAndResolvedRecord(const SyncTask& task, const ResolvedSyncTaskRecord& record);

// The resolution records how the live task, in its current state, leaves the queue: a failed task unchanged,
// a pending task superseded, or a syncing attempt rejected inside its lease.
bool resolvedSyncTaskDispositionMatchesLiveTask(const SyncTask& task, const ResolvedSyncTaskRecord& record);

}  // namespace pos::outbox
