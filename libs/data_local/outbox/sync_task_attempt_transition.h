#pragma once

#include "core_domain/entities/sync_task.h"

namespace pos::outbox {

// The state and retry-count moves a live row may make in one update (claim, renewal, failure, retry now,
// quarantine and release, manager adoption); anything else throws StateError.
void assertSyncTaskAttemptTransition(const SyncTask& stored, const SyncTask& next);

}  // namespace pos::outbox
