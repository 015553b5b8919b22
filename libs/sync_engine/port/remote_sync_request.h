#pragma once

#include <optional>
#include <string>

#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"

namespace pos {

// One queued task as it is pushed. Both sides compute the fingerprint from the same compact JSON text, so the
// payload's member order and number forms are part of the protocol.
struct RemoteSyncRequest {
    std::string entityType{};
    std::string payloadJson{};
    // The task's operation name: "create", "update" or "delete".
    std::string operation{};
    std::optional<std::string> tenantId{}, storeId{}, branchId{}, deviceId{};
    std::optional<std::string> localTenantId{}, localStoreId{}, localBranchId{}, localDeviceId{};
    std::optional<std::string> restoredFromDeviceId{};
    std::optional<std::string> reviewAdoptedAt{};
    std::optional<std::string> reviewAdoptedByUserId{};
    std::optional<std::string> reviewAdoptedByRole{};
    std::string idempotencyKey{};
    std::string createdAtLocal{};

    // Cloud ids where the task has them; the register's own ids as the local ones. FormatException for a
    // payload that is not JSON.
    static RemoteSyncRequest fromTask(const SyncTask& task);
    // The task as a register's own Main register knows it: its local scope ids (each falling back to the plain
    // one) under both the plain and the local keys, no cloud id, no restored-from device.
    static RemoteSyncRequest fromTaskLocalScope(const SyncTask& task);

    // The idempotency key when canonical, else FormatException
    // "Remote sync mutation id must be a canonical idempotency key.".
    std::string mutationId() const;
    // The scoped payload's non-blank text "id", else the mutation id.
    std::string mutationEntityId() const;
    // "<entity type>|<entity id>|delete or upsert|<scoped payload JSON>".
    std::string requestFingerprint() const;
    // The payload with the cloud scope under the plain keys and the register's own under the local ones.
    JsonMap scopedPayload() const;
    // The push body: the scope, key, fingerprint and one mutation.
    JsonMap pushBody() const;

private:
    std::string _wireOperation() const;
    std::string _entityIdOf(const JsonMap& scoped) const;
    std::string _fingerprintOf(const JsonMap& scoped) const;
};

}  // namespace pos
