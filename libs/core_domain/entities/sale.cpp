#include "core_domain/entities/sale.h"

#include <nlohmann/json.hpp>

#include "core_domain/json_members.h"
#include "core_domain/value_objects/money.h"

namespace pos {

JsonMap Sale::toMap() const {
    JsonMap map = JsonMap::object();
    map["id"] = id;
    map["tenantId"] = json::nullable(tenantId);
    map["storeId"] = storeId;
    map["branchId"] = json::nullable(branchId);
    map["deviceId"] = json::nullable(deviceId);
    map["operatorId"] = operatorId;
    map["lines"] = json::mapList(lines);
    map["payments"] = json::mapList(payments);
    map["subtotalAmount"] = subtotalAmount;
    map["discountAmount"] = discountAmount;
    map["taxAmount"] = taxAmount;
    map["taxLines"] = json::mapList(taxLines);
    map["totalAmount"] = totalAmount;
    map["receivableAmount"] = receivableAmount;
    map["receivableMinor"] = money::roundedMinorUnits(receivableAmount);
    map["creditTermsDays"] = json::nullable(creditTermsDays);
    map["dueDate"] = dueDate ? JsonMap(dueDate->toUtc().toIso8601()) : JsonMap();
    map["createdAt"] = createdAt.toIso8601();
    map["status"] = name(status);
    map["sessionId"] = json::nullable(sessionId);
    map["originalSaleId"] = json::nullable(originalSaleId);
    map["customerId"] = json::nullable(customerId);
    map["customerName"] = json::nullable(customerName);
    map["notes"] = json::nullable(notes);
    map["syncedAt"] = json::nullable(syncedAt);
    return map;
}

Sale Sale::copyWith() const { return copyWith(Changes{}); }

Sale Sale::copyWith(const Changes& changes) const {
    Sale copy = *this;
    if (changes.status) copy.status = *changes.status;
    if (changes.syncedAt) copy.syncedAt = changes.syncedAt;
    return copy;
}

double Sale::lineSubtotal() const {
    double sum = 0.0;
    for (const auto& line : lines) sum += line.quantity * line.unitPrice;
    return sum;
}

double Sale::effectiveSubtotalAmount() const {
    if (subtotalAmount != 0) return subtotalAmount;
    return lines.empty() ? subtotalAmount : lineSubtotal();
}

double Sale::effectiveTaxAmount() const {
    if (taxAmount != 0) return taxAmount;
    if (!taxLines.empty()) {
        double sum = 0.0;
        for (const auto& line : taxLines) sum += line.amount;
        return sum;
    }
    return (totalAmount - effectiveSubtotalAmount()) + discountAmount;
}

std::int64_t Sale::totalItems() const {
    std::int64_t count = 0;
    for (const auto& line : lines) count += line.quantity < 0 ? -std::int64_t{line.quantity} : line.quantity;
    return count;
}

}  // namespace pos
