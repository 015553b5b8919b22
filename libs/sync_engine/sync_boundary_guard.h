#pragma once

#include <string>

#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"

namespace pos {

// Keeps every queued mutation inside the register's active scope: refuses a task or payload naming another
// tenant, store, branch or device, fills in the scope members a payload leaves out, and makes the payload's own
// id agree with the task's entity id. Stateless; refusals are StateErrors and nothing is stored or audited here.
class SyncBoundaryGuard {
public:
    // The task with its payload normalised, the context's four scope ids and an idempotency key (its own, else the
    // task id); local and cloud ids untouched. Payload text that is not JSON fails with the parser's
    // FormatException.
    static SyncTask normalizeTask(const SyncContext& syncContext, const SyncTask& task);

    // A normalised copy of the payload object. Members the guard adds go at the end; the others keep their order.
    static JsonMap normalizePayload(const std::string& entityId, const std::string& entityType, const JsonMap& payload,
                                    const SyncContext& syncContext);

private:
    static void _enforceTaskMetadata(const SyncContext& syncContext, const SyncTask& task);
    static void _enforceEntityId(JsonMap& payload, const std::string& entityId, const std::string& entityType);
    static void _injectIfMissing(JsonMap& payload, const std::string& key, const std::string& value);
    static void _enforceMatch(const JsonMap& payload, const std::string& key, const std::string& value,
                              const std::string& label);
    static void _enforceOptionalMatch(const JsonMap& payload, const std::string& key, const std::string& value,
                                      const std::string& label);
};

}  // namespace pos
