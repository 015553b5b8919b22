#include "core_domain/entities/terminal_provisioning_attempt_record.h"

#include <nlohmann/json.hpp>

#include "core_domain/map_fields.h"

namespace pos {

JsonMap TerminalProvisioningAttemptRecord::toMap() const {
    JsonMap map = JsonMap::object();
    map["attemptId"] = attemptId;
    map["tenantId"] = nullableText(tenantId);
    map["storeId"] = nullableText(storeId);
    map["branchId"] = nullableText(branchId);
    map["deviceId"] = nullableText(deviceId);
    map["occurredAt"] = occurredAt.toIso8601();
    map["eventType"] = eventType;
    map["registrationStatus"] = registrationStatus;
    map["backendTerminalId"] = nullableText(backendTerminalId);
    map["errorMessage"] = nullableText(errorMessage);
    map["requestJson"] = nullableText(requestJson);
    map["responseJson"] = nullableText(responseJson);
    return map;
}

}  // namespace pos
