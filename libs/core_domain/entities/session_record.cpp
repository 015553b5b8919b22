/*
 * Derives a changed copy of a cashier shift and converts a shift to and from a JSON object. toMap
 * passes the scope ids, closing time and notes through nullable, and fromMap reads those same keys
 * as optional. The key names are repeated in both methods, so they have to change together.
 */
#include "core_domain/entities/session_record.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"
#include "core_domain/value_objects/clearable.h"

namespace pos {

SessionRecord SessionRecord::copyWith(const Changes& c) const {
    SessionRecord s = *this;
    // Assigned only when given, so a copy can close a shift or move its closing time but cannot
    // reopen a closed one.
    if (c.closedAt) s.closedAt = c.closedAt;
    s.closingCash = keepOr(c.closingCash, closingCash);
    s.expectedCash = keepOr(c.expectedCash, expectedCash);
    if (c.notes) s.notes = c.notes;
    s.openingFloat = keepOr(c.openingFloat, openingFloat);
    return s;
}

JsonMap SessionRecord::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["operatorId"] = operatorId;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["openedAt"] = openedAt.toIso8601();
    m["closedAt"] = nullable(closedAt);
    m["openingFloat"] = openingFloat;
    m["closingCash"] = closingCash;
    m["expectedCash"] = expectedCash;
    m["notes"] = nullable(notes);
    return m;
}

SessionRecord SessionRecord::fromMap(const JsonMap& map) {
    SessionRecord s;
    s.id = fields::requiredText(map, "id");
    s.operatorId = fields::requiredText(map, "operatorId");
    s.tenantId = fields::optionalText(map, "tenantId");
    s.storeId = fields::optionalText(map, "storeId");
    s.branchId = fields::optionalText(map, "branchId");
    s.deviceId = fields::optionalText(map, "deviceId");
    s.openedAt = fields::requiredDateTime(map, "openedAt");
    s.closedAt = fields::optionalDateTime(map, "closedAt");
    // An amount that is absent becomes 0.0, so after reading, a drawer that was never counted
    // looks the same as one counted at zero; isOpen() tells the two apart by closedAt.
    s.openingFloat = fields::optionalAmount(map, "openingFloat").value_or(0.0);
    s.closingCash = fields::optionalAmount(map, "closingCash").value_or(0.0);
    s.expectedCash = fields::optionalAmount(map, "expectedCash").value_or(0.0);
    s.notes = fields::optionalText(map, "notes");
    return s;
}

}  // namespace pos
