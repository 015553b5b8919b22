#include "core_domain/entities/support_bundle_intake_record.h"

#include <nlohmann/json.hpp>

#include "core_domain/map_fields.h"

namespace pos {

JsonMap SupportBundleIntakeRecord::toMap() const {
    JsonMap map = JsonMap::object();
    map["recordId"] = recordId;
    map["bundlePath"] = bundlePath;
    map["inspectedAt"] = inspectedAt.toIso8601();
    map["tenantId"] = nullableText(tenantId);
    map["storeId"] = nullableText(storeId);
    map["branchId"] = nullableText(branchId);
    map["deviceId"] = nullableText(deviceId);
    map["isReadyForHandoff"] = isReadyForHandoff;
    map["intakeReady"] = intakeReady;
    map["boundaryWarningCount"] = boundaryWarningCount;
    map["missingFileCount"] = missingFileCount;
    map["inspectionJson"] = inspectionJson;
    map["intakePacketJson"] = intakePacketJson;
    return map;
}

}  // namespace pos
