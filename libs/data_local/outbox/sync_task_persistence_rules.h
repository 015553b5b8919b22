#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/sync_task.h"
#include "core_domain/value_objects/date_time.h"

// Rules a whole SyncTask passes before the store writes it, and the comparisons that decide whether a caller's
// copy is still the stored attempt. Built on the field rules of sync_task_row_rules.h; failures are StateErrors.
namespace pos::outbox {

// Both null, or both set and the same instant.
bool sameNullableDateTime(const std::optional<DateTime>& a, const std::optional<DateTime>& b);

// The local scope ids fall back to the scope ids; the creator to the local device id, then the device id; the
// local record id to the entity id (a NULL column reads back that way, and the guards compare it so).
std::optional<std::string> effectiveLocalRecordId(const SyncTask& task);
std::optional<std::string> effectiveLocalTenantId(const SyncTask& task);
std::optional<std::string> effectiveLocalStoreId(const SyncTask& task);
std::optional<std::string> effectiveLocalBranchId(const SyncTask& task);
std::optional<std::string> effectiveLocalDeviceId(const SyncTask& task);
std::optional<std::string> effectiveCreatedByDeviceId(const SyncTask& task);

// Identity texts, UTC instants, lease and review pairing, counters, the cloud mapping and the state's shape.
void validateSyncTaskForPersistence(const SyncTask& task);
// The per-state shape, labelled "Sync task <id>".
void validateSyncTaskLifecycleShape(const SyncTask& task);

// Identity, ordering and creation times never change; scope and local ids may only be filled in.
void assertSyncTaskUpdateIdentity(const SyncTask& stored, const SyncTask& next);
// A cloud id once set stays as it is.
void assertSyncTaskCloudMappingProvenancePreserved(const SyncTask& stored, const SyncTask& next);

// Every field agrees (local ids and creator compared as effective values); otherwise the caller's copy is stale.
bool sameSyncTaskAttempt(const SyncTask& held, const SyncTask& stored);

}  // namespace pos::outbox
