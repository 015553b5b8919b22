/*
 * Converts one stock ledger row to a JSON object and back. Enums travel as their names and times
 * as ISO 8601 text, while optional fields go through nullable on the way out and the optional
 * readers on the way in. Both methods use the same keys, so a renamed key needs changing in both.
 */
#include "core_domain/entities/stock_movement.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

JsonMap StockMovement::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["productId"] = productId;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["quantityDelta"] = quantityDelta;
    // The levels around the change are written as stored, not worked out from the delta: a row
    // with delta -3 and no levels keeps both without a value.
    m["quantityBefore"] = nullable(quantityBefore);
    m["quantityAfter"] = nullable(quantityAfter);
    m["type"] = std::string(name(type));
    m["occurredAt"] = occurredAt.toIso8601();
    m["saleId"] = nullable(saleId);
    m["reference"] = nullable(reference);
    m["operatorId"] = nullable(operatorId);
    m["conflictStatus"] = std::string(name(conflictStatus));
    return m;
}

StockMovement StockMovement::fromMap(const JsonMap& map) {
    StockMovement s;
    s.id = fields::requiredText(map, "id");
    s.productId = fields::requiredText(map, "productId");
    s.tenantId = fields::optionalText(map, "tenantId");
    s.storeId = fields::optionalText(map, "storeId");
    s.branchId = fields::optionalText(map, "branchId");
    s.deviceId = fields::optionalText(map, "deviceId");
    s.quantityDelta = fields::requiredInteger(map, "quantityDelta");
    s.quantityBefore = fields::optionalInteger(map, "quantityBefore");
    s.quantityAfter = fields::optionalInteger(map, "quantityAfter");
    // Read as optional text, so a missing type is left to stockMovementTypeFromName to settle
    // instead of failing as a required key; conflictStatus below works the same way.
    s.type = stockMovementTypeFromName(fields::optionalText(map, "type"));
    s.occurredAt = fields::requiredDateTime(map, "occurredAt");
    s.saleId = fields::optionalText(map, "saleId");
    s.reference = fields::optionalText(map, "reference");
    s.operatorId = fields::optionalText(map, "operatorId");
    s.conflictStatus = syncConflictStatusFromName(fields::optionalText(map, "conflictStatus"));
    return s;
}

}  // namespace pos
