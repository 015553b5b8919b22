/*
 * Writes the stored result of a support bundle inspection as a JSON object, with the scope ids
 * passed through nullable.
 */
#include "core_domain/entities/support_bundle_intake_record.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap SupportBundleIntakeRecord::toMap() const {
    JsonMap map = JsonMap::object();
    map["recordId"] = recordId;
    map["bundlePath"] = bundlePath;
    map["inspectedAt"] = inspectedAt.toIso8601();
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = fields::nullable(storeId);
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["isReadyForHandoff"] = isReadyForHandoff;
    map["intakeReady"] = intakeReady;
    map["boundaryWarningCount"] = boundaryWarningCount;
    map["missingFileCount"] = missingFileCount;
    // Both documents go in as strings, not as nested objects, so their quotes are escaped on
    // output and a reader has to parse them a second time.
    map["inspectionJson"] = inspectionJson;
    map["intakePacketJson"] = intakePacketJson;
    return map;
}

}  // namespace pos
