/*
 * Writes a supplier payment as a JSON object, passing the optional scope ids, references and notes
 * through nullable.
 */
#include "core_domain/entities/supplier_payment.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"
#include "core_domain/value_objects/money.h"

namespace pos {

JsonMap SupplierPayment::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["purchaseId"] = purchaseId;
    m["purchaseReference"] = purchaseReference;
    m["supplierName"] = supplierName;
    m["operatorId"] = operatorId;
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["method"] = std::string(code(method));
    m["amount"] = amount;
    // Worked out from amount on each call and not stored, so a changed amount cannot leave an
    // outdated minor-unit figure behind.
    m["amountMinor"] = money::roundedMinorUnits(amount);
    // Converted before formatting, so the text is in UTC even if the field was filled with a local
    // time.
    m["occurredAt"] = occurredAt.toUtc().toIso8601();
    m["externalReference"] = nullable(externalReference);
    m["notes"] = nullable(notes);
    m["cashMovementId"] = nullable(cashMovementId);
    return m;
}

}  // namespace pos
