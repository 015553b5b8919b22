/*
 * Writes a settlement as a JSON object, and builds and recognises the reason text that ties a
 * drawer pay-in to its credit sale. Both reason functions share one prefix, so changing it would
 * stop earlier pay-ins from being recognised.
 */
#include "core_domain/entities/customer_payment.h"

#include <nlohmann/json.hpp>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/record_fields.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {

JsonMap CustomerPayment::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["saleId"] = saleId;
    map["customerId"] = customerId;
    map["customerName"] = customerName;
    map["operatorId"] = operatorId;
    map["tenantId"] = fields::nullable(tenantId);
    map["storeId"] = fields::nullable(storeId);
    map["branchId"] = fields::nullable(branchId);
    map["deviceId"] = fields::nullable(deviceId);
    map["method"] = code(method);
    map["amount"] = amount;
    map["amountMinor"] = money::roundedMinorUnits(amount);
    map["occurredAt"] = occurredAt.toUtc().toIso8601();
    map["externalReference"] = fields::nullable(externalReference);
    map["notes"] = fields::nullable(notes);
    map["cashMovementId"] = fields::nullable(cashMovementId);
    return map;
}

namespace {
constexpr std::string_view kPayInReasonPrefix = "Customer receivable payment ";
}

std::string customerPayInReason(const Sale& creditSale) {
    std::string reason = std::string(kPayInReasonPrefix) + creditSale.id;
    // The prefix takes 28 of the 160 units, so an id of up to 132 units is written whole and a
    // longer one gives way to the receipt number.
    if (text::utf16Length(reason) <= CashMovement::kMaxReasonLength) return reason;
    return std::string(kPayInReasonPrefix) + receiptNumberForSale(creditSale);
}

bool isCustomerPayInReason(const std::optional<std::string>& reason, const Sale& creditSale) {
    // The full-id form is compared separately because customerPayInReason() no longer yields it
    // for a long id. A missing reason matches nothing.
    return reason && (*reason == customerPayInReason(creditSale) ||
                      *reason == std::string(kPayInReasonPrefix) + creditSale.id);
}

}  // namespace pos
