/*
 * Writes one provisioning attempt as a flat map, copying the values without checking them.
 */
#include "core_domain/entities/terminal_provisioning_attempt_record.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap TerminalProvisioningAttemptRecord::toMap() const {
    JsonMap map = JsonMap::object();
    map["attemptId"] = attemptId;
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = fields::nullable(storeId);
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["occurredAt"] = occurredAt.toIso8601();
    map["eventType"] = eventType;
    // Already text in this record, so no enum conversion is needed.
    map["registrationStatus"] = registrationStatus;
    map["backendTerminalId"] = fields::nullable(backendTerminalId);
    map["errorMessage"] = fields::nullable(errorMessage);
    // Request and response are JSON kept as text, so each goes in as one string and not as a
    // nested object.
    map["requestJson"] = fields::nullable(requestJson);
    map["responseJson"] = fields::nullable(responseJson);
    return map;
}

}  // namespace pos
