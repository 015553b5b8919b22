/*
 * Converts cash movements to and from JSON maps and works out which way the money went. The
 * direction comes from the type alone; the stored amount may have either sign.
 */
#include "core_domain/entities/cash_movement.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/record_fields.h"

namespace pos {

double CashMovement::signedAmount() const {
    const double magnitude = std::fabs(amount) + 0.0;  // + 0.0 turns -0.0 into 0
    const bool takesOut = type == CashMovementType::payOut || type == CashMovementType::expense;
    // A pay-out of 20 and one of -20 both give -20, while other types give 20. Zero is left out of
    // the negation so that it does not become -0.0.
    return takesOut && magnitude != 0.0 ? -magnitude : magnitude;
}

JsonMap CashMovement::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["sessionId"] = sessionId;
    m["operatorId"] = operatorId;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["type"] = std::string(name(type));
    // Written as stored, not as signedAmount(), so a round trip keeps the original sign.
    m["amount"] = amount;
    m["occurredAt"] = occurredAt.toIso8601();
    m["reason"] = nullable(reason);
    m["notes"] = nullable(notes);
    return m;
}

CashMovement CashMovement::fromMap(const JsonMap& map) {
    CashMovement c;
    c.id = fields::requiredText(map, "id");
    c.sessionId = fields::requiredText(map, "sessionId");
    c.operatorId = fields::requiredText(map, "operatorId");
    c.tenantId = fields::optionalText(map, "tenantId");
    c.storeId = fields::optionalText(map, "storeId");
    c.branchId = fields::optionalText(map, "branchId");
    c.deviceId = fields::optionalText(map, "deviceId");
    const auto typeText = fields::optionalText(map, "type");
    // A missing type leaves the default of CashMovement, but an unknown one throws, since a guess
    // could turn money out into money in.
    if (typeText) {
        const auto parsed = cashMovementTypeTryParse(typeText);
        if (!parsed) throw FormatException("Unsupported cash movement type \"" + *typeText + "\"");
        c.type = *parsed;
    }
    c.amount = fields::optionalAmount(map, "amount").value_or(0.0);
    c.occurredAt = fields::requiredDateTime(map, "occurredAt");
    c.reason = fields::optionalText(map, "reason");
    c.notes = fields::optionalText(map, "notes");
    return c;
}

}  // namespace pos
