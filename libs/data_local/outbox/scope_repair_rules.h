#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

// The one approved recovery of tasks the cloud rejected for their scope: the store checks each replacement
// against these rules, and the sync engine builds replacements with the same payload writer, so both sides
// produce byte-identical payload text.
namespace pos::outbox {

// The scope a manager adopts restored sync work into.
struct ScopeRepairScope {
    std::string tenantId{};
    std::string storeId{};
    std::string branchId{};
    std::string deviceId{};
};

// The task's payload when it decodes to a JSON object (keys in their order), otherwise an empty object.
JsonMap safeSyncTaskPayloadMap(std::string_view payloadJson);

// The payload with "localTenantId", "localStoreId", "localBranchId", "localDeviceId", "restoredFromDeviceId"
// filled in where missing and "syncRepairReason" set, as compact JSON: existing keys keep their positions, new
// ones follow in that order.
std::string scopeRepairPayloadWithLocalRecoveryMetadata(const SyncTask& task);

// Identity, scope, local and cloud ids, creator, conflict status, key, sequence and creation times agree.
bool sameScopeRepairIdentity(const SyncTask& a, const SyncTask& b);

// The four cloud scope ids are set and not blank.
bool hasCompleteCloudSyncScope(const SyncTask& task);

// Parked for manager review without a conflict, pending or failed, with a complete cloud scope and scope-rejection
// evidence: the tasks a manager may adopt back into delivery (the scope is checked apart).
bool isScopeRejectedReviewTask(const SyncTask& task);

// Tenant and store equal the scope's; branch and device are unset or equal; otherwise
// "Sync task <id> is outside the current tenant/store/branch/device scope.".
void validateSyncTaskAdoptionScope(const SyncTask& task, const ScopeRepairScope& scope);

// In the scope, parked for manager review with a complete cloud scope, and carrying scope-rejection evidence
// (the error text or a restored-from device in the payload); otherwise the state error of the first rule broken.
void validateScopeRejectedSyncTaskForRepair(const SyncTask& task, const ScopeRepairScope& scope);

// The replacement is exactly the approved recovery of the expected task: same repair identity, the repair
// payload, a fresh pending attempt adopted at `now` by the actor. Both tasks also pass the persistence rules.
void validateScopeRejectedSyncRepairTransition(const SyncTask& expected, const SyncTask& replacement,
                                               const std::optional<std::string>& actorUserId,
                                               const std::optional<std::string>& actorRole,
                                               const ScopeRepairScope& scope, const DateTime& now);

}  // namespace pos::outbox
