#include "core_domain/entities/customer_payment.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_members.h"
#include "core_domain/value_objects/money.h"

namespace pos {

JsonMap CustomerPayment::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["saleId"] = saleId;
    map["customerId"] = customerId;
    map["customerName"] = customerName;
    map["operatorId"] = operatorId;
    map["tenantId"] = json::nullable(tenantId);
    map["storeId"] = json::nullable(storeId);
    map["branchId"] = json::nullable(branchId);
    map["deviceId"] = json::nullable(deviceId);
    map["method"] = code(method);
    map["amount"] = amount;
    map["amountMinor"] = money::roundedMinorUnits(amount);
    map["occurredAt"] = occurredAt.toUtc().toIso8601();
    map["externalReference"] = json::nullable(externalReference);
    map["notes"] = json::nullable(notes);
    map["cashMovementId"] = json::nullable(cashMovementId);
    return map;
}

}  // namespace pos
