#include "core_domain/entities/audit_event.h"

#include <nlohmann/json.hpp>

#include "core_domain/map_fields.h"

namespace pos {

JsonMap AuditEvent::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["eventType"] = eventType;
    map["occurredAt"] = occurredAt.toIso8601();
    map["tenantId"] = nullableText(tenantId);
    map["storeId"] = nullableText(storeId);
    map["branchId"] = nullableText(branchId);
    map["deviceId"] = nullableText(deviceId);
    map["actorUserId"] = nullableText(actorUserId);
    map["actorRole"] = nullableText(actorRole);
    map["entityType"] = nullableText(entityType);
    map["entityId"] = nullableText(entityId);
    map["detailJson"] = nullableText(detailJson);
    return map;
}

}  // namespace pos
