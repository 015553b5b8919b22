#pragma once

#include <cstddef>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/synced_sync_task_record.h"

// Validation of the two terminal history records, before they are archived and when stored rows are audited.
// Each throws StateError with the rule's message (a payload that is not JSON throws FormatException).
namespace pos::outbox {

// Archived task and entity ids of older versions may be up to this long.
inline constexpr std::size_t kLegacyArchivedIdentityMaxLength = 4096;

void validateSyncedSyncTaskRecord(const SyncedSyncTaskRecord& record, bool allowLegacyArchivedIdentityLength = false);
void validateResolvedSyncTaskRecord(const ResolvedSyncTaskRecord& record,
                                    bool allowLegacyMissingRemoteOperationId = false);

}  // namespace pos::outbox
