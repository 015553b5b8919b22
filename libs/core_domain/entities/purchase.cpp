/*
 * Copies and serialises a supplier order and derives its totals from the lines. The subtotal and
 * unit count are summed on each call rather than stored, so they follow the lines when a copy
 * replaces them. Status alone decides whether the units count as receivable or received, so an
 * order is never counted as partly received.
 */
#include "core_domain/entities/purchase.h"

#include <nlohmann/json.hpp>

#include "core_domain/record_fields.h"

namespace pos {

Purchase Purchase::copyWith(const Changes& c) const {
    Purchase p = *this;
    // Replaces the whole list; lines are not merged by id, so the caller must pass the ones to
    // keep too.
    if (c.lines) p.lines = *c.lines;
    if (c.receivedAt) p.receivedAt = c.receivedAt;
    if (c.status) p.status = *c.status;
    if (c.updatedAt) p.updatedAt = *c.updatedAt;
    return p;
}

JsonMap Purchase::toMap() const {
    using fields::nullable;
    JsonMap m = JsonMap::object();
    m["id"] = id;
    m["reference"] = reference;
    m["supplierName"] = supplierName;
    m["purchaseDate"] = purchaseDate.toIso8601();
    m["status"] = std::string(name(status));
    m["tenantId"] = nullable(tenantId);
    m["storeId"] = nullable(storeId);
    m["branchId"] = nullable(branchId);
    m["deviceId"] = nullable(deviceId);
    m["notes"] = nullable(notes);
    m["supplierInvoiceNumber"] = nullable(supplierInvoiceNumber);
    m["paymentTermsDays"] = nullable(paymentTermsDays);
    m["dueDate"] = dueDate ? JsonMap(dueDate->toUtc().toIso8601()) : JsonMap(nullptr);
    m["receivedAt"] = nullable(receivedAt);
    m["createdAt"] = createdAt.toIso8601();
    m["updatedAt"] = updatedAt.toIso8601();
    m["subtotal"] = subtotal();
    JsonMap lineMaps = JsonMap::array();
    for (const PurchaseLine& line : lines) lineMaps.push_back(line.toMap());
    m["lines"] = std::move(lineMaps);
    return m;
}

double Purchase::subtotal() const {
    double sum = 0.0;
    // Not rounded: 3 units at 2.50 and 2 at 1.25 give 10.0.
    for (const PurchaseLine& line : lines) sum += static_cast<double>(line.quantity) * line.unitCost;
    return sum;
}

std::int64_t Purchase::totalUnits() const {
    std::int64_t units = 0;
    for (const PurchaseLine& line : lines) units += line.quantity;
    return units;
}

std::int64_t Purchase::receivableUnitCount() const {
    // The open statuses are listed by name, so a newly added status has nothing to receive until
    // it is named here.
    return status == PurchaseStatus::draft || status == PurchaseStatus::ordered ? totalUnits() : 0;
}

std::int64_t Purchase::receivedUnitCount() const { return status == PurchaseStatus::received ? totalUnits() : 0; }

}  // namespace pos
