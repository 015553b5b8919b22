/*
 * Turns an audit event into a JSON object for which absent optional fields are still written.
 */
#include "core_domain/entities/audit_event.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap AuditEvent::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["eventType"] = eventType;
    map["occurredAt"] = occurredAt.toIso8601();
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = fields::nullable(storeId);
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["actorUserId"] = fields::nullable(actorUserId);
    map["actorRole"] = fields::nullable(actorRole);
    map["entityType"] = fields::nullable(entityType);
    map["entityId"] = fields::nullable(entityId);
    // Stays a string holding JSON text and is not parsed into a nested object, so a reader has to
    // parse it separately.
    map["detailJson"] = fields::nullable(detailJson);
    return map;
}

}  // namespace pos
